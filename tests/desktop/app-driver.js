// Drives the real desktop program (build/moskel-vav) from outside: starts it on the current X
// display with WebKit's remote inspector on a 127.0.0.1 port, evaluates script in its page through
// the inspector protocol, moves the real mouse with xdotool, and stops it.
'use strict';

const { spawn, spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { ws: WebSocket } = require('playwright-core/lib/utilsBundle');

// Limits for conditions that a loaded machine may take long to reach, not pauses.
const START_LIMIT_MS = 180000;
const WAIT_LIMIT_MS = 60000;
const STOP_LIMIT_MS = 10000;

// The ports the system hands out to a socket that asks for any port (its own range for them).
function pickedPortRange() {
  const [low, high] = fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/).map(Number);
  return { low, high };
}

function* portsOutsidePickedRange() {
  const { low, high } = pickedPortRange();
  for (let port = high + 1; port <= 65535; port++) yield port;
  for (let port = low - 1; port >= 1024; port--) yield port;
}

function canListen(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen({ port, host: '127.0.0.1', exclusive: true }, () => server.close(() => resolve(true)));
  });
}

// Claims `port` among the processes of this network namespace (test files may run side by side in
// one): an abstract socket, which is the namespace's own, named after the port and held as long as
// this process lives.
function claim(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(`\0moskel-inspector-port-${port}`, () => {
      server.unref();
      resolve(true);
    });
  });
}

// A port for the next program's inspector. The program binds it itself, and an instant before, it
// binds a socket of its own to a port the system picks (WebKit's inspector connection): a port the
// system may pick, freed here a moment before, can be handed to that socket, or to any other of
// the namespace's, and the program then cannot open its inspector. A port outside the system's
// range for picked ports is never handed to any of them. None is given twice, so that no
// connection of an earlier program still lingering on its port stands in the way of the next, and
// none to two programs of test files running side by side.
let inspectorPorts = null;
async function nextInspectorPort() {
  inspectorPorts ??= portsOutsidePickedRange();
  for (let next = inspectorPorts.next(); !next.done; next = inspectorPorts.next()) {
    if (await claim(next.value) && await canListen(next.value)) return next.value;
  }
  throw new Error('no port outside the system\'s range for picked ports is free for the inspector');
}

// What a probe throws when the condition it looks for can no longer come true, because the program
// it asks has ended: a wait that meets it fails at once instead of asking until its limit.
class ProgramEnded extends Error {}

// Polls `probe` (async, returns a value or a falsy one) until it yields something or `limit` ms pass.
// Any other error of the probe counts as "not yet" (the page is still starting, a window went).
async function waitFor(what, probe, limit = WAIT_LIMIT_MS) {
  const end = Date.now() + limit;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      if (error instanceof ProgramEnded) throw new ProgramEnded(`${what} cannot happen: ${error.message}`);
      last = error;
    }
    if (Date.now() > end) throw new Error(`${what} did not happen within ${limit} ms${last ? `: ${last.message}` : ''}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// One page reached through the inspector socket: commands go to its page target. Once the socket
// has closed (the program ended, or closed it), every call still waiting and every later one fails
// at once with `ended()`'s reason instead of waiting for an answer that cannot come.
class InspectorSession {
  constructor(socket, ended) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    this.targetId = null;
    this.closedReason = null;
    this.targetReady = new Promise((resolve, reject) => { this.resolveTarget = resolve; this.rejectTarget = reject; });
    this.targetReady.catch(() => {});  // a call that waits for the target is told the reason itself
    socket.on('message', (data) => this.receive(JSON.parse(String(data))));
    socket.once('close', async () => this.fail(await ended()));
  }

  fail(reason) {
    if (this.closedReason) return;
    this.closedReason = reason;
    this.rejectTarget(new ProgramEnded(reason));
    for (const [, { method, reject }] of this.pending) reject(new ProgramEnded(`${reason} while waiting for ${method}`));
    this.pending.clear();
  }

  receive(message) {
    if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
      this.targetId = message.params.targetInfo.targetId;
      this.resolveTarget();
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      this.receive(JSON.parse(message.params.message));
    } else if (message.id !== undefined && this.pending.has(message.id)) {
      const { resolve, reject } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(new Error(message.error.message));
      else resolve(message.result);
    }
  }

  async send(method, params = {}) {
    await this.targetReady;
    if (this.closedReason) throw new ProgramEnded(`${this.closedReason} before ${method} was sent`);
    const id = this.nextId++;
    const inner = JSON.stringify({ id, method, params });
    return new Promise((resolve, reject) => {
      this.pending.set(id, { method, resolve, reject });
      this.socket.send(JSON.stringify({ id: this.nextId++, method: 'Target.sendMessageToTarget',
        params: { targetId: this.targetId, message: inner } }));
    });
  }

  // The value of `expression` evaluated in the page (awaited when it is a promise).
  async evaluate(expression) {
    const wrapped = `Promise.resolve((() => (${expression}))()).then((value) => JSON.stringify({ value }),
      (error) => JSON.stringify({ error: String(error && error.stack || error) }))`;
    const started = await this.send('Runtime.evaluate', { expression: wrapped, returnByValue: false });
    const settled = await this.send('Runtime.awaitPromise', { promiseObjectId: started.result.objectId, returnByValue: true });
    // The inspector holds every object it has handed out until told to let go: a long run of
    // evaluations would otherwise keep each one's promise alive in the page.
    await this.send('Runtime.releaseObject', { objectId: started.result.objectId }).catch(() => {});
    if (settled.wasThrown) throw new Error(`evaluation failed: ${JSON.stringify(settled.result)}`);
    const outcome = JSON.parse(settled.result.value);
    if ('error' in outcome) throw new Error(outcome.error);
    return outcome.value;
  }

  close() {
    this.socket.close();
  }
}

// The processes of the group: { pid, name, state } each, read from /proc.
function groupProcesses(pgid) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    // pid (comm) state ppid pgrp ...: the name may hold blanks and brackets, so read after its end.
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(pgrp) === pgid) found.push({ pid: Number(name), name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), state });
  }
  return found;
}

// Whether any process of the group is still running (one that has ended but is not yet reaped
// counts as ended: it writes nothing more).
function groupAlive(pgid) {
  return groupProcesses(pgid).some(({ state }) => state !== 'Z');
}

// Waits until every process of the group has ended; asks the stragglers to end, then makes them.
async function groupEnded(pgid) {
  for (const signal of [null, 'SIGTERM', 'SIGKILL']) {
    if (signal && groupAlive(pgid)) {
      try {
        process.kill(-pgid, signal);
      } catch {
        return;  // the group has gone
      }
    }
    const until = performance.now() + STOP_LIMIT_MS;
    while (groupAlive(pgid) && performance.now() < until) await new Promise((resolve) => setTimeout(resolve, 20));
    if (!groupAlive(pgid)) return;
  }
}

// Starts the program with a data folder of its own, in the working folder `cwd` (this process's
// when not given). Returns { child, page, started, exit, stop }, where `started` is the moment of
// the spawn on this process's performance clock and `exit` settles with the program's
// { code, signal } when it ends.
async function startApp(binary, { env = {}, args = [], cwd } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-app-'));
  for (const dir of ['data', 'cache', 'config', 'run']) fs.mkdirSync(path.join(home, dir), { mode: 0o700 });
  const port = await nextInspectorPort();
  const started = performance.now();
  // A process group of its own: the editor's helper processes outlive the program for a moment
  // (they still write their shader cache), and the data folder goes only once all have ended.
  const child = spawn(binary, args, {
    cwd,
    detached: true,
    stdio: ['ignore', 'inherit', 'inherit'],
    env: { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'), XDG_RUNTIME_DIR: path.join(home, 'run'),
      GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1', GTK_USE_PORTAL: '0',
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`, ...env },
  });
  let exited = null;
  const exit = new Promise((resolve) => child.once('exit', (code, signal) => { exited = { code, signal }; resolve(exited); }));
  const stop = async () => {
    if (exited === null) child.kill('SIGTERM');
    const result = await exit;
    await groupEnded(child.pid);
    fs.rmSync(home, { recursive: true, force: true });
    return result;
  };
  try {
    const socketPath = await waitFor('the program\'s page to be inspectable', async () => {
      if (exited) throw new ProgramEnded(`the program ended early (${JSON.stringify(exited)})`);
      const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      if (!listing.includes('moskel://localhost/')) return null;
      const match = /ws=' \+ window\.location\.host \+ '([^']+)'/.exec(listing);
      return match && match[1];
    }, START_LIMIT_MS);
    const socket = new WebSocket(`ws://127.0.0.1:${port}${socketPath}`);
    await new Promise((resolve, reject) => { socket.once('open', resolve); socket.once('error', reject); });
    // The socket closes as the program ends, an instant before its exit is reported: the reason waits
    // for the exit status a little, and is told without it should the program still run.
    const ended = async () => {
      let timer;
      const gaveUp = new Promise((resolve) => { timer = setTimeout(resolve, STOP_LIMIT_MS, null); });
      const status = await Promise.race([exit, gaveUp]);
      clearTimeout(timer);
      return status ? `the program ended (${JSON.stringify(status)})` : 'the program closed its inspector connection';
    };
    socket.on('error', () => {});  // the close that follows tells the waiting calls
    const page = new InspectorSession(socket, ended);
    const stopAll = async () => { page.close(); return stop(); };
    return { child, page, started, exit, stop: stopAll };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The program's { code, signal } once it has ended.
function ending(app) {
  let ended = null;
  app.exit.then((result) => { ended = result; });
  return waitFor('the program to end', () => ended);
}

// Waits for `probe` as waitFor does, and fails at once should the program end meanwhile.
function whileRunning(app, what, probe) {
  const ended = app.exit.then((result) => {
    throw new Error(`the program ended (${JSON.stringify(result)}) while waiting for ${what}`);
  });
  ended.catch(() => {});  // an end after the wait is the caller's to judge
  return Promise.race([waitFor(what, probe), ended]);
}

// Waits until `expression` is truthy in the page; returns its value.
function waitInPage(page, what, expression, limit = WAIT_LIMIT_MS) {
  return waitFor(what, () => page.evaluate(expression), limit);
}

// The screen position of the program's main window (no window manager: no frame around it).
function windowOrigin(pid) {
  const id = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
    .trim().split('\n').pop();
  const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' });
  const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(geometry)[1]);
  return { id, x: value('X'), y: value('Y') };
}

// A real drag with the left button from one page point to another, in steps as a hand moves.
function drag(origin, from, to, steps = 12) {
  const at = (p) => [String(Math.round(origin.x + p.x)), String(Math.round(origin.y + p.y))];
  const args = ['mousemove', ...at(from), 'mousedown', '1'];
  for (let i = 1; i <= steps; i++) {
    args.push('mousemove', ...at({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps }));
  }
  args.push('mouseup', '1');
  execFileSync('xdotool', args);
}

function click(origin, point) {
  execFileSync('xdotool', ['mousemove', String(Math.round(origin.x + point.x)), String(Math.round(origin.y + point.y)), 'click', '1']);
}

// Opens the toolbox's first category with the real mouse and drags its first block into the middle
// of the drawing area, as a user adds a block.
async function dropFirstToolboxBlock(page, origin) {
  const category = await page.evaluate(`(() => {
    const rect = document.querySelector('.blocklyToolboxCategory').getBoundingClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  })()`);
  click(origin, category);
  const block = await waitInPage(page, 'the flyout', `(() => {
    const flyout = workspace.getFlyout();
    const blocks = flyout && flyout.isVisible() ? flyout.getWorkspace().getTopBlocks(false) : [];
    if (!blocks.length) return null;
    const rect = blocks[0].getSvgRoot().getBoundingClientRect();
    return { x: rect.x + 12, y: rect.y + rect.height / 2 };
  })()`);
  const target = await page.evaluate(`(() => {
    const rect = workspace.getParentSvg().getBoundingClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  })()`);
  drag(origin, block, target);
}

// Clicks the text field of the workspace's first block with the real mouse and waits until its
// text editor is open.
async function openBlockTextEditor(page, origin) {
  const field = await page.evaluate(`(() => {
    const rect = workspace.getAllBlocks(false)[0].getField('TEXT').getSvgRoot().getBoundingClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  })()`);
  click(origin, field);
  await waitInPage(page, 'the block\'s text editor', 'Blockly.WidgetDiv.isVisible()');
}

// A saved project of one noun, "Word", opened as the sidebar opens a listed project.
function openSavedWord(page, file) {
  fs.writeFileSync(file, JSON.stringify({ version: '1.0.0', metadata: { name: 'Word', createdAt: 'c', modifiedAt: 'm' },
    workspace: { blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun', x: 40, y: 40, fields: { TEXT: 'Word' } }] } },
    settings: {} }));
  return page.evaluate(`invoke('load_project', { path: ${JSON.stringify(file)} })
    .then((project) => (projectManager.applyOpenedProject(project, ${JSON.stringify(file)}), 1))`);
}

// The id of the program's visible window titled exactly `title`, or '' when there is none. Pop-ups
// (tooltips, menus) do not count: GTK titles them with the program's name. Throws when the search
// met a window that went meanwhile (xdotool then ends on an X error), so that a wait asks again.
function windowTitled(pid, title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  const search = spawnSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', pattern],
    { encoding: 'utf8' });
  if (search.status === 1 && search.stderr === '') return '';
  if (search.status !== 0) throw new Error(`the window search failed: ${search.stderr}`);
  for (const id of search.stdout.trim().split('\n')) {
    const info = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    if (info.status !== 0) throw new Error(`the window ${id} went: ${info.stderr}`);
    if (!/Override Redirect State: yes/.test(info.stdout)) return id;
  }
  return '';
}

// Real keys, typed into the given window. Apart from the focus: a key chained to it would be sent
// to that window as a synthetic event, not typed.
function typeInto(windowId, ...keys) {
  execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
  execFileSync('xdotool', ['key', ...keys]);
}

// Asks a window to close as a window manager does for its close button, Alt+F4 or a task bar's
// Close, through the X server (there is no window manager on the virtual display).
function requestClose(windowId) {
  execFileSync(process.env.MOSKEL_CLOSE_REQUEST, [String(windowId)]);
}

module.exports = {
  startApp, waitFor, ProgramEnded, waitInPage, ending, whileRunning, windowOrigin, windowTitled, typeInto, drag, click,
  dropFirstToolboxBlock, openBlockTextEditor, requestClose, groupProcesses, openSavedWord,
};
