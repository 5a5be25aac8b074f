'use strict';
// The three browser engines of the terminals, each from Debian's packages, behind one small
// interface for the journeys: Chromium through playwright-core, Firefox ESR through WebDriver
// BiDi (puppeteer-core), WebKitGTK through WebKitWebDriver (W3C WebDriver over HTTP) on Xvfb.
//
// A tab: goto(url), url(), evaluate(expression), type(text) and press(key) into the focused
// element, back(), screenshot(file), close(). Every wait is bounded.
//
// Environment: CHROMIUM (default /usr/bin/chromium), FIREFOX (default /usr/bin/firefox-esr).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { freePort } = require('./harness');

const STEP_TIMEOUT = 20000;
const START_TIMEOUT = 60000;

const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const firefoxPath = process.env.FIREFOX || '/usr/bin/firefox-esr';
const webkitBrowser = path.join(__dirname, 'browsers', 'webkit-terminal.py');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An environment without D-Bus for a browser. Chromium aborts when its bus goes away, and GLib
// ends Firefox and WebKitGTK with SIGTERM when the bus they joined closes; the printing tests
// start and stop the machine's system bus while the journeys run. The addresses lead nowhere.
function withoutBus(root, env = process.env) {
  const noBus = `unix:path=${path.join(root, 'no-dbus-socket')}`;
  return { ...env, DBUS_SYSTEM_BUS_ADDRESS: noBus, DBUS_SESSION_BUS_ADDRESS: noBus };
}

// Ends a child process we started and waits for it (SIGKILL after a while).
async function endChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

// Chromium and Firefox: the page objects of playwright and puppeteer are alike enough.
class PageTab {
  constructor(page, close) {
    this.page = page;
    this.closeBrowser = close;
  }
  async goto(url) { await this.page.goto(url); }
  async url() { return this.page.url(); }
  async evaluate(expression) { return this.page.evaluate(expression); }
  async type(text) { await this.page.keyboard.type(text); }
  async press(key) { await this.page.keyboard.press(key); }
  async back() { await this.page.goBack(); }
  async screenshot(file) { await this.page.screenshot({ path: file }); }
  async close() { await this.closeBrowser(); }
}

async function openChromium(size, root) {
  const { chromium } = require('playwright-core');
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required'],
    env: withoutBus(root),
    timeout: START_TIMEOUT,
  });
  const context = await browser.newContext({ viewport: size });
  context.setDefaultTimeout(STEP_TIMEOUT);
  context.setDefaultNavigationTimeout(STEP_TIMEOUT);
  const page = await context.newPage();
  return new PageTab(page, () => browser.close());
}

async function openFirefox(size, root) {
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: firefoxPath,
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(root, 'firefox-')),
    // As a terminal's Firefox is set up to play the prompts by itself.
    extraPrefsFirefox: { 'media.autoplay.default': 0 },
    env: withoutBus(root),
    dumpio: Boolean(process.env.QUILLET_E2E_DUMPIO), // Firefox's own output, while working on it
    timeout: START_TIMEOUT,
  });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(STEP_TIMEOUT);
    page.setDefaultNavigationTimeout(STEP_TIMEOUT);
    await page.setViewport(size);
    return new PageTab(page, () => browser.close());
  } catch (error) {
    await browser.close();
    throw error;
  }
}

// W3C WebDriver key codes of the keys the journeys press.
const KEYS = { Enter: '\uE007', Tab: '\uE004' };

class WebDriverTab {
  constructor(port, session, children) {
    this.base = `http://127.0.0.1:${port}/session/${session}`;
    this.port = port;
    this.session = session;
    this.children = children;
  }

  async command(method, suffix, body) {
    const answer = await fetch(this.base + suffix, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(STEP_TIMEOUT),
    });
    const json = await answer.json();
    if (answer.status >= 400) {
      throw new Error(`WebDriver ${method} ${suffix}: ${JSON.stringify(json.value)}`);
    }
    return json.value;
  }

  async keys(text) {
    const actions = [];
    for (const key of text) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async goto(url) { await this.command('POST', '/url', { url }); }
  async url() { return this.command('GET', '/url'); }
  async evaluate(expression) {
    return this.command('POST', '/execute/sync', { script: `return (${expression});`, args: [] });
  }
  async type(text) { await this.keys(text); }
  async press(key) { await this.keys(KEYS[key]); }
  async back() { await this.command('POST', '/back', {}); }
  async screenshot(file) {
    fs.writeFileSync(file, Buffer.from(await this.command('GET', '/screenshot'), 'base64'));
  }
  async close() {
    try {
      await this.command('DELETE', '');
    } finally {
      for (const child of this.children.reverse()) await endChild(child);
    }
  }
}

// Xvfb on a display it picks itself (it writes the number to the given descriptor).
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '800x600x24'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let output = '';
  xvfb.stderr.on('data', (chunk) => (output += chunk));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start:\n${output}`)), START_TIMEOUT);
    xvfb.once('error', reject);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
  });
  return { xvfb, display: `:${display}` };
}

async function openWebKit(size, root) {
  const children = [];
  try {
    const { xvfb, display } = await startXvfb();
    children.push(xvfb);
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'],
      { env: withoutBus(root, { ...process.env, DISPLAY: display }), stdio: ['ignore', 'ignore', 'pipe'] });
    children.push(driver);
    let session = null;
    const deadline = Date.now() + START_TIMEOUT;
    while (!session) {
      try {
        const answer = await fetch(`http://127.0.0.1:${port}/session`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({
            capabilities: {
              alwaysMatch: { 'webkitgtk:browserOptions': { binary: webkitBrowser, args: [] } },
            },
          }),
        });
        const json = await answer.json();
        if (answer.status >= 400) throw new Error(JSON.stringify(json.value));
        session = json.value.sessionId;
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`WebKitWebDriver gave no session: ${error.message}`);
        await sleep(200);
      }
    }
    const tab = new WebDriverTab(port, session, children);
    await tab.command('POST', '/window/rect', { width: size.width, height: size.height });
    await tab.command('POST', '/timeouts', { pageLoad: STEP_TIMEOUT, script: STEP_TIMEOUT });
    return tab;
  } catch (error) {
    for (const child of children.reverse()) await endChild(child);
    throw error;
  }
}

const ENGINES = {
  chromium: openChromium,
  firefox: openFirefox,
  webkit: openWebKit,
};

// A new browser of the engine with a window (viewport) of the given size and no cookies. On a
// busy machine a browser now and then dies while it starts (Firefox: "Failed to launch the
// browser process", killed by a signal before it speaks): one more try, and the first failure
// is told on stderr.
async function openTab(engine, size, root) {
  try {
    return await ENGINES[engine](size, root);
  } catch (error) {
    process.stderr.write(`e2e: ${engine} did not start, once more: ${error.message}\n`);
    return ENGINES[engine](size, root);
  }
}

// Runs aAction (which starts a navigation) and waits until the next page has loaded: another
// document (its own time origin, without the mark set here) that has loaded completely.
async function andWait(tab, action) {
  const mark = `m${Math.random().toString(36).slice(2)}`;
  const origin = await tab.evaluate(`(window.quilletMark = '${mark}', performance.timeOrigin)`);
  await action();
  const deadline = Date.now() + STEP_TIMEOUT;
  let failure = null;
  for (;;) {
    try {
      const arrived = await tab.evaluate(`window.quilletMark !== '${mark}' &&
        performance.timeOrigin !== ${origin} && location.protocol.startsWith('http') &&
        document.readyState === 'complete'`);
      if (arrived) return;
      failure = null;
    } catch (error) {
      // The old page went away while it was asked; a browser that has gone fails every time.
      failure = error;
    }
    if (Date.now() > deadline) {
      throw new Error('the next page did not load in time' +
        (failure ? `; the page could not be asked: ${failure.message}` : ''));
    }
    await sleep(50);
  }
}

module.exports = { openTab, andWait, engines: Object.keys(ENGINES), STEP_TIMEOUT };
