// Measures what a user waits for in the desktop program (build/moskel-vav, WebKitGTK) between a key
// in a block's text field and the field's own changed text on the screen, and the changed prompt
// on the screen, and between a right-click on a block and its menu on the screen, beside the block editor alone in the same shell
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
// helper build/moskel-bench-screen-watch presses the key and polls the field editor's pixels and
// the top of the prompt area's pixels until each has changed; the caret does not blink (the
// toolkit's settings say so), so only the key changes the field. Over the keys, the web process's
// threads' time on a processor (/proc/PID/task/*/schedstat) gives its work per key, a figure that
// does not depend on what else the machine runs, and by thread name where it goes (the main thread,
// the painting workers, the compositor). Before the keys, `MENUS` real right-clicks on the first noun, each
// once the area beside its chain has stood still: the helper presses the button and polls that
// area, which only the block's menu covers, until it changes; Escape closes the menu again. The
// ratios against the anchors are taken within each round (paired), then their median.
//
//   bash bench/app_screen.sh [build/moskel-vav] [rounds] [keys per round] [menus per round]
//
// MOSKEL_BENCH_LOAD=cores (one per processor) or =<N> starts that many busy-looping processes for
// the whole run, a machine busy with other work as a user's often is; the figures say which load
// was used. MOSKEL_BENCH_VARIANT=<file.js>[,<file.js>...] and MOSKEL_BENCH_BEFORE=<another build
// of the program> add pages as in bench/app_preview.mjs, and MOSKEL_BENCH_CPUS=<list> runs every page
// on those processors alone (taskset's form). It prints as well the layers each page composites
// (from the inspector's layer tree), which is what the compositing threads draw on every frame.
//
// Run by hand; prints its figures and the machine's load average, which says how far to trust them.
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { startApp, waitInPage, windowOrigin, click, drag, groupProcesses } = require('../tests/desktop/app-driver.js');
const { loadHundredBlocks, median, percentile, pinned } = require('./preview-measure.js');
const { compositedLayers } = require('../tests/desktop/layer-tree.js');
const { startWatcher, toolkitSettingsFolder } = require('./screen-watcher.js');

const binary = process.argv[2] || 'build/moskel-vav';
const ROUNDS = Number(process.argv[3] || 9);
const KEYS = Number(process.argv[4] || 20);
const MENUS = Number(process.argv[5] || 10);
// After the keys one at a time, a burst of keys as a quick typist makes them, each `BURST_GAP_MS`
// after the one before, whatever the page is doing: "x" `BURST` times, then as many BackSpaces.
const BURST = 10;
const BURST_GAP_MS = 60;
const anchor = path.join(path.dirname(binary), 'moskel-bench-anchor');
const watcherBinary = path.join(path.dirname(binary), 'moskel-bench-screen-watch');
// How long the preview area must stand still before a key, and the limits of the waits.
const QUIET_MS = 150;
// After the keys, the page is left alone this long (MOSKEL_BENCH_IDLE_MS; 0 leaves it out): the web
// process's time on a processor meanwhile is what the page costs while nothing happens.
const IDLE_MS = Number(process.env.MOSKEL_BENCH_IDLE_MS || 30000);
// The media framework's threads of an audio context, which run for as long as the context runs.
const isAudioThread = (name) => /audio/i.test(name);
const SETTLE_LIMIT_MS = 20000;
const CHANGE_LIMIT_MS = 20000;
// Only the top of the prompt area is watched: the changed word is the prompt's first.
const WATCHED_HEIGHT = 96;
// The busy-looping processes the run starts: none, or as MOSKEL_BENCH_LOAD says.
const LOAD_SETTING = process.env.MOSKEL_BENCH_LOAD || '';
const LOAD_PROCESSES = LOAD_SETTING === 'cores' ? os.cpus().length : Number(LOAD_SETTING || 0);
if (!Number.isInteger(LOAD_PROCESSES) || LOAD_PROCESSES < 0) {
  throw new Error(`MOSKEL_BENCH_LOAD=${LOAD_SETTING}: give "cores" or a number of processes`);
}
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

// `count` processes that keep a processor busy each until `stopLoad`.
function startLoad(count) {
  return Array.from({ length: count }, () => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
}

function stopLoad(children) {
  for (const child of children) child.kill('SIGKILL');
}

// The web processes of a program (its process group): their pids.
function webProcesses(pgid) {
  return groupProcesses(pgid).filter(({ name }) => name.startsWith('WebKitWebProces')).map(({ pid }) => pid);
}

// The time on a processor so far, in ms, of every thread of the processes, each with its name ("(main)"
// for a process's main thread; threads numbered in one pool like "llvmpipe-3" share one name).
function processorTime(pids) {
  const tasks = new Map();
  for (const pid of pids) {
    let tids = [];
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const ns = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
        const name = Number(tid) === pid ? '(main)' : fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim().replace(/-\d+$/, '-*');
        tasks.set(`${pid}/${tid}`, { name, ms: ns / 1e6 });
      } catch {
        // ended meanwhile
      }
    }
  }
  return tasks;
}

// The time on a processor between two readings, of every thread, of the main threads, and by
// thread name: thread by thread, those made meanwhile from nothing, so that a thread that ended
// meanwhile takes none of the others' time away with it (its own time since the first reading is lost).
function timeBetween(before, after) {
  let all = 0;
  let main = 0;
  const byName = {};
  for (const [task, { name, ms }] of after) {
    const spent = ms - (before.has(task) ? before.get(task).ms : 0);
    all += spent;
    if (name === '(main)') main += spent;
    byName[name] = (byName[name] || 0) + spent;
  }
  return { all, main, byName };
}

// Arms the wait for the burst's final prompt: \`record.burst\` resolves once all \`keys\` keys have
// reached the page, the prompt area holds exactly \`expected\` and the pipeline has refreshed the AI
// buttons after that (the change's last step), with the moment the prompt area was written; null
// when that does not happen within the limit. Every prompt on the way starts with the same letters
// as the final one, and the BackSpace half ends on the very text it began with, so only the whole
// text after the last key tells the final prompt from the others.
const burstArm = (expected, keys) => `(() => {
  const pane = document.getElementById('promptPreview');
  const record = window.__screenBench;
  let keysSeen = 0;
  let writtenAt = 0;
  const counted = () => { keysSeen += 1; };
  document.addEventListener('keydown', counted, true);
  const seen = () => {
    if (!writtenAt && keysSeen >= ${keys} && pane.textContent === ${JSON.stringify(expected)}) writtenAt = performance.now();
  };
  const watch = new MutationObserver(seen);
  watch.observe(pane, { childList: true, characterData: true, subtree: true });
  record.burst = new Promise((resolve) => {
    const stop = (value) => {
      watch.disconnect();
      document.removeEventListener('keydown', counted, true);
      clearTimeout(timer);
      record.burstEnd = null;
      resolve(value);
    };
    const timer = setTimeout(() => stop(null), ${CHANGE_LIMIT_MS});
    record.burstEnd = () => {
      seen();
      if (writtenAt) stop({ writtenAt, lastKeyAt: record.keyAt, keysSeen });
    };
  });
  return true;
})()`;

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
// after that write began and when it was painted, and when the change's last panel was written;
// \`done\` settles once both of the last have happened, so that nothing polls the page meanwhile.
// An event's time stamp, which comes from the display server's clock, was seen ahead of the page's
// own clock on a loaded machine; it is never later than the moment its handler runs.
const INSTRUMENT = `(() => {
  const record = window.__screenBench = { keyAt: 0, writtenAt: 0, frameAt: 0, paintedAt: 0, finishedAt: 0 };
  record.finish = () => { if (record.paintedAt && record.finishedAt && record.resolve) record.resolve(); };
  document.addEventListener('keydown', (event) => { record.keyAt = Math.min(event.timeStamp, performance.now()); }, true);
  const pane = document.getElementById('promptPreview');
  new MutationObserver(() => {
    if (record.writtenAt) return;
    record.writtenAt = performance.now();
    requestAnimationFrame(() => {
      record.frameAt = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { record.paintedAt = performance.now(); record.finish(); };
      channel.port2.postMessage(null);
    });
  }).observe(pane, { childList: true, characterData: true, subtree: true });
  const manager = window.aiSendManager || (window.aiSendManager = {});
  const real = manager.updateSendButton;
  manager.updateSendButton = function (...args) {
    if (real) real.apply(this, args);
    record.finishedAt = performance.now();
    record.finish();
    if (record.burstEnd) record.burstEnd();
  };
  return true;
})()`;
// A point inside the first block of the second chain (in view beside the first), away from its
// text field, where a drag takes hold of the chain; and the block's id.
const SECOND_CHAIN = `(() => {
  const block = workspace.getTopBlocks(true)[1];
  const box = block.pathObject.svgPath.getBoundingClientRect();
  return { id: block.id, x: Math.round(box.right - 6), y: Math.round(box.top + 6) };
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
  document.addEventListener('pointerdown', (event) => { if (event.button === 2) record.pressAt = Math.min(event.timeStamp, performance.now()); }, true);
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

const ARM = `(() => {
  const record = Object.assign(window.__screenBench, { keyAt: 0, writtenAt: 0, frameAt: 0, paintedAt: 0, finishedAt: 0 });
  record.done = new Promise((resolve) => { record.resolve = resolve; });
  return true;
})()`;
const RECORDED = `Promise.race([window.__screenBench.done.then(() => {
  const { keyAt, writtenAt, frameAt, paintedAt, finishedAt } = window.__screenBench;
  return { keyAt, writtenAt, frameAt, paintedAt, finishedAt };
}), new Promise((resolve) => setTimeout(resolve, ${CHANGE_LIMIT_MS}, null))])`;
const EDITOR_OPEN = `(() => {
  const input = document.activeElement;
  if (!input || !input.classList.contains('blocklyHtmlInput')) return null;
  const box = input.getBoundingClientRect();
  return { value: input.value, caret: input.selectionStart, box: { x: box.x, y: box.y, width: box.width, height: box.height } };
})()`;

// The first noun's text now and the start of the prompt area's text.
const SHOWN = `(() => ({ text: workspace.getTopBlocks(true)[0].getFieldValue('TEXT'),
  prompt: document.getElementById('promptPreview').textContent.slice(0, 40) }))()`;

async function measureOne(program, watcher) {
  const env = { XDG_CACHE_HOME: program.cache, XDG_CONFIG_DIRS: settingsFolder };
  const { binary: command, args } = pinned(program.binary, program.args);
  const app = await startApp(command, { args, env });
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
    const atEnd = await waitInPage(page, 'the caret at the end', `(() => { const e = ${EDITOR_OPEN}; return e && e.caret === e.value.length && e; })()`);
    // The field editor as it stands with the caret at the end: the letters come and go inside it.
    const fieldArea = [Math.round(origin.x + atEnd.box.x), Math.round(origin.y + atEnd.box.y),
      Math.max(1, Math.round(atEnd.box.width)), Math.max(1, Math.round(atEnd.box.height))];
    // A blinking caret would change the field by itself: the field must stand still for longer
    // than a blink.
    const BLINK_FREE_MS = 1500;
    if (await watcher.ask(`settle ${fieldArea.join(' ')} ${BLINK_FREE_MS} ${SETTLE_LIMIT_MS}`) !== 'settled') {
      throw new Error(`${program.name}: the field editor changes by itself (a blinking caret?)`);
    }
    await page.evaluate(INSTRUMENT);
    const layers = await compositedLayers(page);
    const webPids = webProcesses(app.child.pid);
    if (webPids.length === 0) throw new Error(`${program.name}: no web process found`);

    const screenRuns = [];
    const fieldRuns = [];
    const paintRuns = [];
    const keyToWriteRuns = [];
    const waitForFrameRuns = [];
    const frameRuns = [];
    // From each key to the end of its last panel's write, summed over the keys.
    let processorTotal = 0;
    let mainThreadTotal = 0;
    const threadTotals = {};
    for (let i = 0; i < KEYS; i += 1) {
      const adding = i % 2 === 0;
      const expected = adding ? `${opened.value}x` : opened.value;
      await page.evaluate(ARM);
      const settled = await watcher.ask(`settle ${area.join(' ')} ${QUIET_MS} ${SETTLE_LIMIT_MS}`);
      if (settled !== 'settled') throw new Error(`${program.name}, key ${i}: the preview area did not stand still`);
      const timeBefore = processorTime(webPids);
      const answer = await watcher.ask(`key ${adding ? 'x' : 'BackSpace'} ${area.join(' ')} ${CHANGE_LIMIT_MS} ${fieldArea.join(' ')}`);
      if (!answer.startsWith('changed ')) throw new Error(`${program.name}, key ${i}: ${answer}`);
      const [previewMicros, fieldMicros] = answer.slice('changed '.length).split(' ').map(Number);
      const record = await page.evaluate(RECORDED);
      if (!record) throw new Error(`${program.name}, key ${i}: the change was not recorded`);
      const spent = timeBetween(timeBefore, processorTime(webPids));
      processorTotal += spent.all;
      mainThreadTotal += spent.main;
      for (const [name, time] of Object.entries(spent.byName)) {
        threadTotals[name] = (threadTotals[name] || 0) + time;
      }
      const shown = await page.evaluate(SHOWN);
      if (shown.text !== expected || !shown.prompt.startsWith(expected)) {
        throw new Error(`${program.name}, key ${i}: field ${JSON.stringify(shown.text)}, prompt ${JSON.stringify(shown.prompt)}, expected ${JSON.stringify(expected)}`);
      }
      screenRuns.push(previewMicros / 1000);
      fieldRuns.push(fieldMicros / 1000);
      paintRuns.push(record.paintedAt - record.keyAt);
      keyToWriteRuns.push(record.writtenAt - record.keyAt);
      waitForFrameRuns.push(record.frameAt - record.writtenAt);
      frameRuns.push(record.paintedAt - record.frameAt);
    }
    const processorPerKey = [processorTotal / KEYS];
    const mainThreadPerKey = [mainThreadTotal / KEYS];
    const threadsPerKey = Object.fromEntries(Object.entries(threadTotals).map(([name, time]) => [name, time / KEYS]));

    // The burst: the web process's time per key over it, and from its last key to the prompt of
    // the final text written.
    const burstProcessor = [];
    const burstLastKeyToWrite = [];
    // The prompt as it stands, the field holding its text of the start; the noun's text begins it.
    const standing = await page.evaluate(`document.getElementById('promptPreview').textContent`);
    if (!standing.startsWith(opened.value)) throw new Error(`${program.name}: the prompt ${JSON.stringify(standing.slice(0, 40))} does not begin with the noun's text`);
    const added = `${opened.value}${'x'.repeat(BURST)}${standing.slice(opened.value.length)}`;
    for (const [keysym, expected] of [['x', added], ['BackSpace', standing]]) {
      const before = processorTime(webPids);
      await page.evaluate(burstArm(expected, BURST));
      for (let i = 0; i < BURST; i += 1) {
        if (i > 0) await new Promise((resolve) => setTimeout(resolve, BURST_GAP_MS));
        const pressed = await watcher.ask(`key ${keysym} ${fieldArea.join(' ')} 1`);
        if (pressed.startsWith('error')) throw new Error(`${program.name}, burst: ${pressed}`);
      }
      const end = await page.evaluate('window.__screenBench.burst');
      if (!end) throw new Error(`${program.name}: the burst's last text ${JSON.stringify(expected.slice(0, 40))} was not shown`);
      if (end.keysSeen !== BURST) throw new Error(`${program.name}: the page saw ${end.keysSeen} keys of the burst's ${BURST}`);
      burstProcessor.push(timeBetween(before, processorTime(webPids)).all / BURST);
      burstLastKeyToWrite.push(end.writtenAt - end.lastKeyAt);
    }
    // Nothing happening: the user last moves a block (a real drag, which closes the field's editor
    // and plays the editor's drop sound where it has sounds), and once the prompt area has stood
    // still the page is left alone.
    const idle = { idleProcessor: [], idleAudio: [], idleThreads: {} };
    if (IDLE_MS > 0) {
      const from = await page.evaluate(SECOND_CHAIN);
      const startY = await page.evaluate(`workspace.getBlockById(${JSON.stringify(from.id)}).getRelativeToSurfaceXY().y`);
      drag(origin, from, { x: from.x + 40, y: from.y + 40 });
      await waitInPage(page, 'the chain moved', `workspace.getBlockById(${JSON.stringify(from.id)}).getRelativeToSurfaceXY().y !== ${startY}`);
      if (await watcher.ask(`settle ${area.join(' ')} ${QUIET_MS} ${SETTLE_LIMIT_MS}`) !== 'settled') {
        throw new Error(`${program.name}: the preview area did not stand still before the idle time`);
      }
      const before = processorTime(webPids);
      await new Promise((resolve) => setTimeout(resolve, IDLE_MS));
      const spent = timeBetween(before, processorTime(webPids));
      idle.idleProcessor.push(spent.all);
      idle.idleThreads = spent.byName;
      idle.idleAudio.push(Object.entries(spent.byName).filter(([name]) => isAudioThread(name))
        .reduce((sum, [, time]) => sum + time, 0));
    }
    return { blockCount, layers, webProcesses: webPids.length, screenRuns, fieldRuns, paintRuns, keyToWriteRuns,
      waitForFrameRuns, frameRuns, processorPerKey, mainThreadPerKey, threadsPerKey, burstProcessor, burstLastKeyToWrite,
      ...idle, ...menus };
  } finally {
    await app.stop();
  }
}

// Starts a page once, unmeasured, so that its cache folder holds what a start leaves there.
async function warmUp(program) {
  const { binary: command, args } = pinned(program.binary, program.args);
  const app = await startApp(command, { args, env: { XDG_CACHE_HOME: program.cache, XDG_CONFIG_DIRS: settingsFolder } });
  try {
    await waitInPage(app.page, 'the start-up', START_UP_DONE, START_UP_LIMIT_MS);
  } finally {
    await app.stop();
  }
}

const cacheRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-bench-cache-'));
const settingsFolder = toolkitSettingsFolder(cacheRoot);
PROGRAMS.forEach((program, i) => {
  program.cache = path.join(cacheRoot, String(i));
  fs.mkdirSync(program.cache, { mode: 0o700 });
});

const watcher = startWatcher(watcherBinary);
const load = startLoad(LOAD_PROCESSES);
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
  stopLoad(load);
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

const loadText = LOAD_PROCESSES > 0 ? `${LOAD_PROCESSES} busy-looping processes started by the bench (MOSKEL_BENCH_LOAD=${LOAD_SETTING})`
  : 'none started by the bench (the machine as it is)';
console.log(`machine: ${os.cpus().length} cores, load average ${loadAtStart.map((v) => v.toFixed(1)).join(' ')} at start, ${loadAtEnd.map((v) => v.toFixed(1)).join(' ')} at end`);
console.log(`load: ${loadText}`);
console.log(`load average (1 min) after each round: ${roundLoads.map((v) => v.toFixed(1)).join(' ')}`);
console.log(`${ROUNDS} rounds; in each a fresh process of each page with 100 blocks, ${MENUS} real right-clicks on a block, then ${KEYS} real keys in a block's text field`);
console.log('');
console.log('blocks in the workspace, web processes, and the layers composited, in each run:');
for (const { name } of PROGRAMS) {
  const counts = [...new Set(results[name].map((run) => run.blockCount))].join(', ');
  const processes = [...new Set(results[name].map((run) => run.webProcesses))].join(', ');
  const layers = [...new Set(results[name].map((run) => run.layers.map((layer) => layer.name).join(' | ')))];
  console.log(`  ${name.padEnd(12)} ${counts} blocks; ${processes} web process(es); ${results[name][0].layers.length} layers: ${layers.join(' / ')}`);
}
console.log('key to the field\'s own changed text on the screen (median over all keys; p90):');
for (const { name } of PROGRAMS) {
  const runs = pooled(name, 'fieldRuns');
  console.log(`  ${name.padEnd(12)} ${ms(median(runs))} (p90 ${ms(percentile(runs, 0.9))})`);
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
console.log('the web process\'s time on a processor per key, all its threads and its main thread (median over rounds):');
for (const { name } of PROGRAMS) {
  console.log(`  ${name.padEnd(12)} ${ms(median(perRound(name, 'processorPerKey')))}, ${ms(median(perRound(name, 'mainThreadPerKey')))}`);
}
console.log('the same by thread name, the names that take at least 0.1 ms per key on some page (median over rounds):');
const threadNames = [...new Set(PROGRAMS.flatMap(({ name }) => results[name].flatMap((run) => Object.keys(run.threadsPerKey))))];
const threadMedian = (name, thread) => median(results[name].map((run) => run.threadsPerKey[thread] || 0));
for (const thread of threadNames.filter((thread) => PROGRAMS.some(({ name }) => threadMedian(name, thread) >= 0.1))) {
  console.log(`  ${thread.padEnd(18)} ${PROGRAMS.map(({ name }) => `${name} ${ms(threadMedian(name, thread))}`).join(', ')}`);
}
console.log(`a burst of ${BURST} keys ${BURST_GAP_MS} ms apart (added, then taken away): the web process's time per key, and the last key to the final prompt written (medians):`);
for (const { name } of PROGRAMS) {
  console.log(`  ${name.padEnd(12)} ${ms(median(pooled(name, 'burstProcessor')))}, ${ms(median(pooled(name, 'burstLastKeyToWrite')))}`);
}
if (IDLE_MS > 0) {
  console.log(`${IDLE_MS / 1000} s of nothing happening after the keys: the web process's time on a processor, and its audio threads' part (median over rounds):`);
  for (const { name } of PROGRAMS) {
    console.log(`  ${name.padEnd(12)} ${ms(median(pooled(name, 'idleProcessor')))}, ${ms(median(pooled(name, 'idleAudio')))}`);
  }
  console.log('the same by thread name, the names that take at least 1 ms on some page (median over rounds):');
  const idleNames = [...new Set(PROGRAMS.flatMap(({ name }) => results[name].flatMap((run) => Object.keys(run.idleThreads))))];
  const idleMedian = (name, thread) => median(results[name].map((run) => run.idleThreads[thread] || 0));
  for (const thread of idleNames.filter((thread) => PROGRAMS.some(({ name }) => idleMedian(name, thread) >= 1))) {
    console.log(`  ${thread.padEnd(18)} ${PROGRAMS.map(({ name }) => `${name} ${ms(idleMedian(name, thread))}`).join(', ')}`);
  }
}
console.log('right-click on a block to its menu on the screen (median over all clicks; p90); in the page: press to the frame after the menu painted:');
for (const { name } of PROGRAMS) {
  const runs = pooled(name, 'menuScreenRuns');
  console.log(`  ${name.padEnd(12)} ${ms(median(runs))} (p90 ${ms(percentile(runs, 0.9))}); ${ms(median(pooled(name, 'menuPaintRuns')))}`);
}
console.log('key to the field on screen, and to the preview on screen, median of each round, the rounds in order:');
for (const { name } of PROGRAMS) {
  console.log(`  ${name.padEnd(12)} ${perRound(name, 'fieldRuns').map((value) => value.toFixed(0)).join(' ')}; ${perRound(name, 'screenRuns').map((value) => value.toFixed(0)).join(' ')}`);
}
console.log('');
console.log('ratios, paired within each round (median over rounds; the rounds in order):');
const show = (ratios) => `${median(ratios).toFixed(2)} (${ratios.map((v) => v.toFixed(2)).join(' ')})`;
console.log(`  key to the field on screen, ours / Blockly only:   ${show(pairedRatios('ours', 'fieldRuns', 'blockly'))} (goal at most 1.1)`);
console.log(`  key to the field on screen, ours / Blockly only with its popups on the body: ${show(pairedRatios('ours', 'fieldRuns', 'blockly-body'))}`);
console.log(`  key to the preview on screen, ours / Blockly only: ${show(pairedRatios('ours', 'screenRuns', 'blockly'))} (goal at most 1.2)`);
console.log(`  web process time per key, ours / Blockly only:     ${show(pairedRatios('ours', 'processorPerKey', 'blockly'))} (goal at most 1.3)`);
console.log(`  web process time per key in a burst, ours / Blockly only: ${show(pairedRatios('ours', 'burstProcessor', 'blockly'))}`);
if (IDLE_MS > 0) console.log(`  web process time while nothing happens, ours / Blockly only: ${show(pairedRatios('ours', 'idleProcessor', 'blockly'))} (goal at most 1.1)`);
console.log(`  key to painted in the page, ours / Blockly only: ${show(pairedRatios('ours', 'paintRuns', 'blockly'))}`);
console.log(`  block menu to screen, ours / Blockly only:   ${show(pairedRatios('ours', 'menuScreenRuns', 'blockly'))}`);
console.log(`  block menu to screen, ours / Blockly only with its popups on the body: ${show(pairedRatios('ours', 'menuScreenRuns', 'blockly-body'))} (goal at most 1.3)`);
console.log(`  block menu painted in the page, ours / Blockly only with its popups on the body: ${show(pairedRatios('ours', 'menuPaintRuns', 'blockly-body'))}`);
for (const program of PROGRAMS.filter((candidate) => candidate.variant)) {
  for (const [what, key] of [['key to the field on screen', 'fieldRuns'], ['key to the preview on screen', 'screenRuns'],
    ['web process time per key', 'processorPerKey'], ['web process time per key in a burst', 'burstProcessor']]) {
    console.log(`  ${what}, ${program.name} / ours: ${show(pairedRatios(program.name, key, 'ours'))}; / Blockly only: ${show(pairedRatios(program.name, key, 'blockly'))}`);
  }
  console.log(`  block menu to screen, ${program.name} / ours: ${show(pairedRatios(program.name, 'menuScreenRuns', 'ours'))}`);
}
