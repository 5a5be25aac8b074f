'use strict';
// What every browser test needs: the NAV simulator and quillet on loopback ports of their own,
// with folders of their own, and Debian's Chromium driven by playwright-core.
//
// Environment: QUILLET_BIN_DIR (the folder of quillet and quillet-navsim), QUILLET_SOURCE_DIR
// (the source tree, for the demo scenario), CHROMIUM (default /usr/bin/chromium),
// QUILLET_E2E_ARTIFACTS (optional: screenshots are saved there).

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const binDir = process.env.QUILLET_BIN_DIR || path.resolve(__dirname, '../../build/bin');
const sourceDir = process.env.QUILLET_SOURCE_DIR || path.resolve(__dirname, '../..');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

// Every wait of a test is bounded by this; a step that takes longer is a fault.
const STEP_TIMEOUT = 20000;
const START_TIMEOUT = 20000;

// Headless Chromium on a machine without network: no sandbox (runs as root in CI), no GPU,
// nothing that phones home.
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-dev-shm-usage',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function makeTempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Ports are drawn below the kernel's ephemeral range (32768 and up by default): a port that
// listen(0) hands out is an ephemeral one, which any outgoing connection on this machine may take
// before the server listens on it. Random draws keep parallel test processes apart.
const FIRST_PORT = 20000;
const LAST_PORT = 32000;

function portIsFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.unref();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

async function freePort() {
  for (let attempt = 0; attempt < 200; attempt++) {
    const port = FIRST_PORT + Math.floor(Math.random() * (LAST_PORT - FIRST_PORT + 1));
    if (await portIsFree(port)) return port;
  }
  throw new Error('no free port found');
}

function tryConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// A child process whose output is kept for error messages.
class Child {
  constructor(name, file, args, options) {
    this.name = name;
    this.output = '';
    this.exited = new Promise((resolve) => {
      this.process = spawn(file, args, { stdio: ['pipe', 'pipe', 'pipe'], ...options });
      this.process.once('error', (error) => {
        this.output += `${name}: ${error.message}\n`;
        resolve(null);
      });
      this.process.once('exit', (code, signal) => resolve(code === null ? signal : code));
    });
    this.running = true;
    this.exited.then(() => {
      this.running = false;
    });
    this.process.stdout.on('data', (chunk) => (this.output += chunk));
    this.process.stderr.on('data', (chunk) => (this.output += chunk));
  }

  fail(what) {
    return new Error(`${this.name} ${what}:\n${this.output}`);
  }

  // Waits until the output matches aPattern; gives the match.
  async waitForOutput(pattern) {
    const deadline = Date.now() + START_TIMEOUT;
    for (;;) {
      const match = this.output.match(pattern);
      if (match) return match;
      if (!this.running) throw this.fail('ended before it was ready');
      if (Date.now() > deadline) throw this.fail('was not ready in time');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  async waitForPort(port) {
    const deadline = Date.now() + START_TIMEOUT;
    while (!(await tryConnect(port))) {
      if (!this.running) throw this.fail('ended before it listened');
      if (Date.now() > deadline) throw this.fail(`did not listen on port ${port} in time`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  // Asks the process to end (aGentle), and kills it when it has not ended after a while.
  async stop(gentle) {
    if (!this.running) return;
    gentle();
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 10000);
    await this.exited;
    clearTimeout(timer);
  }
}

// quillet-navsim with the demo scenario (or aScenario) and extraArgs (--latency, say); it picks
// its own port and tells it.
async function startNavSim(root, extraArgs = [], scenario = undefined) {
  const pdfDir = path.join(root, 'navsim-pdf');
  fs.mkdirSync(pdfDir);
  const navsim = new Child('quillet-navsim', path.join(binDir, 'quillet-navsim'), [
    '--port', '0',
    '--scenario', scenario || path.join(sourceDir, 'demo', 'navsim-scenario.json'),
    '--pdf-dir', pdfDir,
    ...extraArgs,
  ]);
  const match = await navsim.waitForOutput(/listening on (http:\/\/127\.0\.0\.1:\d+\/\S*)/);
  navsim.baseURL = match[1];
  return navsim;
}

// A self-signed certificate for 127.0.0.1 and its key, made by the openssl command into aDir.
function makeCertificate(dir) {
  const made = spawnSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '2', '-keyout', path.join(dir, 'quillet.key'), '-out', path.join(dir, 'quillet.pem'),
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
  ], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`openssl failed: ${made.stderr}`);
  fs.chmodSync(path.join(dir, 'quillet.key'), 0o600);
}

// The configuration of quillet in front of the NAV simulator at aNavBaseURL with two environments:
// "Lager" (user and password on one page) and "Versand" (user, then password on a page of its
// own); with aHttpsPort an HTTPS listener beside HTTP.
function quilletIni(navBaseURL, port, httpsPort) {
  return [
    '[Common]',
    `Port=${port}`,
    ...(httpsPort ? [`HTTPSPort=${httpsPort}`, 'CertificateFile=quillet.pem',
      'PrivateKeyFile=quillet.key'] : []),
    'Servername=127.0.0.1',
    'EnvironmentListing=1',
    'EnvironmentCount=2',
    '',
    '[Environment1]',
    'Code=Lager',
    `NAVWebserviceURI=${navBaseURL}`,
    'NAVWebserviceName=Handheld',
    'NAVDefaultCompanyName=CRONUS%20AG',
    'Indicator=E2E',
    'LoginType=UserPassword',
    'FormMethod=Post',
    '',
    '[Environment2]',
    'Code=Versand',
    `NAVWebserviceURI=${navBaseURL}`,
    'NAVWebserviceName=Handheld',
    'NAVDefaultCompanyName=CRONUS%20AG',
    'LoginType=UserPasswordSeparated',
    'FormMethod=Post',
    '',
  ].join('\r\n');
}

// quillet in console mode (see quilletIni), configuration and temporary folders below aRoot.
// With https, an HTTPS listener beside HTTP with a self-signed certificate (quillet.httpsUrl).
async function startQuillet(root, navBaseURL, https = false) {
  const appData = path.join(root, 'appdata');
  const tmp = path.join(root, 'tmp');
  const dataPath = path.join(appData, 'Fennick', 'QUILLET');
  fs.mkdirSync(dataPath, { recursive: true });
  fs.mkdirSync(tmp);
  if (https) makeCertificate(dataPath);
  // Another process on this shared machine may take a port between freePort and quillet's
  // listen: quillet then says that the address is in use, and it tries again on other ports.
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const httpsPort = https ? await freePort() : 0;
    fs.writeFileSync(path.join(dataPath, 'quillet.ini'), quilletIni(navBaseURL, port, httpsPort));
    // No print system: the machine's print stack belongs to the printing tests, which count
    // its jobs; a booking here must not add one.
    const quillet = new Child('quillet', path.join(binDir, 'quillet'), [], {
      env: {
        ...process.env,
        QUILLET_COMMON_APPDATA: appData,
        TMPDIR: tmp,
        CUPS_SERVER: path.join(tmp, 'no-print-system.sock'),
      },
    });
    // A quillet that could not listen still waits for Enter in its console.
    const stop = () => quillet.stop(() => quillet.process.stdin.end('\n'));
    let said;
    try {
      [said] = await quillet.waitForOutput(/It is listening to requests under|Failed to start the Web server/);
    } catch (error) {
      await stop();
      throw error;
    }
    if (said.startsWith('It is listening')) {
      quillet.url = (p) => `http://127.0.0.1:${port}${p}`;
      if (https) quillet.httpsUrl = (p) => `https://127.0.0.1:${httpsPort}${p}`;
      return quillet;
    }
    await stop();
    if (attempt === 3 || !quillet.output.includes('Address already in use')) {
      throw quillet.fail('could not start its web server');
    }
  }
}

// The whole stage of one test file: simulator, server and browser, torn down in reverse.
// options.navsimArgs: more arguments for the simulator; options.https: HTTPS beside HTTP;
// options.browser false: no Chromium (the test opens its browsers itself); options.scenario(root):
// the path of the simulator's scenario, written below root.
async function startStage(options = {}) {
  const stage = { root: makeTempDir('quillet-e2e-') };
  try {
    stage.navsim = await startNavSim(stage.root, options.navsimArgs,
      options.scenario && options.scenario(stage.root));
    stage.quillet = await startQuillet(stage.root, stage.navsim.baseURL, options.https);
    // Chromium talks to D-Bus when it finds one, and aborts when that bus goes away (the
    // printing tests start and stop a system bus): it gets addresses where no bus is.
    const noBus = `unix:path=${path.join(stage.root, 'no-dbus-socket')}`;
    if (options.browser === false) return stage;
    stage.browser = await chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: CHROMIUM_ARGS,
      env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: noBus, DBUS_SESSION_BUS_ADDRESS: noBus },
      timeout: START_TIMEOUT,
    });
  } catch (error) {
    await stopStage(stage);
    throw error;
  }
  return stage;
}

async function stopStage(stage) {
  if (stage.browser) await stage.browser.close();
  // Enter ends quillet's console run (it saves its sessions); the simulator ends on SIGTERM.
  if (stage.quillet) await stage.quillet.stop(() => stage.quillet.process.stdin.end('\n'));
  if (stage.navsim) await stage.navsim.stop(() => stage.navsim.process.kill('SIGTERM'));
  fs.rmSync(stage.root, { recursive: true, force: true });
}

// A fresh browser context (no cookies) with bounded waits.
async function newPage(stage, options = {}) {
  const context = await stage.browser.newContext(options);
  context.setDefaultTimeout(STEP_TIMEOUT);
  context.setDefaultNavigationTimeout(STEP_TIMEOUT);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  return page;
}

async function screenshot(page, name) {
  const folder = process.env.QUILLET_E2E_ARTIFACTS;
  if (!folder) return;
  fs.mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, `${name}.png`) });
}

// Submits the page's form by pressing a key on aLocator and waits for the next page.
async function pressAndWait(page, locator, key) {
  await Promise.all([page.waitForNavigation(), locator.press(key)]);
}

module.exports = { startStage, stopStage, newPage, screenshot, pressAndWait, sourceDir, freePort };
