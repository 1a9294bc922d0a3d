// Drives the real page in Debian's Chromium through the browser-test host: starts and stops the host,
// opens pages with its bridge injected and keeps every request on this machine.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const SOURCE_ROOT = path.resolve(__dirname, '..', '..');
const HOST_BINARY = process.env.MOSKEL_TEST_HOST || path.join(SOURCE_ROOT, 'build', 'moskel-test-host');
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

// A reason to skip the browser tests, or false when they can run.
function skipReason() {
  if (!fs.existsSync(HOST_BINARY)) return `browser-test host not built: ${HOST_BINARY}`;
  return false;
}

// Each host gets a data folder of its own, so that the key file a test writes is never the user's.
// `args`: more options for the host, e.g. ['--device-name', 'PC'].
function startHost({ args = [] } = {}) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-host-data-'));
  return new Promise((resolve, reject) => {
    const child = spawn(HOST_BINARY, ['--port', '0', ...args], {
      stdio: ['pipe', 'pipe', 'inherit'],
      env: { ...process.env, XDG_DATA_HOME: dataDir },
    });
    const removeData = () => fs.rmSync(dataDir, { recursive: true, force: true });
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error('browser-test host did not report its address')), 15000);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`browser-test host exited early (${code})`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const url = line.trim();
      resolve({
        url,
        dataDir,
        async post(route, body) {
          const response = await fetch(new URL(route, url), { method: 'POST', body: JSON.stringify(body) });
          return response.json();
        },
        async get(route) {
          return (await fetch(new URL(route, url))).json();
        },
        invoke(cmd, args = {}) {
          return this.post('/__invoke', { cmd, args });
        },
        stop() {
          return new Promise((done) => {
            if (child.exitCode !== null) {
              removeData();
              return done();
            }
            child.removeAllListeners('exit');
            child.once('exit', () => {
              removeData();
              done();
            });
            child.stdin.end();
            setTimeout(() => child.kill('SIGTERM'), 2000).unref();
          });
        },
      });
    });
  });
}

// A host and a browser for one suite of tests.
async function startHostAndBrowser(hostOptions) {
  const host = await startHost(hostOptions);
  return { host, browser: await launchBrowser() };
}

// Closes pages, browsers and hosts in the order given, passing over any that never started.
async function closeAll(...items) {
  for (const item of items) {
    if (item) await (typeof item.stop === 'function' ? item.stop() : item.close());
  }
}

// Whether the host's command table answers `cmd` (rather than "Command ... not found").
async function hostHasCommand(host, cmd, args) {
  const answer = await host.invoke(cmd, args);
  return !(typeof answer.err === 'string' && /^Command \S+ not found$/.test(answer.err));
}

function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, proxy: OFFLINE_PROXY });
}

// Every address outside 127.0.0.1 goes to a proxy on a closed local port and fails: the page gets
// everything it needs from the host, the editor library included.
const OFFLINE_PROXY = { server: 'http://127.0.0.1:9', bypass: '127.0.0.1' };

// The editor library as the page loads it from its own origin.
const BLOCKLY_PATH = '/vendor/blockly/blockly.min.js';

// Only for the tests of a broken editor: a route puts every request of the context through the
// driver, bridge calls included, so the other tests open the page without one.
async function breakBlockly(context, host, blockly) {
  if (blockly === 'bundled') return;
  await context.route(new URL(BLOCKLY_PATH, host.url).href, async (route) => {
    if (blockly === 'unreachable') return route.abort('connectionrefused');
    const response = await route.fetch();
    const body = Buffer.concat([await response.body(), Buffer.from('\n;')]);
    return route.fulfill({ response, body });
  });
}

// Each host's bridge script, which carries that host's own call key.
const bridgeScripts = new Map();

// Limits for waiting on the page, not pauses: the machine that runs the tests may be so loaded that
// a page load or a start-up takes far longer than Playwright's 30 seconds.
const NAVIGATION_TIMEOUT_MS = 120000;
const WAIT_TIMEOUT_MS = 60000;

// Opens the page in a fresh context. Options: bridge (inject the host's bridge, default true),
// storage (local storage entries set before the page's scripts run), colorScheme, blockly ('bundled',
// 'unreachable' or 'tampered'), initScript (more script run before the page's own), beforeLoad (run
// with the context before the page loads, for its routes), waitReady (wait until the start-up has
// run all its steps; default true).
async function openPage(browser, host, options = {}) {
  const { bridge = true, storage = {}, colorScheme = 'light', blockly = 'bundled', initScript = '', beforeLoad = null,
          waitReady = true } = options;
  const context = await browser.newContext({ colorScheme, viewport: { width: 1400, height: 900 } });
  context.setDefaultTimeout(WAIT_TIMEOUT_MS);
  context.setDefaultNavigationTimeout(NAVIGATION_TIMEOUT_MS);
  await breakBlockly(context, host, blockly);
  if (bridge) {
    if (!bridgeScripts.has(host.url)) {
      bridgeScripts.set(host.url, await (await fetch(new URL('/__test/bridge.js', host.url))).text());
    }
    await context.addInitScript({ content: bridgeScripts.get(host.url) });
  }
  await context.addInitScript({
    content: `(() => { if (location.href === 'about:blank') return;
      if (!sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1');
        const entries = ${JSON.stringify(storage)};
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v); } })();`,
  });
  if (initScript) await context.addInitScript({ content: initScript });
  if (beforeLoad) await beforeLoad(context);
  const page = await context.newPage();
  const messages = [];
  page.on('console', (message) => messages.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => messages.push({ type: 'pageerror', text: String(error) }));
  watchPageFiles(page, host, blockly === 'bundled' ? null : BLOCKLY_PATH, messages);
  await page.goto(host.url);
  throwIfNotWhole(messages);
  if (waitReady) await waitForReady(page, messages);
  return { context, page, messages, close: () => context.close() };
}

// The kinds of request by which the page loads its own files.
const PAGE_FILE_TYPES = new Set(['document', 'script', 'stylesheet', 'font', 'image']);

// Notes each of the host's page files that did not load, as a message of the type `notLoaded`, so
// that a page missing a part fails where it opens, naming the file, rather than later on some
// symptom of its absence. `brokenPath`: the file a test breaks on purpose.
function watchPageFiles(page, host, brokenPath, messages) {
  const origin = new URL(host.url).origin;
  const ours = (request) => {
    const url = new URL(request.url());
    return url.origin === origin && url.pathname !== brokenPath && PAGE_FILE_TYPES.has(request.resourceType());
  };
  // A bridge call that never reached the host is lost as a file is: the page goes on without its
  // answer (a start-up step leaves its part empty), and a test would wait on what it never shows.
  const bridgeCall = (request) => request.url() === `${origin}/__bridge`;
  page.on('requestfailed', (request) => {
    // A load the page itself left, for a reload or a new page, is not a file that failed.
    if (request.failure().errorText === 'net::ERR_ABORTED') return;
    if (ours(request)) {
      messages.push({ type: 'notLoaded', text: `${request.url()} did not load: ${request.failure().errorText}` });
    } else if (bridgeCall(request)) {
      messages.push({ type: 'notLoaded', text: `a bridge call did not reach the host: ${request.failure().errorText}` });
    }
  });
  page.on('response', (response) => {
    if (ours(response.request()) && response.status() >= 400) {
      messages.push({ type: 'notLoaded', text: `${response.url()} did not load: HTTP ${response.status()}` });
    }
  });
}

function throwIfNotWhole(messages) {
  const missing = messages.filter((m) => m.type === 'notLoaded');
  if (missing.length > 0) throw new Error(`the page did not load whole:\n${missing.map((m) => m.text).join('\n')}`);
}

// The start-up's last line: every module has started (the palette exists, the colour theme stands).
const STARTUP_COMPLETE = 'Start-up complete';

// Waits until the page's start-up has run all its steps.
function waitForStartup(messages, timeoutMs = WAIT_TIMEOUT_MS) {
  return waitForConsole(messages, STARTUP_COMPLETE, timeoutMs);
}

// The start-up has run and the first project's own change reports have been delivered, as they
// are by the time a user sees the page: an edit from then on is the user's and marks the project.
async function waitForReady(page, messages) {
  await waitForStartup(messages);
  await page.evaluate(() => {
    const manager = window.projectManager;
    return manager && typeof manager.whenReplacementsQuiet === 'function' ? manager.whenReplacementsQuiet() : null;
  });
}

// Reloads the page and waits until its start-up has run again.
async function reloadPage(opened) {
  opened.messages.length = 0;
  await opened.page.reload();
  await waitForReady(opened.page, opened.messages);
}

// Waits for a console line starting with `text`; fails at once should a page file not load.
async function waitForConsole(messages, text, timeoutMs = WAIT_TIMEOUT_MS) {
  const end = Date.now() + timeoutMs;
  while (!messages.some((m) => m.type !== 'notLoaded' && m.text.startsWith(text))) {
    throwIfNotWhole(messages);
    if (Date.now() > end) {
      throw new Error(`console line "${text}" did not appear; seen:\n${messages.map((m) => m.text).join('\n')}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Lets the editor deliver its queued change events (it fires them on the next animation frame, after
// a zero timeout), then waits `ms` more for the page's own timers. That wait is a timer of the page
// itself: a page timer of at most `ms` started before it has fired by the time it ends, however
// slowly a loaded machine runs the page.
async function settle(page, ms = 20) {
  const frameThenTimeout = 'new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))';
  await page.evaluate(`${frameThenTimeout}.then(() => ${frameThenTimeout})`);
  if (ms > 0) await page.evaluate((delay) => new Promise((resolve) => setTimeout(resolve, delay)), ms);
}

module.exports = { SOURCE_ROOT, skipReason, startHost, startHostAndBrowser, closeAll, hostHasCommand, launchBrowser, openPage, waitForConsole,
  waitForStartup, reloadPage, settle };
