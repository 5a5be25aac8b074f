'use strict';
// A terminal's journey in a real browser: login, app list, the first steps of Wareneingang.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStage, stopStage, newPage, screenshot, pressAndWait } = require('./harness');

// The screen of a Windows CE handheld.
const HANDHELD = { width: 240, height: 320 };

async function focusedId(page) {
  return page.evaluate(() => document.activeElement && document.activeElement.id);
}

// Nothing of the page may lie beyond the right edge of the screen: a handheld user cannot
// scroll sideways while scanning.
async function assertFitsWidth(page, what) {
  const widths = await page.evaluate(() => ({
    content: document.documentElement.scrollWidth,
    screen: document.documentElement.clientWidth,
  }));
  assert.ok(widths.content <= widths.screen,
    `${what} is ${widths.content} px wide on a ${widths.screen} px screen`);
}

async function sectionTexts(page) {
  return page.locator('td.section').allTextContents();
}

// Login, app list and the first steps of Wareneingang; url(path) makes the server's addresses.
async function journey(page, url, name) {
  await page.goto(url('/Lager/'));
  assert.equal(await page.title(), 'Anmeldung');
  assert.equal(await focusedId(page), 'user', 'the user field has the focus');
  await assertFitsWidth(page, 'the login page');
  await screenshot(page, `login-240x320-${name}`);

  // Typed as on the terminal's keyboard: into the focused field, Tab, Enter.
  await page.keyboard.type('LAGER');
  await page.keyboard.press('Tab');
  assert.equal(await focusedId(page), 'password');
  await page.keyboard.type('lager');
  await pressAndWait(page, page.locator('#password'), 'Enter');

  assert.match(page.url(), /\/Lager\/\?after-login&system-cookie-check=[0-9A-F]{32}$/);
  assert.deepEqual(await sectionTexts(page), ['Anwendungen']);
  const apps = await page.locator('td.label').allTextContents();
  assert.equal(apps[0], '1 - Wareneingang');
  assert.ok(apps.includes('0 - Abmelden'), `app list: ${apps.join(', ')}`);
  assert.equal(await focusedId(page), 'input', 'the choice field has the focus');
  await assertFitsWidth(page, 'the app list');

  await page.keyboard.type('1');
  await pressAndWait(page, page.locator('#input'), 'Enter');
  assert.match(page.url(), /\/Lager\/WE\/$/);
  assert.deepEqual(await sectionTexts(page), ['Wareneingang']);
  assert.equal(await focusedId(page), 'beleg', 'the order field has the focus');
  await assertFitsWidth(page, 'the first screen of Wareneingang');

  await page.keyboard.type('B-1001');
  await pressAndWait(page, page.getByRole('button', { name: 'Weiter' }), 'Enter');
  assert.deepEqual(await sectionTexts(page), ['Bestellung B-1001']);
  const order = await page.locator('tr', { has: page.locator('td.label.name') }).allInnerTexts();
  assert.ok(order.some((row) => /Lieferant\s+Fahrradwerk Nord GmbH/.test(row)),
    `order rows: ${order.join(' | ')}`);
  assert.ok(order.some((row) => /Offene Menge\s+12 Stück/.test(row)));
  assert.equal(await focusedId(page), 'menge', 'the quantity field has the focus');
  await page.evaluate(() => window.scrollTo(0, 0));
  await screenshot(page, `order-240x320-${name}`);
  await assertFitsWidth(page, 'the order screen');

  // The spoken text of the step is a WAV file that the browser can fetch.
  const wav = await page.locator('audio source').getAttribute('src');
  assert.match(wav, /^\/t\/[0-9A-F]{32}\.wav$/);
  const answer = await page.request.get(url(wav));
  assert.equal(answer.status(), 200);
  const body = await answer.body();
  assert.equal(body.subarray(0, 4).toString('latin1'), 'RIFF');
  assert.equal(body.subarray(8, 12).toString('latin1'), 'WAVE');

  assert.deepEqual(page.errors, [], 'no script errors on the pages');
}

describe('terminal journey', { timeout: 120000 }, () => {
  let stage;
  before(async () => {
    stage = await startStage({ https: true });
  }, { timeout: 60000 });
  after(async () => {
    if (stage) await stopStage(stage);
  }, { timeout: 60000 });

  it('logs in, chooses Wareneingang by number and opens an order', async () => {
    const page = await newPage(stage, { viewport: HANDHELD });
    await journey(page, stage.quillet.url, 'http');
    const cookies = await page.context().cookies();
    assert.equal(cookies.find((cookie) => cookie.name === 'session').secure, false);
    await page.context().close();
  });

  // The same over HTTPS; the browser ignores that the test's own certificate is self-signed.
  it('does the same over HTTPS with a Secure session cookie', async () => {
    const page = await newPage(stage, { viewport: HANDHELD, ignoreHTTPSErrors: true });
    await journey(page, stage.quillet.httpsUrl, 'https');
    const cookies = await page.context().cookies();
    assert.equal(cookies.find((cookie) => cookie.name === 'session').secure, true);
    await page.context().close();
  });
});
