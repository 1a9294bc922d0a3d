// Measures what a user waits for in the desktop program (build/moskel-vav, WebKitGTK) between a key
// in a block's text field and the changed prompt on the screen, and between a right-click on a
// block and its menu on the screen, beside the block editor alone in the same shell
// (build/moskel-bench-anchor blockly) and the block editor alone with its menus on the page's body,
// as the program keeps them (build/moskel-bench-anchor blockly-body). Unlike bench/app_preview.mjs, which ends a
// change when the web process's main thread has rendered its frame, this ends it when the X
// server's screen shows it: the compositing of the page's layers, which runs after that frame on
// other threads, and the presentation of the result are included.
//
// Each round starts a fresh process of each page in turn, in an order that rotates from round to
// round. On each: 100 blocks (checked on every page), the first noun's text field opened with a
// real click, then `KEYS` real keys through the X server (XTEST), alternately "x" and BackSpace,
// each only once the page has finished the one before and the preview area has stood still. The
// helper build/moskel-bench-screen-watch presses the key and polls the top of the prompt area's
// pixels until they change. Before the keys, `MENUS` real right-clicks on the first noun, each
// once the area beside its chain has stood still: the helper presses the button and polls that
// area, which only the block's menu covers, until it changes; Escape closes the menu again. The
// ratios against the anchors are taken within each round (paired), then their median.
//
//   bash bench/app_screen.sh [build/moskel-vav] [rounds] [keys per round] [menus per round]
//
// MOSKEL_BENCH_VARIANT=<file.js>[,<file.js>...] and MOSKEL_BENCH_BEFORE=<another build of the
// program> add pages as in bench/app_preview.mjs. It prints as well the layers each page composites
// (from the inspector's layer tree), which is what the compositing threads draw on every frame.
//
// Run by hand; prints its figures and the machine's load average, which says how far to trust them.
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const require = createRequire(import.meta.url);
const { startApp, waitInPage, windowOrigin, click } = require('../tests/desktop/app-driver.js');
const { loadHundredBlocks, median, percentile } = require('./preview-measure.js');
const { compositedLayers } = require('../tests/desktop/layer-tree.js');

const binary = process.argv[2] || 'build/moskel-vav';
const ROUNDS = Number(process.argv[3] || 9);
const KEYS = Number(process.argv[4] || 20);
const MENUS = Number(process.argv[5] || 10);
const anchor = path.join(path.dirname(binary), 'moskel-bench-anchor');
const watcherBinary = path.join(path.dirname(binary), 'moskel-bench-screen-watch');
// How long the preview area must stand still before a key, and the limits of the waits.
const QUIET_MS = 150;
const SETTLE_LIMIT_MS = 20000;
const CHANGE_LIMIT_MS = 20000;
// Only the top of the prompt area is watched: the changed word is the prompt's first.
const WATCHED_HEIGHT = 96;
// The part of a block's menu that is watched: right of the block's chain, below the pointer.
const MENU_AREA = { dx: 8, dy: 6, width: 24, height: 12 };

const PROGRAMS = [
  { name: 'ours', binary, args: [] },
  { name: 'blockly', binary: anchor, args: ['blockly'] },
  { name: 'blockly-body', binary: anchor, args: ['blockly-body'] },
];
if (process.env.MOSKEL_BENCH_BEFORE) {
  PROGRAMS.push({ name: 'before', binary: process.env.MOSKEL_BENCH_BEFORE, args: [], variant: true });
}
for (const file of (process.env.MOSKEL_BENCH_VARIANT || '').split(',').filter(Boolean)) {
  PROGRAMS.push({ name: path.basename(file, '.js'), binary, args: [], variant: true, script: fs.readFileSync(file, 'utf8') });
}

// A start-up on a loaded machine may take long; this limit only ends a run that hangs.
const START_UP_LIMIT_MS = 180000;
const START_UP_DONE = `typeof workspace !== 'undefined' && workspace !== null && typeof invoke === 'function'`;

// The helper that presses keys and watches the screen: one request, one answer line.
function startWatcher() {
  const child = spawn(watcherBinary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()(line));
  child.once('exit', (code) => { for (const resolve of waiting.splice(0)) resolve(`error the helper ended (${code})`); });
  return {
    ask(request) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(`${request}\n`);
      });
    },
    stop() { child.stdin.end(); },
  };
}

// Puts the first noun in view and answers where its text field and the prompt area are.
const PLACE = `(() => {
  const noun = workspace.getTopBlocks(true)[0];
  workspace.centerOnBlock(noun.id);
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const field = noun.getField('TEXT').getSvgRoot().getBoundingClientRect();
    const pane = document.getElementById('promptPreview').getBoundingClientRect();
    resolve({ text: noun.getFieldValue('TEXT'), field: { x: field.x + field.width / 2, y: field.y + field.height / 2 },
      pane: { x: pane.x, y: pane.y, width: pane.width, height: pane.height } });
  })));
})()`;

// Records, for each key, when the page saw it, when the prompt area was written, when the frame
// after that write began and when it was painted, and when the change's last panel was written.
const INSTRUMENT = `(() => {
  const record = window.__screenBench = { keyAt: 0, writtenAt: 0, frameAt: 0, paintedAt: 0, finishedAt: 0 };
  document.addEventListener('keydown', (event) => { record.keyAt = event.timeStamp; }, true);
  const pane = document.getElementById('promptPreview');
  new MutationObserver(() => {
    if (record.writtenAt) return;
    record.writtenAt = performance.now();
    requestAnimationFrame(() => {
      record.frameAt = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { record.paintedAt = performance.now(); };
      channel.port2.postMessage(null);
    });
  }).observe(pane, { childList: true, characterData: true, subtree: true });
  const manager = window.aiSendManager || (window.aiSendManager = {});
  const real = manager.updateSendButton;
  manager.updateSendButton = function (...args) {
    if (real) real.apply(this, args);
    record.finishedAt = performance.now();
  };
  return true;
})()`;
// Where to right-click the first noun (inside its own shape, near its right end, away from its text
// field's editor) and the right edge of its chain, beyond which only its menu will cover the screen.
const MENU_PLACE = `(() => {
  const noun = workspace.getTopBlocks(true)[0];
  const own = noun.pathObject.svgPath.getBoundingClientRect();
  const chain = noun.getSvgRoot().getBoundingClientRect();
  return { point: { x: own.right - 4, y: own.top + 4 }, chainRight: chain.right };
})()`;

// Records, for each right-click, when the page saw the press, when the menu joined the widget area,
// and when the frame after that was painted.
const MENU_INSTRUMENT = `(() => {
  const record = window.__menuBench = { pressAt: 0, shownAt: 0, paintedAt: 0 };
  document.addEventListener('pointerdown', (event) => { if (event.button === 2) record.pressAt = event.timeStamp; }, true);
  record.watch = new MutationObserver(() => {
    if (record.shownAt || !record.pressAt || !document.querySelector('.blocklyWidgetDiv .blocklyContextMenu')) return;
    record.shownAt = performance.now();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { record.paintedAt = performance.now(); };
      channel.port2.postMessage(null);
    });
  });
  record.watch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] });
  return true;
})()`;
const MENU_ARM = `Object.assign(window.__menuBench, { pressAt: 0, shownAt: 0, paintedAt: 0 }) && true`;
const MENU_RECORDED = `(() => { const r = window.__menuBench; return r.paintedAt ? r : null; })()`;
// The open menu's box, or null once it has closed.
const MENU_OPEN = `(() => {
  const menu = Blockly.WidgetDiv.isVisible() && document.querySelector('.blocklyWidgetDiv .blocklyContextMenu');
  if (!menu) return null;
  const box = menu.getBoundingClientRect();
  return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
})()`;

// `MENUS` right-clicks on the first noun, each from a still screen to its menu on the screen.
async function measureMenus(program, page, origin, watcher) {
  const place = await page.evaluate(MENU_PLACE);
  const pointer = [Math.round(origin.x + place.point.x), Math.round(origin.y + place.point.y)];
  const box = { x: place.chainRight + MENU_AREA.dx, y: place.point.y + MENU_AREA.dy };
  const area = [Math.round(origin.x + box.x), Math.round(origin.y + box.y), MENU_AREA.width, MENU_AREA.height];
  if (await watcher.ask(`move ${pointer.join(' ')}`) !== 'moved') throw new Error(`${program.name}: the pointer did not move`);
  await page.evaluate(MENU_INSTRUMENT);
  const screenRuns = [];
  const paintRuns = [];
  for (let i = 0; i < MENUS; i += 1) {
    await page.evaluate(MENU_ARM);
    if (await watcher.ask(`settle ${area.join(' ')} ${QUIET_MS} ${SETTLE_LIMIT_MS}`) !== 'settled') {
      throw new Error(`${program.name}, menu ${i}: the area beside the block did not stand still`);
    }
    const answer = await watcher.ask(`click 3 ${area.join(' ')} ${CHANGE_LIMIT_MS}`);
    if (!answer.startsWith('changed ')) throw new Error(`${program.name}, menu ${i}: ${answer}`);
    const menu = await waitInPage(page, 'the block\'s menu', MENU_OPEN);
    // The figure is the menu's only if the menu covers the whole watched area.
    if (menu.left > box.x || menu.top > box.y || menu.right < box.x + MENU_AREA.width || menu.bottom < box.y + MENU_AREA.height) {
      throw new Error(`${program.name}, menu ${i}: the menu ${JSON.stringify(menu)} does not cover the watched area ${JSON.stringify(box)}`);
    }
    const record = await waitInPage(page, 'the menu recorded', MENU_RECORDED);
    screenRuns.push(Number(answer.slice('changed '.length)) / 1000);
    paintRuns.push(record.paintedAt - record.pressAt);
    const closed = await watcher.ask(`key Escape ${area.join(' ')} ${CHANGE_LIMIT_MS}`);
    if (!closed.startsWith('changed ')) throw new Error(`${program.name}, menu ${i}: Escape: ${closed}`);
    await waitInPage(page, 'the menu closed', `!(${MENU_OPEN})`);
  }
  // The keys that follow are measured without the menu's watcher.
  await page.evaluate('window.__menuBench.watch.disconnect() || true');
  return { menuScreenRuns: screenRuns, menuPaintRuns: paintRuns };
}

const ARM = `Object.assign(window.__screenBench, { keyAt: 0, writtenAt: 0, frameAt: 0, paintedAt: 0, finishedAt: 0 }) && true`;
const RECORDED = `(() => { const r = window.__screenBench; return r.paintedAt && r.finishedAt ? r : null; })()`;
const EDITOR_OPEN = `(() => {
  const input = document.activeElement;
  return input && input.classList.contains('blocklyHtmlInput') ? { value: input.value, caret: input.selectionStart } : null;
})()`;

// The first noun's text now and the start of the prompt area's text.
const SHOWN = `(() => ({ text: workspace.getTopBlocks(true)[0].getFieldValue('TEXT'),
  prompt: document.getElementById('promptPreview').textContent.slice(0, 40) }))()`;

async function measureOne(program, watcher) {
  const env = program.cache ? { XDG_CACHE_HOME: program.cache } : {};
  const app = await startApp(program.binary, { args: program.args, env });
  try {
    const { page } = app;
    await waitInPage(page, 'the start-up', START_UP_DONE, START_UP_LIMIT_MS);
    if (program.script) await page.evaluate(`(() => { ${program.script}\n})()`);
    const blockCount = await page.evaluate(`(${loadHundredBlocks})()`);
    if (blockCount !== 100) throw new Error(`${program.name}: ${blockCount} blocks in the workspace instead of 100`);
    await waitInPage(page, 'the first preview', `document.getElementById('promptPreview').textContent.startsWith('n00')`);
    const place = await page.evaluate(PLACE);
    const origin = windowOrigin(app.child.pid);
    const menus = await measureMenus(program, page, origin, watcher);
    // The mouse rests on the field, away from the watched area.
    click(origin, place.field);
    const opened = await waitInPage(page, 'the field editor', EDITOR_OPEN);
    // A click selects the whole text; the caret goes to its end so that "x" adds and BackSpace
    // takes away one letter.
    const area = [Math.round(origin.x + place.pane.x), Math.round(origin.y + place.pane.y),
      Math.round(place.pane.width), Math.round(Math.min(place.pane.height, WATCHED_HEIGHT))];
    if (await watcher.ask(`settle ${area.join(' ')} ${QUIET_MS} ${SETTLE_LIMIT_MS}`) !== 'settled') {
      throw new Error(`${program.name}: the preview area did not stand still`);
    }
    const ended = await watcher.ask(`key End ${area.join(' ')} 1`);
    if (ended.startsWith('error')) throw new Error(`${program.name}: ${ended}`);
    await waitInPage(page, 'the caret at the end', `(() => { const e = ${EDITOR_OPEN}; return e && e.caret === e.value.length; })()`);
    await page.evaluate(INSTRUMENT);
    const layers = await compositedLayers(page);

    const screenRuns = [];
    const paintRuns = [];
    const keyToWriteRuns = [];
    const waitForFrameRuns = [];
    const frameRuns = [];
    for (let i = 0; i < KEYS; i += 1) {
      const adding = i % 2 === 0;
      const expected = adding ? `${opened.value}x` : opened.value;
      await page.evaluate(ARM);
      const settled = await watcher.ask(`settle ${area.join(' ')} ${QUIET_MS} ${SETTLE_LIMIT_MS}`);
      if (settled !== 'settled') throw new Error(`${program.name}, key ${i}: the preview area did not stand still`);
      const answer = await watcher.ask(`key ${adding ? 'x' : 'BackSpace'} ${area.join(' ')} ${CHANGE_LIMIT_MS}`);
      if (!answer.startsWith('changed ')) throw new Error(`${program.name}, key ${i}: ${answer}`);
      const record = await waitInPage(page, 'the change recorded', RECORDED);
      const shown = await page.evaluate(SHOWN);
      if (shown.text !== expected || !shown.prompt.startsWith(expected)) {
        throw new Error(`${program.name}, key ${i}: field ${JSON.stringify(shown.text)}, prompt ${JSON.stringify(shown.prompt)}, expected ${JSON.stringify(expected)}`);
      }
      screenRuns.push(Number(answer.slice('changed '.length)) / 1000);
      paintRuns.push(record.paintedAt - record.keyAt);
      keyToWriteRuns.push(record.writtenAt - record.keyAt);
      waitForFrameRuns.push(record.frameAt - record.writtenAt);
      frameRuns.push(record.paintedAt - record.frameAt);
    }
    return { blockCount, layers, screenRuns, paintRuns, keyToWriteRuns, waitForFrameRuns, frameRuns, ...menus };
  } finally {
    await app.stop();
  }
}

// Starts a page once, unmeasured, so that its cache folder holds what a start leaves there.
async function warmUp(program) {
  const app = await startApp(program.binary, { args: program.args, env: { XDG_CACHE_HOME: program.cache } });
  try {
    await waitInPage(app.page, 'the start-up', START_UP_DONE, START_UP_LIMIT_MS);
  } finally {
    await app.stop();
  }
}

const cacheRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-bench-cache-'));
PROGRAMS.forEach((program, i) => {
  program.cache = path.join(cacheRoot, String(i));
  fs.mkdirSync(program.cache, { mode: 0o700 });
});

const watcher = startWatcher();
const loadAtStart = os.loadavg();
const results = Object.fromEntries(PROGRAMS.map((program) => [program.name, []]));
const roundLoads = [];
try {
  for (const program of PROGRAMS) await warmUp(program);
  for (let round = 0; round < ROUNDS; round += 1) {
    for (let k = 0; k < PROGRAMS.length; k += 1) {
      const program = PROGRAMS[(round + k) % PROGRAMS.length];
      results[program.name].push(await measureOne(program, watcher));
    }
    roundLoads.push(os.loadavg()[0]);
    console.error(`round ${round + 1} of ${ROUNDS} done (load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')})`);
  }
} finally {
  watcher.stop();
  fs.rmSync(cacheRoot, { recursive: true, force: true });
}
const loadAtEnd = os.loadavg();

const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(1)} ms` : 'not seen');
const pooled = (name, key) => results[name].flatMap((run) => run[key]);
const perRound = (name, key) => results[name].map((run) => median(run[key]));
const pairedRatios = (name, key, anchorName) => {
  const theirs = perRound(anchorName, key);
  return perRound(name, key).map((value, i) => value / theirs[i]);
};

console.log(`machine: ${os.cpus().length} cores, load average ${loadAtStart.map((v) => v.toFixed(1)).join(' ')} at start, ${loadAtEnd.map((v) => v.toFixed(1)).join(' ')} at end`);
console.log(`load average (1 min) after each round: ${roundLoads.map((v) => v.toFixed(1)).join(' ')}`);
console.log(`${ROUNDS} rounds; in each a fresh process of each page with 100 blocks, ${MENUS} real right-clicks on a block, then ${KEYS} real keys in a block's text field`);
console.log('');
console.log('blocks in the workspace, and the layers composited, in each run:');
for (const { name } of PROGRAMS) {
  const counts = [...new Set(results[name].map((run) => run.blockCount))].join(', ');
  const layers = [...new Set(results[name].map((run) => run.layers.map((layer) => layer.name).join(' | ')))];
  console.log(`  ${name.padEnd(12)} ${counts} blocks; ${results[name][0].layers.length} layers: ${layers.join(' / ')}`);
}
console.log('key to the changed preview on the screen (median over all keys; p90); in the page: key to the prompt written, to the frame after it painted:');
for (const { name } of PROGRAMS) {
  const runs = pooled(name, 'screenRuns');
  console.log(`  ${name.padEnd(12)} ${ms(median(runs))} (p90 ${ms(percentile(runs, 0.9))}); ${ms(median(pooled(name, 'keyToWriteRuns')))}, ${ms(median(pooled(name, 'paintRuns')))}`);
}
console.log('after the prompt is written: to the start of the next frame, and that frame until painted (medians):');
for (const { name } of PROGRAMS) {
  console.log(`  ${name.padEnd(12)} ${ms(median(pooled(name, 'waitForFrameRuns')))}, ${ms(median(pooled(name, 'frameRuns')))}`);
}
console.log('right-click on a block to its menu on the screen (median over all clicks; p90); in the page: press to the frame after the menu painted:');
for (const { name } of PROGRAMS) {
  const runs = pooled(name, 'menuScreenRuns');
  console.log(`  ${name.padEnd(12)} ${ms(median(runs))} (p90 ${ms(percentile(runs, 0.9))}); ${ms(median(pooled(name, 'menuPaintRuns')))}`);
}
console.log('key to screen, median of each round, the rounds in order:');
for (const { name } of PROGRAMS) {
  console.log(`  ${name.padEnd(12)} ${perRound(name, 'screenRuns').map((value) => value.toFixed(0)).join(' ')}`);
}
console.log('');
console.log('ratios, paired within each round (median over rounds; the rounds in order):');
const show = (ratios) => `${median(ratios).toFixed(2)} (${ratios.map((v) => v.toFixed(2)).join(' ')})`;
console.log(`  key to screen, ours / Blockly only:          ${show(pairedRatios('ours', 'screenRuns', 'blockly'))} (goal at most 1.1)`);
console.log(`  key to painted in the page, ours / Blockly only: ${show(pairedRatios('ours', 'paintRuns', 'blockly'))}`);
console.log(`  block menu to screen, ours / Blockly only:   ${show(pairedRatios('ours', 'menuScreenRuns', 'blockly'))}`);
console.log(`  block menu to screen, ours / Blockly only with its popups on the body: ${show(pairedRatios('ours', 'menuScreenRuns', 'blockly-body'))} (goal at most 1.3)`);
console.log(`  block menu painted in the page, ours / Blockly only with its popups on the body: ${show(pairedRatios('ours', 'menuPaintRuns', 'blockly-body'))}`);
for (const program of PROGRAMS.filter((candidate) => candidate.variant)) {
  console.log(`  key to screen, ${program.name} / ours: ${show(pairedRatios(program.name, 'screenRuns', 'ours'))}`);
  console.log(`  key to screen, ${program.name} / Blockly only: ${show(pairedRatios(program.name, 'screenRuns', 'blockly'))}`);
  console.log(`  block menu to screen, ${program.name} / ours: ${show(pairedRatios(program.name, 'menuScreenRuns', 'ours'))}`);
}
