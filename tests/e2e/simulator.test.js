'use strict';
// The client simulator of the set-up pages: a terminal-sized frame and a scanner that types a
// barcode plus Enter into the frame's focused field. A login and the first steps of an app are
// walked through with the scanner alone.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStage, stopStage, newPage } = require('./harness');

// Waits until the page in the frame has loaded completely (its scripts have run).
async function frameLoaded(page) {
  await page.waitForFunction(() => {
    const doc = document.getElementById('screen').contentDocument;
    return doc && doc.readyState === 'complete';
  });
}

describe('client simulator', { timeout: 120000 }, () => {
  let stage;
  before(async () => {
    stage = await startStage();
  }, { timeout: 60000 });
  after(async () => {
    if (stage) await stopStage(stage);
  }, { timeout: 60000 });

  it('walks through a login with the scan field', async () => {
    const page = await newPage(stage, { viewport: { width: 1024, height: 900 } });
    await page.goto(stage.quillet.url('/setup/client-simulator.html'));
    const frame = page.frameLocator('#screen');

    // The frame starts on the server's start page, which lists the environments.
    const versand = frame.locator('a', { hasText: '/Versand/' });
    await versand.waitFor();
    assert.equal(await frame.locator('a', { hasText: '/Lager/' }).count(), 1);

    // The handheld class sets the frame to its screen size.
    await page.selectOption('#terminal', 'ce');
    const box = await page.locator('#screen').boundingBox();
    assert.deepEqual([Math.round(box.width), Math.round(box.height)], [240, 320]);

    await versand.click();
    await frame.locator('td.section', { hasText: 'Anmeldung' }).waitFor();
    await frameLoaded(page);
    // The address line follows the frame.
    assert.equal(await page.inputValue('#address'), '/Versand/');

    // One scan per step, each ending with Enter: the user name, the password (this environment
    // asks for it on a page of its own, with the user name prefilled above it), the app's number,
    // the order number. Each goes into the field that the page in the frame has focused.
    const scan = async (code, field, next) => {
      await page.fill('#barcode', code);
      await page.press('#barcode', 'Enter');
      assert.equal(await page.textContent('#status'), `„${code}“ in „${field}“ gescannt und gesendet.`);
      assert.equal(await page.inputValue('#barcode'), '', 'the scan field is emptied');
      await next.waitFor();
      await frameLoaded(page);
    };
    await scan('LAGER', 'user', frame.locator('#password'));
    assert.equal(await frame.locator('#user').inputValue(), 'LAGER');
    await scan('lager', 'password', frame.locator('td.section', { hasText: 'Anwendungen' }));
    assert.match(await page.inputValue('#address'),
      /^\/Versand\/\?after-login&system-cookie-check=[0-9A-F]{32}$/);
    await scan('1', 'input', frame.locator('td.section', { hasText: 'Wareneingang' }));
    await scan('B-1001', 'beleg', frame.locator('td.section', { hasText: 'Bestellung B-1001' }));
    assert.match(await frame.locator('body').innerText(), /Fahrradwerk Nord GmbH/);

    // The scans are listed, newest first.
    assert.deepEqual(await page.locator('#history li').allTextContents(), ['B-1001', '1', 'lager', 'LAGER']);
    assert.deepEqual(page.errors, [], 'no script errors');
    await page.context().close();
  });
});
