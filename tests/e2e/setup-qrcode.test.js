'use strict';
// A set-up page that makes a QR code: the form is filled in the browser and the page shows the
// generated image and links its printable sheet.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStage, stopStage, newPage, pressAndWait } = require('./harness');

describe('set-up QR code page', { timeout: 120000 }, () => {
  let stage;
  before(async () => {
    stage = await startStage();
  }, { timeout: 60000 });
  after(async () => {
    if (stage) await stopStage(stage);
  }, { timeout: 60000 });

  it('shows the QR code image of a text and links its PDF sheet', async () => {
    const page = await newPage(stage);
    await page.goto(stage.quillet.url('/setup/'));
    await pressAndWait(page, page.getByRole('link', { name: 'QR-Code anzeigen' }), 'Enter');
    await pressAndWait(page, page.getByRole('link', { name: 'QR-Code für individuellen Text' }),
      'Enter');
    assert.equal(await page.title(), 'QR-Code für individuellen Text');

    await page.fill('#text', 'Lagerplatz A-01-03');
    await pressAndWait(page, page.getByRole('button', { name: 'QR-Code erzeugen' }), 'Enter');
    // The form is sent with GET, so the text stands in the address.
    assert.match(page.url(), /\/setup\/qrcode-text\.html\?text=Lagerplatz\+A-01-03/);
    assert.equal(await page.inputValue('#text'), 'Lagerplatz A-01-03');

    const image = page.locator('img');
    assert.match(await image.getAttribute('src'), /^\/t\/[0-9A-F]{32}\.jpg$/);
    // The browser has decoded the JPEG: a 200 x 200 pixel image.
    await page.waitForFunction(() => {
      const img = document.querySelector('img');
      return img.complete;
    });
    const size = await image.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(size, [200, 200]);

    const pdf = await page.getByRole('link', { name: 'Drucken per PDF' }).getAttribute('href');
    assert.match(pdf, /^\/t\/[0-9A-F]{32}\.pdf$/);
    const answer = await page.request.get(stage.quillet.url(pdf));
    assert.equal(answer.status(), 200);
    assert.equal((await answer.body()).subarray(0, 5).toString('latin1'), '%PDF-');

    assert.deepEqual(page.errors, [], 'no script errors');
    await page.context().close();
  });
});
