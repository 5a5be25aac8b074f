'use strict';
// The scanner's journeys on a 240 x 320 screen in each of the terminals' browser engines
// (Chromium, Firefox ESR, WebKitGTK): login, app list, a scan, a decimal quantity and a prefilled
// date that reach NAV as typed, Back and a new input, a double Enter, a choice of value buttons
// with words longer than the screen, and the client simulator.
// A screenshot of every screen goes to $QUILLET_E2E_ARTIFACTS when it is set.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startStage, stopStage, sourceDir } = require('./harness');
const { openTab, andWait, engines } = require('./engines');

const HANDHELD = { width: 240, height: 320 };
const STALE = 'Diese Seite war nicht mehr aktuell. Bitte erneut eingeben.';

function appRequests(stage) {
  return (stage.navsim.output.match(/navsim: AppRequest user=LAGER /g) || []).length;
}

const focusedId = (tab) => tab.evaluate('document.activeElement && document.activeElement.id');
const sections = (tab) =>
  tab.evaluate("Array.from(document.querySelectorAll('td.section'), (td) => td.textContent)");
const bodyText = (tab) => tab.evaluate('document.body.innerText');

async function shot(tab, engine, name) {
  const folder = process.env.QUILLET_E2E_ARTIFACTS;
  if (!folder) return;
  fs.mkdirSync(folder, { recursive: true });
  await tab.evaluate('window.scrollTo(0, 0)');
  await tab.screenshot(path.join(folder, `${engine}-240x320-${name}.png`));
}

// Nothing may lie beyond the right edge (no sideways scrolling while scanning), and no word may
// be broken inside where it would fit on a line of its own.
async function assertFits(tab, what) {
  const layout = await tab.evaluate(`(() => {
    const screen = document.documentElement.clientWidth;
    const over = Array.from(document.querySelectorAll('body *'))
      .filter((e) => e.getBoundingClientRect().right > screen + 0.5)
      .map((e) => e.tagName + (e.id ? '#' + e.id : '') + ' ' + (e.textContent || '').slice(0, 20));
    return { content: document.documentElement.scrollWidth, screen, over };
  })()`);
  assert.ok(layout.content <= layout.screen && layout.over.length === 0,
    `${what}: ${layout.content} px wide on a ${layout.screen} px screen; beyond: ${layout.over.join(' | ')}`);
}

async function submit(tab) {
  await andWait(tab, () => tab.press('Enter'));
}

async function journey(tab, stage, engine) {
  const url = stage.quillet.url;
  await tab.goto(url('/Lager/'));
  assert.equal(await tab.evaluate('document.title'), 'Anmeldung');
  assert.equal(await focusedId(tab), 'user', 'the user field has the focus');
  await assertFits(tab, 'the login page');
  await shot(tab, engine, '1-login');

  await tab.type('LAGER');
  await tab.press('Tab');
  assert.equal(await focusedId(tab), 'password');
  await tab.type('lager');
  await submit(tab);
  assert.match(await tab.url(), /\/Lager\/\?after-login&system-cookie-check=[0-9A-F]{32}$/,
    await bodyText(tab));
  assert.deepEqual(await sections(tab), ['Anwendungen']);
  assert.equal(await focusedId(tab), 'input', 'the choice field has the focus');
  assert.deepEqual(await tab.evaluate('[document.activeElement.type, document.activeElement.inputMode]'),
    ['text', 'numeric']);
  await assertFits(tab, 'the app list');
  await shot(tab, engine, '2-apps');

  await tab.type('1');
  await submit(tab);
  assert.match(await tab.url(), /\/Lager\/WE\/$/, await bodyText(tab));
  assert.deepEqual(await sections(tab), ['Wareneingang']);
  assert.equal(await focusedId(tab), 'beleg');
  await assertFits(tab, 'the first screen of Wareneingang');
  await shot(tab, engine, '3-receipt');

  const start = appRequests(stage);
  await tab.type('B-1001');
  await submit(tab);
  assert.deepEqual(await sections(tab), ['Bestellung B-1001']);
  assert.equal(await focusedId(tab), 'menge', 'the quantity field has the focus');
  // NAV's date stays in the field as NAV wrote it, whole and visible.
  const date = await tab.evaluate(`(() => {
    const field = document.getElementById('lieferdatum');
    const box = field.getBoundingClientRect();
    return [field.value, field.type, box.width > 40, box.right <= document.documentElement.clientWidth];
  })()`);
  assert.deepEqual(date, ['31.12.2026', 'text', true, true]);
  assert.equal(await tab.evaluate("document.getElementById('menge').inputMode"), 'decimal');
  await assertFits(tab, 'the order screen');
  await shot(tab, engine, '4-order');
  assert.equal(appRequests(stage), start + 1);

  // Back: the browser either fetches the app's URL again (which shows the current screen and
  // asks NAV nothing) or restores the start screen from its cache (whose next post is stale).
  await andWait(tab, () => tab.back());
  assert.equal(appRequests(stage), start + 1, 'Back alone asks NAV nothing');
  if (await tab.evaluate("document.getElementById('beleg') !== null")) {
    await tab.evaluate("document.getElementById('beleg').focus()");
    await tab.type('B-1002');
    await submit(tab);
    assert.ok((await bodyText(tab)).includes(STALE), 'the stale input is reported');
    assert.match(await tab.url(), /\/Lager\/WE\/$/);
  }
  assert.deepEqual(await sections(tab), ['Bestellung B-1001'], 'the current screen is shown');
  assert.equal(appRequests(stage), start + 1);
  await shot(tab, engine, '5-after-back');

  // A decimal quantity and the prefilled date reach NAV as they stand.
  await tab.evaluate("document.getElementById('menge').focus()");
  await tab.type('2.5');
  await submit(tab);
  assert.ok((await bodyText(tab)).includes('Menge 2.5, Lieferdatum 31.12.2026'), await bodyText(tab));
  assert.equal(appRequests(stage), start + 2);
  await assertFits(tab, 'the booked screen');
  await shot(tab, engine, '6-booked');

  // Enter twice on "Nächste Bestellung": one step in NAV, the next screen shown.
  assert.equal(await tab.evaluate('document.activeElement.name'), 'weiter', 'the first button has the focus');
  await andWait(tab, async () => {
    await tab.press('Enter');
    await new Promise((resolve) => setTimeout(resolve, 100));
    await tab.press('Enter').catch(() => {});
  });
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(await tab.evaluate("document.getElementById('beleg') !== null"), true);
  assert.equal(appRequests(stage), start + 3, stage.navsim.output);
  await shot(tab, engine, '7-next-order');
}

// The client simulator in a page of the engine: its scan field types into the framed page, which
// has the terminal's screen size.
async function simulator(tab, stage, engine) {
  await tab.goto(stage.quillet.url('/setup/client-simulator.html'));
  await tab.evaluate("(() => { const s = document.getElementById('terminal'); s.value = 'ce';" +
    " s.dispatchEvent(new Event('change')); })()");
  const size = await tab.evaluate(
    "(() => { const r = document.getElementById('screen').getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; })()");
  assert.deepEqual(size, [240, 320]);
  await tab.evaluate("document.getElementById('screen').src = '/Versand/'");
  // aCondition on the framed page's document d, once that page has loaded.
  const waitFor = async (condition) => {
    const check = "(() => { const d = document.getElementById('screen').contentDocument;" +
      ` return !!d && d.readyState === 'complete' && !!(${condition}); })()`;
    const deadline = Date.now() + 20000;
    while (!(await tab.evaluate(check))) {
      if (Date.now() > deadline) throw new Error(`the simulator's frame did not show ${condition}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  const section = (text) => `Array.from(d.querySelectorAll('td.section')).some((td) => td.textContent === '${text}')`;
  await waitFor("d.getElementById('user')");
  const scan = async (code, next) => {
    await tab.evaluate("document.getElementById('barcode').focus()");
    await tab.type(code);
    await tab.press('Enter');
    await waitFor(next);
  };
  await scan('LAGER', "d.getElementById('password')");
  await scan('lager', section('Anwendungen'));
  await scan('1', section('Wareneingang'));
  await scan('B-1001', section('Bestellung B-1001'));
  await shot(tab, engine, '9-simulator');
}

// A choice of orders: NAV's buttons carry the order number as their value, and its texts hold
// words longer than the screen is wide (a GS1 barcode, say). The first button has the focus, so
// the scanner's Enter picks it; the long words break instead of widening the page.
const LONG_WORD = '(01)04012345678901(17)261231(10)CHARGE4711';
async function orderChoice(tab, stage, engine) {
  await tab.goto(stage.quillet.url('/Lager/AUSWAHL/'));
  assert.deepEqual(await sections(tab), [`Auftrag ${LONG_WORD}`], await bodyText(tab));
  assert.equal(await tab.evaluate('document.activeElement.name'), 'pick[K-2001]',
    'the first button has the focus');
  await assertFits(tab, 'the order choice');
  await shot(tab, engine, '8-order-choice');
  await submit(tab);
  assert.ok((await bodyText(tab)).includes('Auftrag K-2001 gew\u00e4hlt.'), await bodyText(tab));
}

const ORDER_CHOICE = {
  start: 'wahl',
  screens: {
    wahl: {
      controls: [
        { type: 'Header', caption: `Auftrag ${LONG_WORD}` },
        { type: 'Label', caption: LONG_WORD },
        { type: 'Message', caption: `Barcode ${LONG_WORD} unbekannt.`, properties: { MsgType: 'warning' } },
        { type: 'Action', name: 'pick', caption: `K-2001 ${LONG_WORD}`, properties: { Value: 'K-2001' } },
        { type: 'Action', name: 'pick', caption: 'K-2002', properties: { Value: 'K-2002' } },
      ],
      transitions: [
        { on: 'pick', message: { type: 'success', caption: 'Auftrag {pick} gew\u00e4hlt.' } },
      ],
    },
  },
};

// The demo scenario without its print jobs (this stage has no print system, and the booked
// screen shows what NAV received), and with the order choice.
function withoutPrinting(root) {
  const demo = JSON.parse(fs.readFileSync(path.join(sourceDir, 'demo', 'navsim-scenario.json'), 'utf8'));
  for (const app of Object.values(demo.apps)) {
    for (const screen of Object.values(app.screens)) {
      screen.controls = (screen.controls || []).filter((control) => control.type !== 'Print');
    }
  }
  demo.apps.AUSWAHL = ORDER_CHOICE;
  demo.groups[''].entries.push({ type: 'Application', code: 'AUSWAHL', description: 'Auftragswahl' });
  const file = path.join(root, 'scenario-without-printing.json');
  fs.writeFileSync(file, JSON.stringify(demo));
  return file;
}

describe('journeys in three engines', { timeout: 280000 }, () => {
  let stage;
  before(async () => {
    // NAV slow enough that a second Enter comes while the first post is still with NAV.
    stage = await startStage({ browser: false, navsimArgs: ['--latency', '400'], scenario: withoutPrinting });
  }, { timeout: 60000 });
  after(async () => {
    if (stage) await stopStage(stage);
  }, { timeout: 60000 });

  // QUILLET_E2E_ENGINES="firefox webkit" runs some of them only (while working on one).
  const chosen = process.env.QUILLET_E2E_ENGINES ? process.env.QUILLET_E2E_ENGINES.split(/\s+/) : engines;
  for (const engine of chosen) {
    it(`${engine}: a shift's first steps at 240 x 320`, { timeout: 90000 }, async () => {
      const tab = await openTab(engine, HANDHELD, stage.root);
      try {
        await journey(tab, stage, engine);
        await orderChoice(tab, stage, engine);
        await simulator(tab, stage, engine);
      } finally {
        await tab.close();
      }
    });
  }
});
