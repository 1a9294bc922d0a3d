// What the desktop program's web process keeps over a long session: a loop of what a user does,
// run for a given time, beside the block editor alone in the same shell (build/moskel-bench-anchor
// blockly) doing the editor's part of it (drop a block, type in its field, undo and redo, the theme
// switched twice, a project's blocks loaded again).
//
// A cycle of the program: open the saved project from the sidebar, drag a block from the toolbox,
// type in the project's text field, undo and redo, insert a template from the toolbox, add a
// favourite, Ctrl+S, run a wizard, make a QR image and save it through the save dialog, switch the
// language twice and the display mode twice, open and close seven dialogs, export the prompt as
// .txt through the save dialog, Ctrl+S again. The mouse and the keys are real (xdotool); the page's
// buttons are pressed as their clicks.
//
// Every `SAMPLE` minutes, once the cycle under way has ended, each page gets a full garbage
// collection (the inspector's Heap.gc), then its web process's RSS and PSS (/proc/PID/smaps_rollup),
// the page's elements, the event listeners added since the loop began whose targets are still
// alive, and WebKit's own count of the process's memory by kind (JavaScript, images, other) are
// read. The two pages run side by side, each on a virtual display of its own; at the end a table
// puts their samples side by side, and the change of each from its 10-minute sample to the last.
// MOSKEL_BENCH_DETAIL and MOSKEL_BENCH_HEAP (below) add what the listeners and the JavaScript heap
// hold, to find what a page goes on keeping; a heap snapshot costs the process memory of its own,
// so a run for the figures goes without it. Ctrl+C ends the run early with the same table.
//
//   bash bench/app_memory.sh [build/moskel-vav] [minutes, 60] [minutes between samples, 5]
//
// Run by hand; prints the machine's load average beside each sample, which says how far to trust
// the pace of the cycles (the memory figures do not depend on it).
import { createRequire } from 'node:module';
import { spawn, execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { startApp, waitInPage, windowOrigin, click, drag, groupProcesses } = require('../tests/desktop/app-driver.js');

const binary = process.argv[2] || 'build/moskel-vav';
const MINUTES = Number(process.argv[3] || 60);
const SAMPLE_MINUTES = Number(process.argv[4] || 5);
const anchor = path.join(path.dirname(binary), 'moskel-bench-anchor');
const START_UP_DONE = `typeof workspace !== 'undefined' && workspace !== null && typeof invoke === 'function' &&
  !!document.querySelector('.blocklyToolboxCategory')`;
const START_UP_LIMIT_MS = 180000;

// A virtual display of its own: { name, stop }.
async function startDisplay() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    child.once('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
  return { name: `:${number}`, stop: () => child.kill('SIGTERM') };
}

// Runs the synchronous `body` with xdotool talking to `display`.
function onDisplay(display, body) {
  const before = process.env.DISPLAY;
  process.env.DISPLAY = display;
  try {
    return body();
  } finally {
    process.env.DISPLAY = before;
  }
}

// The web process's RSS and PSS in MB.
function memoryOf(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
  return { rss: kb('Rss') / 1024, pss: kb('Pss') / 1024 };
}

function webProcess(app) {
  const found = groupProcesses(app.child.pid).filter(({ name }) => name.startsWith('WebKitWebProces'));
  if (found.length !== 1) throw new Error(`${found.length} web processes`);
  return found[0].pid;
}

// Counts listeners added from now on whose targets are still alive and that were not taken off
// again; a once-only listener is not counted (it leaves when it has run).
const LISTENER_COUNTER = `(() => {
  if (window.__benchListeners) return 1;
  const byTarget = new WeakMap();
  const targets = new Set();
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const capture = (options) => (typeof options === 'boolean' ? options : !!(options && options.capture));
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    add.call(this, type, listener, options);
    if (!listener || (options && typeof options === 'object' && options.once)) return;
    let list = byTarget.get(this);
    if (!list) {
      list = [];
      byTarget.set(this, list);
      targets.add(new WeakRef(this));
    }
    const c = capture(options);
    if (!list.some((entry) => entry.type === type && entry.listener === listener && entry.capture === c)) list.push({ type, listener, capture: c });
  };
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    remove.call(this, type, listener, options);
    const list = byTarget.get(this);
    if (!list) return;
    const c = capture(options);
    const at = list.findIndex((entry) => entry.type === type && entry.listener === listener && entry.capture === c);
    if (at >= 0) list.splice(at, 1);
  };
  const describe = (target) => {
    if (target === window) return 'window';
    if (target === document) return 'document';
    if (!(target instanceof Element)) return target.constructor.name;
    const where = target.isConnected ? '' : ' (detached)';
    return target.tagName.toLowerCase() + (target.id ? '#' + target.id : '') +
      (typeof target.className === 'string' && target.className ? '.' + target.className.split(' ')[0] : '') + where;
  };
  // The number of counted listeners, or with \`groups\` the most numerous kinds of them.
  window.__benchListeners = (groups = 0) => {
    let count = 0;
    const kinds = new Map();
    for (const ref of [...targets]) {
      const target = ref.deref();
      if (!target) {
        targets.delete(ref);
        continue;
      }
      const list = byTarget.get(target);
      count += list.length;
      if (groups) {
        for (const { type } of list) {
          const kind = describe(target) + ' ' + type;
          kinds.set(kind, (kinds.get(kind) || 0) + 1);
        }
      }
    }
    return groups ? [...kinds].sort((a, b) => b[1] - a[1]).slice(0, groups).map(([kind, n]) => n + ' ' + kind).join('; ') : count;
  };
  return 1;
})()`;

// MOSKEL_BENCH_DETAIL=<n> prints beside each sample the n most numerous kinds of counted listeners.
const DETAIL = Number(process.env.MOSKEL_BENCH_DETAIL || 0);
const PAGE_COUNTS = `(() => {
  let elements = 0;
  const walk = (root) => {
    for (const element of root.querySelectorAll('*')) {
      elements += 1;
      if (element.shadowRoot) walk(element.shadowRoot);
    }
  };
  walk(document);
  return { elements, listeners: window.__benchListeners(), listenerKinds: window.__benchListeners(${DETAIL}) };
})()`;

// MOSKEL_BENCH_HEAP=<n> takes a heap snapshot at each sample and prints the n kinds of objects
// whose number grew most since the one before, which says what the page goes on holding.
const HEAP_KINDS = Number(process.env.MOSKEL_BENCH_HEAP || 0);

// { kind: [count, bytes] } of a heap snapshot of the page.
async function heapKinds(page) {
  const { snapshotData } = await page.send('Heap.snapshot');
  const snapshot = JSON.parse(snapshotData);
  const kinds = new Map();
  const { nodes, nodeClassNames } = snapshot;
  for (let i = 0; i < nodes.length; i += 4) {
    const kind = nodeClassNames[nodes[i + 2]];
    const entry = kinds.get(kind) || [0, 0];
    entry[0] += 1;
    entry[1] += nodes[i + 1];
    kinds.set(kind, entry);
  }
  return kinds;
}

function heapGrowth(before, after) {
  return [...after].map(([kind, [count, bytes]]) => {
    const [count0, bytes0] = before.get(kind) || [0, 0];
    return { kind, count: count - count0, bytes: bytes - bytes0 };
  }).sort((a, b) => b.count - a.count).slice(0, HEAP_KINDS)
    .map(({ kind, count, bytes }) => `${kind} ${count >= 0 ? '+' : ''}${count} (${(bytes / 1024).toFixed(0)} KB)`).join('; ');
}

// What WebKit's own accounting says the page holds, in MB by kind (JavaScript, JIT code, images,
// layers, the page's own structures, other), from the inspector's memory tracking.
async function memoryKinds(run) {
  const update = new Promise((resolve) => {
    const listen = (data) => {
      const outer = JSON.parse(String(data));
      const message = outer.method === 'Target.dispatchMessageFromTarget' ? JSON.parse(outer.params.message) : outer;
      if (message.method !== 'Memory.trackingUpdate') return;
      run.app.page.socket.off('message', listen);
      resolve(message.params.event.categories);
    };
    run.app.page.socket.on('message', listen);
  });
  await run.app.page.send('Memory.startTracking');
  const categories = await update;
  await run.app.page.send('Memory.stopTracking');
  return categories.map(({ type, size }) => `${type} ${(size / 1048576).toFixed(1)}`).join(', ');
}

async function sample(run) {
  await run.app.page.send('Heap.gc');
  const webkit = await memoryKinds(run).catch((error) => `unknown (${error.message})`);
  if (HEAP_KINDS) {
    const kinds = await heapKinds(run.app.page);
    if (run.heap) console.log(`${run.name}: heap growth: ${heapGrowth(run.heap, kinds)}`);
    run.heap = kinds;
  }
  const counts = await run.app.page.evaluate(PAGE_COUNTS);
  return { minutes: (performance.now() - run.began) / 60000, cycles: run.cycles, ...memoryOf(run.pid), ...counts, webkit,
    load: os.loadavg()[0] };
}

// The centre of the element `selector` in page coordinates, once it is shown.
function centreOf(page, selector) {
  return waitInPage(page, `${selector} to show`, `(() => {
    const element = document.querySelector(${JSON.stringify(selector)});
    const rect = element && element.getBoundingClientRect();
    return rect && rect.width > 0 && { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  })()`);
}

// Opens the toolbox category `itemId` (the first one when none is given) with the real mouse and
// drags the first block of its flyout whose type matches `typePattern` into the drawing area.
async function dropFromToolbox(run, itemId = '', typePattern = '') {
  const { page } = run.app;
  const category = await page.evaluate(`(() => {
    const toolbox = workspace.getToolbox();
    const item = ${JSON.stringify(itemId)} ? toolbox.getToolboxItemById(${JSON.stringify(itemId)})
      : toolbox.getToolboxItems().find((entry) => entry.isSelectable && entry.isSelectable());
    if (!item) return null;
    if (toolbox.getSelectedItem() === item) toolbox.clearSelection();
    const rect = item.getDiv().getBoundingClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  })()`);
  if (!category) throw new Error(`no toolbox category ${itemId}`);
  onDisplay(run.display, () => click(run.origin, category));
  const block = await waitInPage(page, 'the flyout', `(() => {
    const flyout = workspace.getFlyout();
    const pattern = new RegExp(${JSON.stringify(typePattern)});
    const blocks = flyout && flyout.isVisible() ? flyout.getWorkspace().getTopBlocks(true).filter((b) => pattern.test(b.type)) : [];
    if (!blocks.length) return null;
    const rect = blocks[0].getSvgRoot().getBoundingClientRect();
    return { x: rect.x + 12, y: rect.y + Math.min(rect.height / 2, 12) };
  })()`);
  const target = await page.evaluate(`(() => {
    const rect = workspace.getParentSvg().getBoundingClientRect();
    return { x: rect.x + rect.width * (0.3 + Math.random() * 0.4), y: rect.y + rect.height * (0.3 + Math.random() * 0.4) };
  })()`);
  const before = await page.evaluate('workspace.getAllBlocks(false).length');
  onDisplay(run.display, () => drag(run.origin, block, target));
  await waitInPage(page, 'the dropped block', `workspace.getAllBlocks(false).length > ${before} && !Blockly.getSelected()?.isDragging?.()`);
}

// Clicks the first text field of the workspace and types `text` with real keys, then Return.
async function typeInField(run, text) {
  const { page } = run.app;
  const field = await page.evaluate(`(() => {
    const block = workspace.getAllBlocks(true).find((b) => b.getField('TEXT'));
    const rect = block.getField('TEXT').getSvgRoot().getBoundingClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  })()`);
  onDisplay(run.display, () => click(run.origin, field));
  await waitInPage(page, 'the block\'s text editor', 'Blockly.WidgetDiv.isVisible()');
  onDisplay(run.display, () => execFileSync('xdotool', ['type', '--delay', '20', text]));
  onDisplay(run.display, () => execFileSync('xdotool', ['key', 'Return']));
  await waitInPage(page, 'the text editor to close', '!Blockly.WidgetDiv.isVisible()');
}

function keys(run, ...names) {
  onDisplay(run.display, () => {
    execFileSync('xdotool', ['windowfocus', '--sync', run.origin.id]);
    execFileSync('xdotool', ['key', ...names]);
  });
}

// Presses the page's button `id` as its click.
function press(page, id) {
  return page.evaluate(`(document.getElementById(${JSON.stringify(id)}).click(), 1)`);
}

// The id of a visible window of the program other than its main window that is not a pop-up.
function otherWindow(run) {
  return onDisplay(run.display, () => {
    const search = spawnSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(run.app.child.pid), '--name', '.'],
      { encoding: 'utf8' });
    for (const id of search.stdout.trim().split('\n').filter(Boolean)) {
      if (id === run.origin.id) continue;
      const info = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' });
      if (info.status === 0 && !/Override Redirect State: yes/.test(info.stdout)) return id;
    }
    return '';
  });
}

// Answers the save dialog that has opened with `file` (typed, then Return) and waits for the file.
async function answerSaveDialog(run, file) {
  fs.rmSync(file, { force: true });
  const dialog = await waitInPage(run.app.page, 'the save dialog', `1`).then(() => waitFor(() => otherWindow(run)));
  onDisplay(run.display, () => {
    execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
    execFileSync('xdotool', ['key', 'ctrl+a']);
    execFileSync('xdotool', ['type', '--delay', '5', file]);
    execFileSync('xdotool', ['key', 'Return']);
  });
  await waitFor(() => fs.existsSync(file) && !otherWindow(run));
}

async function waitFor(probe, limit = 60000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`a condition did not hold within ${limit} ms: ${probe}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const NO_DIALOG_OPEN = `!dialogFocus.topmost()`;

// Opens the dialog of button `id` and closes it with Escape.
async function openAndClose(run, id) {
  const { page } = run.app;
  await press(page, id);
  await waitInPage(page, `the dialog of ${id}`, `!(${NO_DIALOG_OPEN})`);
  keys(run, 'Escape');
  await waitInPage(page, `the dialog of ${id} to close`, NO_DIALOG_OPEN);
}

const SEVEN_DIALOGS = ['btnExport', 'btnQrShare', 'btnLanShare', 'btnWizard', 'btnColorTheme', 'btnSettings', 'btnCompareAi'];

function projectFile(folder) {
  return path.join(folder, 'Word.moskel');
}

// The saved project every cycle opens: it is written again first, as the cycle's saves change it.
function projectText() {
  return JSON.stringify({ version: '1.0.0', metadata: { name: 'Word', createdAt: 'c', modifiedAt: 'm' },
    workspace: { blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun', x: 40, y: 40, fields: { TEXT: 'Word' },
      next: { block: { type: 'moskel_particle_wo', next: { block: { type: 'moskel_verb_analyze' } } } } }] } },
    settings: {} });
}

async function setUpProgram(run) {
  const { page } = run.app;
  const file = projectFile(run.folder);
  fs.writeFileSync(file, projectText());
  await page.evaluate(`invoke('load_project', { path: ${JSON.stringify(file)} }).then((project) => {
    projectManager.applyOpenedProject(project, ${JSON.stringify(file)});
    projectIndex.addToIndex(project, ${JSON.stringify(file)});
    projectSidebar.render();
    const top = workspace.getTopBlocks(true)[0];
    templateManager.saveTemplate('Bench', top);
    templateManager.refreshToolbox();
    return 1;
  })`);
}

async function saveWithKeys(run) {
  keys(run, 'ctrl+s');
  await waitInPage(run.app.page, 'the save', '!projectManager.hasUnsavedChanges()');
}

async function programCycle(run) {
  const { page } = run.app;
  const n = run.cycles;
  fs.writeFileSync(projectFile(run.folder), projectText());
  await page.evaluate(`(document.querySelector('#recentProjectsList .project-item').click(), 1)`);
  await waitInPage(page, 'the opened project', `workspace.getAllBlocks(false).length === 3 && !projectManager.hasUnsavedChanges()`);
  await dropFromToolbox(run);
  await typeInField(run, `w${n % 10}`);
  await press(page, 'btnUndo');
  await press(page, 'btnRedo');
  await dropFromToolbox(run, 'catMyTemplates', '^moskel_template_');
  // A favourite, taken off again at the end of the cycle: the favourites the user keeps are theirs.
  const favourite = await page.evaluate(`blockFavoritesManager.addFavorite(workspace.getTopBlocks(true)[0], 'Bench ${n}').id`);
  await saveWithKeys(run);
  // A wizard: its first card, every step's first option, then Apply.
  await press(page, 'btnWizard');
  await waitInPage(page, 'the wizard list', `document.querySelector('#wizardCardList .wizard-card:not(.wizard-card-create)')`);
  await page.evaluate(`(document.querySelector('#wizardCardList .wizard-card:not(.wizard-card-create)').click(), 1)`);
  for (let step = 0; step < 10; step += 1) {
    const state = await waitInPage(page, 'the wizard step', `(() => {
      const shown = (id) => { const b = document.getElementById(id); return b && b.style.display !== 'none' && b.offsetParent !== null; };
      if (shown('btnWizardApply')) return 'apply';
      const options = document.querySelectorAll('#wizardStepOptions .wizard-option');
      if (options.length && !document.querySelector('#wizardStepOptions .wizard-option.selected')) options[0].click();
      return shown('btnWizardNext') && document.querySelector('#wizardStepOptions .wizard-option.selected') ? 'next' : null;
    })()`);
    if (state === 'apply') break;
    await press(page, 'btnWizardNext');
  }
  await press(page, 'btnWizardApply');
  await waitInPage(page, 'the wizard to close', NO_DIALOG_OPEN);
  // A QR image, made and saved.
  await press(page, 'btnQrShare');
  await press(page, 'btnGenerateQr');
  await waitInPage(page, 'the QR image', `(() => { const b = document.getElementById('btnSaveQr'); return b && !b.disabled && b.offsetParent !== null; })()`);
  await press(page, 'btnSaveQr');
  await answerSaveDialog(run, path.join(run.folder, 'code.png'));
  keys(run, 'Escape');
  await waitInPage(page, 'the QR dialog to close', NO_DIALOG_OPEN);
  for (let i = 0; i < 2; i += 1) {
    const before = await page.evaluate('document.documentElement.lang');
    await press(page, 'btnLang');
    await waitInPage(page, 'the language switch', `document.documentElement.lang !== ${JSON.stringify(before)}`);
  }
  for (let i = 0; i < 2; i += 1) {
    const before = await page.evaluate(`document.documentElement.getAttribute('data-theme')`);
    await press(page, 'btnTheme');
    await waitInPage(page, 'the mode switch', `document.documentElement.getAttribute('data-theme') !== ${JSON.stringify(before)}`);
  }
  for (const id of SEVEN_DIALOGS) await openAndClose(run, id);
  // The prompt as .txt.
  await press(page, 'btnExport');
  await page.evaluate(`(() => {
    const txt = [...document.querySelectorAll('#exportModal input[type=radio]')].find((input) => input.value === 'txt');
    if (txt) txt.click();
    return 1;
  })()`);
  await press(page, 'btnConfirmExport');
  await answerSaveDialog(run, path.join(run.folder, 'prompt.txt'));
  await waitInPage(page, 'the export dialog to close', NO_DIALOG_OPEN);
  await page.evaluate(`(blockFavoritesManager.removeFavorite(${JSON.stringify(favourite)}), 1)`);
  await saveWithKeys(run);
}

// The editor alone: the same editor actions on its own page.
async function anchorCycle(run) {
  const { page } = run.app;
  const n = run.cycles;
  await page.evaluate(`(Blockly.serialization.workspaces.load({ blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun',
    x: 40, y: 40, fields: { TEXT: 'Word' }, next: { block: { type: 'moskel_particle_wo', next: { block: { type: 'moskel_verb_analyze' } } } } }] } },
    workspace), 1)`);
  await dropFromToolbox(run);
  await typeInField(run, `w${n % 10}`);
  await page.evaluate('(workspace.undo(false), workspace.undo(true), 1)');
  await dropFromToolbox(run);
  await page.evaluate(`(() => {
    window.__benchDark = window.__benchDark || Blockly.Theme.defineTheme('bench-dark', { base: Blockly.Themes.Classic,
      componentStyles: { workspaceBackgroundColour: '#1e1e1e', toolboxBackgroundColour: '#333', flyoutBackgroundColour: '#252526' } });
    workspace.setTheme(window.__benchDark);
    workspace.setTheme(Blockly.Themes.Classic);
    return 1;
  })()`);
}

async function startRun(name, programBinary, args, cycle, setUp) {
  const display = await startDisplay();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), `moskel-memory-${name}-`));
  const app = await startApp(programBinary, { args, env: { DISPLAY: display.name } });
  await waitInPage(app.page, 'the start-up', START_UP_DONE, START_UP_LIMIT_MS);
  const origin = onDisplay(display.name, () => windowOrigin(app.child.pid));
  const run = { name, app, display: display.name, stopDisplay: display.stop, folder, origin, cycles: 0, pid: webProcess(app),
    samples: [], cycle };
  if (setUp) await setUp(run);
  await app.page.evaluate(LISTENER_COUNTER);
  run.began = performance.now();
  return run;
}

async function loop(run, end) {
  let nextSample = run.began;
  for (;;) {
    if (performance.now() >= nextSample || performance.now() >= end.at) {
      const taken = await sample(run);
      run.samples.push(taken);
      console.log(`${run.name.padEnd(8)} ${taken.minutes.toFixed(1).padStart(5)} min  ${String(taken.cycles).padStart(4)} cycles  ` +
        `RSS ${taken.rss.toFixed(1)} MB  PSS ${taken.pss.toFixed(1)} MB  elements ${taken.elements}  listeners ${taken.listeners}  load ${taken.load.toFixed(1)}`);
      console.log(`         WebKit's count (MB): ${taken.webkit}`);
      if (DETAIL) console.log(`         listeners: ${taken.listenerKinds}`);
      nextSample += SAMPLE_MINUTES * 60000;
    }
    if (performance.now() >= end.at) return;
    await run.cycle(run);
    run.cycles += 1;
  }
}

const runs = [];
try {
  runs.push(await startRun('program', binary, [], programCycle, setUpProgram));
  runs.push(await startRun('blockly', anchor, ['blockly'], anchorCycle, null));
  const end = { at: performance.now() + MINUTES * 60000 };
  // Ctrl+C ends the loops after the cycles under way, with a last sample and the table.
  process.once('SIGINT', () => { end.at = 0; });
  for (const run of runs) run.began = performance.now();
  await Promise.all(runs.map((run) => loop(run, end).catch((error) => {
    console.log(`${run.name}: stopped after ${run.cycles} cycles: ${error.message}`);
  })));
  console.log('\nminutes | program: cycles RSS PSS (MB) elements listeners | blockly alone: cycles RSS PSS (MB) elements listeners');
  const [program, blockly] = runs;
  for (let i = 0; i < Math.max(program.samples.length, blockly.samples.length); i += 1) {
    const cell = (s) => (s ? `${String(s.cycles).padStart(4)} ${s.rss.toFixed(1).padStart(6)} ${s.pss.toFixed(1).padStart(6)} ` +
      `${String(s.elements).padStart(6)} ${String(s.listeners).padStart(6)}` : '-'.padStart(35));
    console.log(`${String(i * SAMPLE_MINUTES).padStart(7)} | ${cell(program.samples[i])} | ${cell(blockly.samples[i])}`);
  }
  const at = (samples, minute) => samples.find((s) => s.minutes >= minute - 0.5);
  for (const run of runs) {
    const ten = at(run.samples, 10);
    const last = run.samples[run.samples.length - 1];
    if (ten && last && last !== ten) {
      console.log(`${run.name}: from ${ten.minutes.toFixed(0)} to ${last.minutes.toFixed(0)} min RSS ${(last.rss - ten.rss).toFixed(1)} MB, ` +
        `PSS ${(last.pss - ten.pss).toFixed(1)} MB, elements ${last.elements - ten.elements}, listeners ${last.listeners - ten.listeners}`);
    }
  }
} finally {
  for (const run of runs) {
    await run.app.stop();
    run.stopDisplay();
    fs.rmSync(run.folder, { recursive: true, force: true });
  }
}
