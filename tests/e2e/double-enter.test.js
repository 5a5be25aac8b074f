'use strict';
// Enter pressed twice on a screen while NAV is slow: the browser sends the form twice, NAV books
// the step once, and the terminal shows the next screen.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStage, stopStage, newPage, pressAndWait } = require('./harness');

// NAV's answers of the steps the simulator served to the user LAGER.
function appRequests(stage) {
  return (stage.navsim.output.match(/navsim: AppRequest user=LAGER /g) || []).length;
}

describe('double Enter', { timeout: 120000 }, () => {
  let stage;
  before(async () => {
    // Slow enough that the second Enter comes while the first post is still with NAV.
    stage = await startStage({ navsimArgs: ['--latency', '600'] });
  }, { timeout: 60000 });
  after(async () => {
    if (stage) await stopStage(stage);
  }, { timeout: 60000 });

  it('books a step once when Enter is pressed twice', async () => {
    const page = await newPage(stage);
    await page.goto(stage.quillet.url('/Lager/'));
    await page.locator('#user').fill('LAGER');
    await page.locator('#password').fill('lager');
    await pressAndWait(page, page.locator('#password'), 'Enter');
    await page.locator('#input').fill('1');
    await pressAndWait(page, page.locator('#input'), 'Enter');
    assert.match(page.url(), /\/Lager\/WE\/$/);
    assert.equal(await page.locator('input[name="system-page-token"]').count(), 1);

    await page.locator('#beleg').fill('B-1001');
    await page.locator('#beleg').focus();
    const before = appRequests(stage);
    const posts = [];
    page.on('request', (request) => {
      if (request.method() === 'POST') posts.push(request);
    });
    // Keyboard presses do not wait for the navigation they start: the second one reaches the
    // page the first one is leaving.
    await page.keyboard.press('Enter');
    await new Promise((resolve) => setTimeout(resolve, 100)); // a quick double tap
    await page.keyboard.press('Enter');
    await page.locator('td.section', { hasText: 'Bestellung B-1001' }).waitFor();
    // Both posts have had time to reach NAV, had they gone there.
    await new Promise((resolve) => setTimeout(resolve, 1500));

    assert.ok(posts.length >= 2, `the browser sent ${posts.length} post(s)`);
    assert.equal(appRequests(stage) - before, 1, stage.navsim.output);
    assert.equal(await page.locator('#menge').count(), 1, 'the quantity screen is shown');

    // The terminal goes on from there as usual.
    await Promise.all([
      page.waitForNavigation(),
      page.getByRole('button', { name: 'Zurück' }).click(),
    ]);
    assert.equal(await page.locator('#beleg').count(), 1, 'the order screen is shown');
    assert.equal(appRequests(stage) - before, 2);
    assert.deepEqual(page.errors, []);
  });
});
