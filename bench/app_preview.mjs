// Measures the desktop program itself (build/moskel-vav, WebKitGTK) under a virtual display beside
// two anchors in the same shell (build/moskel-bench-anchor): the block editor alone ("Blockly
// only": 100 blocks, one bridge call per change) and a bare page (one SVG text, one bridge call,
// three panels). Each round starts a fresh process of each in turn, in an order that rotates from
// round to round, and measures on it:
//   - the cold start: exec to the navigation start, to DOMContentLoaded, and to the page's "Start-up complete",
//     and the page's own part of it, from its navigation start (what comes before, the process and
//     the web process starting, is alike for every page);
//   - for the pages with the block editor, in a start of its own, the start as the user sees it on
//     the screen: exec to the workspace painted with its toolbox, and to the first key typed into a
//     block changing the preview (an anchor: its field) on the screen (see screenStart below);
//   - with 100 blocks in the workspace, `CHANGES` edits, each from a random point of a frame to the
//     frame after the last panel write painted, with its parts.
// The ratios against the anchors are taken within each round (paired), then their median.
//
// A user's start after the first finds the caches of the first (the shaders of the software GL
// compositor, the media framework's plug-in registry), and building them costs several hundred
// milliseconds. So each page keeps one cache folder over the run, filled by one start that is not
// measured; MOSKEL_BENCH_FIRST_START=1 gives every start empty caches instead, as on the very first
// start on a machine. Everything else (data, settings, storage) is new for every start.
//
//   bash bench/app_preview.sh [build/moskel-vav] [rounds] [changes per round]
//
// With 0 changes per round only the start-up is measured.
//
// With MOSKEL_BENCH_VARIANT=<file.js>[,<file.js>...], each file adds a page: the program with that
// script run in its page once it has started (a stand-in for one of its functions, say), so that the
// share of one piece is measured against the unchanged page in the same run. With
// MOSKEL_BENCH_BEFORE=<another build of the program>, that build takes part as "before". With
// MOSKEL_BENCH_CPUS=<list> (taskset's form) every page runs on those processors alone.
//
// Run by hand; prints its figures and the machine's load average, which says how far to trust them.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { startApp, waitInPage, windowOrigin, click } = require('../tests/desktop/app-driver.js');
const { startWatcher, toolkitSettingsFolder } = require('./screen-watcher.js');
const { loadHundredBlocks, measureChanges, median, percentile, pinned } = require('./preview-measure.js');

const binary = process.argv[2] || 'build/moskel-vav';
const ROUNDS = Number(process.argv[3] || 9);
const CHANGES = Number(process.argv[4] || 20);
const anchor = path.join(path.dirname(binary), 'moskel-bench-anchor');
const watcherBinary = path.join(path.dirname(binary), 'moskel-bench-screen-watch');

const PROGRAMS = [
  { name: 'ours', binary, args: [], blocks: true },
  { name: 'blockly', binary: anchor, args: ['blockly'], blocks: true, anchor: true },
  { name: 'bare', binary: anchor, args: ['bare'], blocks: false, anchor: true },
];
if (process.env.MOSKEL_BENCH_BEFORE) {
  PROGRAMS.push({ name: 'before', binary: process.env.MOSKEL_BENCH_BEFORE, args: [], blocks: true, variant: true });
}
for (const file of (process.env.MOSKEL_BENCH_VARIANT || '').split(',').filter(Boolean)) {
  PROGRAMS.push({ name: path.basename(file, '.js'), binary, args: [], blocks: true, variant: true,
    script: fs.readFileSync(file, 'utf8') });
}

// True once the page's scripts have run as far as the measurement needs.
const START_UP_DONE = `typeof workspace !== 'undefined' && workspace !== null && typeof invoke === 'function'`;

// Epoch milliseconds of the page's own DOMContentLoaded.
const CONTENT_LOADED = `(() => {
  const entry = performance.getEntriesByType('navigation')[0];
  return entry && entry.domContentLoadedEventStart > 0 ? performance.timeOrigin + entry.domContentLoadedEventStart : 0;
})()`;

// The page's own milestones, in milliseconds from its navigation start: the document received, the
// body parsed with its scripts run, the "Start-up complete" an anchor marks (null for ours, which
// only logs it), and every mark the page made (a build with marks added shows where its start-up
// spends its time).
const PAGE_TIMING = `(() => {
  const entry = performance.getEntriesByType('navigation')[0];
  const mark = performance.getEntriesByName('Start-up complete')[0];
  return { received: entry.responseEnd, interactive: entry.domInteractive, marked: mark ? mark.startTime : null,
    marks: performance.getEntriesByType('mark').map((each) => [each.name, each.startTime]) };
})()`;

// Resolves with the epoch milliseconds of the "Start-up complete" console line, by the time stamp
// the inspector gives the message (its arrival when it has none); `lines` gathers every console
// line before it with its time, which shows where the start-up spends its time.
function startUpComplete(page, lines) {
  return new Promise((resolve) => {
    const original = page.receive.bind(page);
    page.receive = (message) => {
      if (message.method === 'Console.messageAdded') {
        const stamp = message.params.message.timestamp;
        const at = typeof stamp === 'number' ? stamp * 1000 : Date.now();
        const text = String(message.params.message.text);
        lines.push([text, at]);
        if (text.startsWith('Start-up complete')) resolve(at);
      }
      original(message);
    };
  });
}

// The start-up's console lines in order, each with the time since the one before it.
function stepTimes(lines, loadedAt) {
  let before = loadedAt;
  return lines.map(([text, at]) => {
    const step = [text.slice(0, 48), at - before];
    before = at;
    return step;
  });
}

// The start-up as the user sees it, on the screen (read by build/moskel-bench-screen-watch), for the
// pages with the block editor: from the exec to the workspace painted with its toolbox, as it
// stands once the page has come to rest; and to the first key typed into a block changing the
// preview on the screen (an anchor: its field), the block placed and its field opened with a real
// click as soon as the workspace is seen. A start of each page that is not measured takes the
// pictures of both ends at rest; a measured start waits for exactly those pictures, so that a page
// that paints in steps, or writes its preview more than once, is timed at its final look.
const POINTER_REST = [1919, 1079];  // below the window, the same for every picture
const SCREEN_LIMIT_MS = 60000;
const SCREEN_QUIET_MS = 300;
// Only the top of the prompt area is watched: the typed word is the prompt's first.
const WATCHED_HEIGHT = 96;
// The workspace's left part, with the toolbox, over its whole height: its picture is read every
// few milliseconds from the exec on, and a smaller area takes less of the X server's time from the
// page it watches.
const WORKSPACE_AREA = `(() => {
  const box = document.getElementById('blocklyDiv').getBoundingClientRect();
  return { x: box.x, y: box.y, width: Math.min(box.width, 480), height: box.height };
})()`;
// The user's first block, a noun near the top left of the view; answers the middle of its text field.
const FIRST_BLOCK = `new Promise((resolve) => {
  const metrics = workspace.getMetrics();
  const block = Blockly.serialization.blocks.append({ type: 'moskel_noun', fields: { TEXT: 'n' },
    x: metrics.viewLeft / workspace.scale + 80, y: metrics.viewTop / workspace.scale + 60 }, workspace);
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const field = block.getField('TEXT').getSvgRoot().getBoundingClientRect();
    resolve({ x: Math.round(field.x + field.width / 2), y: Math.round(field.y + field.height / 2) });
  }));
})`;
// Where the first key shows: ours, the top of the prompt area; an anchor, its open field editor.
const keyAreaOf = (program) => `(() => {
  const input = document.activeElement;
  if (!input || !input.classList.contains('blocklyHtmlInput')) return null;
  const pane = ${program.anchor ? 'null' : "document.getElementById('promptPreview')"};
  const box = (pane || input).getBoundingClientRect();
  return { x: box.x, y: box.y, width: box.width, height: pane ? Math.min(box.height, ${WATCHED_HEIGHT}) : box.height };
})()`;

// Resolves once a field's editor has the focus.
const EDITOR_FOCUSED = `new Promise((resolve) => {
  const isEditor = (element) => element && element.classList && element.classList.contains('blocklyHtmlInput');
  if (isEditor(document.activeElement)) return resolve(true);
  const seen = (event) => {
    if (!isEditor(event.target)) return;
    document.removeEventListener('focusin', seen, true);
    resolve(true);
  };
  document.addEventListener('focusin', seen, true);
})`;

const onScreen = (origin, box) => [Math.round(origin.x + box.x), Math.round(origin.y + box.y),
  Math.max(1, Math.round(box.width)), Math.max(1, Math.round(box.height))].join(' ');

function screenStart(program, { reference }) {
  const { binary: command, args } = pinned(program.binary, program.args);
  const env = { XDG_CONFIG_DIRS: settingsFolder, ...(program.cache ? { XDG_CACHE_HOME: program.cache } : {}) };
  const name = program.name;
  return (async () => {
    if (await watcher.ask(`move ${POINTER_REST.join(' ')}`) !== 'moved') throw new Error('the pointer did not move');
    // Asked before the exec: the helper polls from then on.
    const painted = reference ? null : watcher.ask(`match ${name}-workspace ${SCREEN_LIMIT_MS}`);
    const app = await startApp(command, { args, env });
    // The steady clock that the helper's answers use, in this process's milliseconds.
    const steadyOffset = Number(process.hrtime.bigint()) / 1e6 - performance.now();
    const fromExec = (micros) => micros / 1000 - steadyOffset - app.started;
    try {
      const { page } = app;
      let paintedAt = NaN;
      if (reference) {
        await waitInPage(page, 'the start-up', START_UP_DONE);
      } else {
        const answer = await painted;
        if (!answer.startsWith('matched ')) throw new Error(`${name}: the workspace never showed its picture (${answer})`);
        paintedAt = fromExec(Number(answer.split(' ')[1]));
      }
      if (reference) {
        const origin = windowOrigin(app.child.pid);
        const workspaceArea = onScreen(origin, await page.evaluate(WORKSPACE_AREA));
        if (await watcher.ask(`settle ${workspaceArea} ${SCREEN_QUIET_MS} ${SCREEN_LIMIT_MS}`) !== 'settled') throw new Error(`${name}: the workspace did not come to rest`);
        if (await watcher.ask(`snap ${name}-workspace ${workspaceArea}`) !== 'snapped') throw new Error(`${name}: no picture of the workspace`);
        const field = await page.evaluate(FIRST_BLOCK);
        click(origin, field);
        const keyArea = onScreen(origin, await waitInPage(page, 'the field editor', keyAreaOf(program)));
        if (await watcher.ask(`settle ${keyArea} ${SCREEN_QUIET_MS} ${SCREEN_LIMIT_MS}`) !== 'settled') throw new Error(`${name}: the key's area did not stand still`);
        const changed = await watcher.ask(`key x ${keyArea} ${SCREEN_LIMIT_MS}`);
        if (!changed.startsWith('changed ')) throw new Error(`${name}: the first key changed nothing (${changed})`);
        if (await watcher.ask(`settle ${keyArea} ${SCREEN_QUIET_MS} ${SCREEN_LIMIT_MS}`) !== 'settled') throw new Error(`${name}: the key's area did not come to rest`);
        if (await watcher.ask(`snap ${name}-key ${keyArea}`) !== 'snapped') throw new Error(`${name}: no picture of the key's area`);
        program.screen = { origin, workspaceArea, field, keyArea };
        return null;
      }
      // The user's first block, clicked, and typed into as soon as its field's editor has the focus
      // (a key that came before would go elsewhere). Where everything lies is checked afterwards, so
      // that the checks do not delay the key.
      const field = await page.evaluate(FIRST_BLOCK);
      const { origin } = program.screen;
      const focused = page.evaluate(EDITOR_FOCUSED);
      click(origin, field);
      await focused;
      const answer = await watcher.ask(`keymatch x ${name}-key ${SCREEN_LIMIT_MS}`);
      if (!answer.startsWith('matched ')) throw new Error(`${name}: the first key never showed its picture (${answer})`);
      const [pressed, micros] = answer.split(' ').slice(1).map(Number);
      const place = ({ x, y }) => ({ x, y });
      const seen = { origin: place(windowOrigin(app.child.pid)), field };
      const expected = { origin: place(program.screen.origin), field: program.screen.field };
      if (JSON.stringify(seen) !== JSON.stringify(expected)) {
        throw new Error(`${name}: the window and the block lie at ${JSON.stringify(seen)}, in the pictures at ${JSON.stringify(expected)}`);
      }
      return { painted: paintedAt, firstKey: fromExec(pressed + micros), paintedToPress: fromExec(pressed) - paintedAt,
        pressToShown: micros / 1000 };
    } finally {
      await app.stop();
    }
  })();
}

// Starts the page once, unmeasured, so that its cache folder holds what a start leaves there.
async function warmUp(program) {
  const { binary: command, args } = pinned(program.binary, program.args);
  const app = await startApp(command, { args, env: { XDG_CACHE_HOME: program.cache } });
  try {
    await waitInPage(app.page, 'the start-up', START_UP_DONE);
  } finally {
    await app.stop();
  }
}

async function measureOne(program) {
  const env = program.cache ? { XDG_CACHE_HOME: program.cache } : {};
  const { binary: command, args } = pinned(program.binary, program.args);
  const app = await startApp(command, { args, env });
  try {
    const { page } = app;
    const execAt = performance.timeOrigin + app.started;
    const lines = [];
    const complete = startUpComplete(page, lines);
    await page.send('Console.enable');
    // The inspector attaches a moment after the navigation began, and it is told only of console
    // lines from then on. The program's start-up ends long after that; an anchor's ends with its
    // last script, which may have run before: the page is then not waited for, and its figure
    // comes from the mark the anchor keeps.
    const seenAt = program.anchor ? await Promise.race([complete, waitInPage(page, 'the start-up', START_UP_DONE).then(() => NaN)])
      : await complete;
    // An inspector that keeps the console would make every logged line of the page cost more.
    await page.send('Console.disable');
    const loadedAt = await waitInPage(page, 'DOMContentLoaded', CONTENT_LOADED);
    const navigatedAt = await page.evaluate('performance.timeOrigin');
    await waitInPage(page, 'the start-up', START_UP_DONE);
    const timing = await page.evaluate(PAGE_TIMING);
    // An anchor's own mark, where the inspector came too late for its line.
    const completeAt = timing.marked !== null ? navigatedAt + timing.marked : seenAt;
    const startUp = { navigated: navigatedAt - execAt, loaded: loadedAt - execAt, complete: completeAt - execAt,
      received: timing.received, interactive: timing.interactive, ownPart: completeAt - navigatedAt,
      marks: timing.marks, steps: stepTimes(lines, loadedAt) };
    if (CHANGES === 0) return startUp;
    if (program.script) await page.evaluate(`(() => { ${program.script}\n})()`);
    if (program.blocks) await page.evaluate(`(${loadHundredBlocks})()`);
    const figures = await page.evaluate(`(${measureChanges})(${CHANGES})`);
    // The pages are compared on the same work only while each holds all the blocks.
    if (program.blocks && figures.blockCount !== 100) {
      throw new Error(`${program.name}: ${figures.blockCount} blocks in the workspace instead of 100`);
    }
    return { ...startUp, ...figures };
  } finally {
    await app.stop();
  }
}

const firstStart = process.env.MOSKEL_BENCH_FIRST_START === '1';
const cacheRoot = firstStart ? null : fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-bench-cache-'));
PROGRAMS.forEach((program, i) => {
  if (!cacheRoot) return;
  program.cache = path.join(cacheRoot, String(i));
  fs.mkdirSync(program.cache, { mode: 0o700 });
});

const settingsRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-bench-settings-'));
const settingsFolder = toolkitSettingsFolder(settingsRoot);
const watcher = startWatcher(watcherBinary);
const loadAtStart = os.loadavg();
const results = Object.fromEntries(PROGRAMS.map((program) => [program.name, []]));
const roundLoads = [];
if (cacheRoot) {
  for (const program of PROGRAMS) await warmUp(program);
}
for (const program of PROGRAMS.filter((candidate) => candidate.blocks)) await screenStart(program, { reference: true });
for (let round = 0; round < ROUNDS; round += 1) {
  for (let k = 0; k < PROGRAMS.length; k += 1) {
    const program = PROGRAMS[(round + k) % PROGRAMS.length];
    const run = await measureOne(program);
    if (program.blocks) Object.assign(run, await screenStart(program, { reference: false }));
    results[program.name].push(run);
  }
  roundLoads.push(os.loadavg()[0]);
  console.error(`round ${round + 1} of ${ROUNDS} done (load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')})`);
}
watcher.stop();
const loadAtEnd = os.loadavg();
if (cacheRoot) fs.rmSync(cacheRoot, { recursive: true, force: true });
fs.rmSync(settingsRoot, { recursive: true, force: true });

const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(1)} ms` : 'not seen');
const pooled = (name, key) => results[name].flatMap((run) => run[key]);
const perRound = (name, key, reduce = median) => results[name].map((run) => (Array.isArray(run[key]) ? reduce(run[key]) : run[key]));
// The median over the rounds of the ratio within each round.
const pairedRatio = (name, key, anchorName, anchorKey = key) => {
  const ours = perRound(name, key);
  const theirs = perRound(anchorName, anchorKey);
  return median(ours.map((value, i) => value / theirs[i]));
};

const changesMeasured = CHANGES > 0;
const ratioRange = (ratios) => `${median(ratios).toFixed(2)} (rounds ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`;
const pairedRange = (name, key, anchorName, anchorKey = key) => {
  const theirs = perRound(anchorName, anchorKey);
  return ratioRange(perRound(name, key).map((value, i) => value / theirs[i]));
};

console.log(`machine: ${os.cpus().length} cores, load average ${loadAtStart.map((v) => v.toFixed(1)).join(' ')} at start, ${loadAtEnd.map((v) => v.toFixed(1)).join(' ')} at end`);
console.log(`load average (1 min) after each round: ${roundLoads.map((v) => v.toFixed(1)).join(' ')}`);
console.log(`${ROUNDS} rounds; in each a fresh process of each page, ${changesMeasured ? `${CHANGES} changes with 100 blocks (the bare page: one text)` : 'the start-up alone'}; ${firstStart ? 'empty caches at every start' : 'caches kept from an earlier start'}`);
console.log('');
if (changesMeasured) {
  console.log('change to the three panels on screen (median over all changes; p90):');
  for (const { name } of PROGRAMS) {
    const runs = pooled(name, 'pageRuns');
    console.log(`  ${name.padEnd(10)} ${ms(median(runs))} (p90 ${ms(percentile(runs, 0.9))}); delivery ${ms(median(pooled(name, 'deliveryRuns')))}, handler to shown ${ms(median(pooled(name, 'pipelineRuns')))}, to the frame painted ${ms(median(pooled(name, 'paintRuns')))}; frame ${ms(median(perRound(name, 'frameLength')))}`);
  }
}
const screened = PROGRAMS.filter((program) => program.blocks);
console.log('cold start on the screen (median over rounds): exec to the workspace painted with its toolbox; to the first key\'s change on the screen (ours: the preview; an anchor: its field); of that, the workspace seen to the key pressed, and the key to its change');
for (const { name } of screened) {
  console.log(`  ${name.padEnd(10)} ${ms(median(perRound(name, 'painted')))}; ${ms(median(perRound(name, 'firstKey')))}; ${ms(median(perRound(name, 'paintedToPress')))}, ${ms(median(perRound(name, 'pressToShown')))}`);
}
console.log('cold start (median over rounds): exec to the page\'s navigation start; to DOMContentLoaded; to start-up complete');
for (const { name } of PROGRAMS) {
  const seen = (key) => perRound(name, key).filter(Number.isFinite);
  console.log(`  ${name.padEnd(10)} ${ms(median(seen('navigated')))}; ${ms(median(seen('loaded')))}; ${ms(median(seen('complete')))}`);
}
console.log('the page\'s own part (median over rounds), from its navigation start: the document received; its body parsed and its scripts run; start-up complete');
for (const { name } of PROGRAMS) {
  const seen = (key) => perRound(name, key).filter(Number.isFinite);
  console.log(`  ${name.padEnd(10)} ${ms(median(seen('received')))}; ${ms(median(seen('interactive')))}; ${ms(median(seen('ownPart')))}`);
}
// The process, its libraries and the web process come before the navigation, alike for every page:
// the start-up goal leaves ours this much from its navigation start to its start-up complete.
const allowance = median(results.ours.map((run, i) => 1.3 * results.blockly[i].complete - run.navigated));
console.log(`  ours from navigation start to start-up complete ${ms(median(perRound('ours', 'ownPart')))}; the goal (1.3 times Blockly only's exec to start-up complete) leaves it ${ms(allowance)}`);
for (const { name } of PROGRAMS) {
  const markRows = new Map();
  for (const run of results[name]) {
    for (const [mark, at] of run.marks) markRows.set(mark, [...(markRows.get(mark) || []), at]);
  }
  if (markRows.size === 0 || (markRows.size === 1 && markRows.has('Start-up complete'))) continue;
  console.log(`${name}, the page's marks from its navigation start (median over rounds):`);
  for (const [mark, times] of markRows) console.log(`  ${ms(median(times)).padStart(9)}  ${mark}`);
}
console.log('ours, from DOMContentLoaded: the time before each console line of the start-up (median over rounds)');
const stepRows = new Map();
for (const run of results.ours) {
  for (const [text, time] of run.steps) stepRows.set(text, [...(stepRows.get(text) || []), time]);
}
for (const [text, times] of stepRows) {
  if (median(times) >= 1) console.log(`  ${ms(median(times)).padStart(9)}  ${text}`);
}
console.log('');
console.log('ratios, paired within each round (median over rounds):');
if (changesMeasured) {
  console.log(`  change to screen, ours / Blockly only:                        ${pairedRatio('ours', 'pageRuns', 'blockly').toFixed(2)} (goal at most 1.3)`);
  console.log(`  change to screen, ours / bare page:                           ${pairedRatio('ours', 'pageRuns', 'bare').toFixed(2)}`);
}
console.log(`  exec to the workspace painted on screen, ours / Blockly only:  ${pairedRange('ours', 'painted', 'blockly')} (goal at most 1.3)`);
console.log(`  exec to the first key's change on screen, ours / Blockly only: ${pairedRange('ours', 'firstKey', 'blockly')} (goal at most 1.3)`);
console.log(`  exec to start-up complete, ours / Blockly only:               ${pairedRange('ours', 'complete', 'blockly')}`);
console.log(`  navigation start to start-up complete, ours / Blockly only:   ${pairedRange('ours', 'ownPart', 'blockly')}`);
console.log(`  exec to start-up complete, ours / bare exec to DOMContentLoaded: ${pairedRatio('ours', 'complete', 'bare', 'loaded').toFixed(2)} (goal at most 1.5)`);
console.log(`  exec to DOMContentLoaded, ours / bare:                        ${pairedRatio('ours', 'loaded', 'bare').toFixed(2)}`);
for (const program of PROGRAMS.filter((candidate) => candidate.variant)) {
  if (changesMeasured) console.log(`  change to screen, ${program.name} / ours: ${pairedRatio(program.name, 'pageRuns', 'ours').toFixed(2)}`);
  console.log(`  exec to start-up complete, ${program.name} / ours: ${pairedRange(program.name, 'complete', 'ours')}; ${program.name} / Blockly only: ${pairedRange(program.name, 'complete', 'blockly')}`);
  console.log(`  navigation start to start-up complete, ${program.name} / ours: ${pairedRange(program.name, 'ownPart', 'ours')}`);
  console.log(`  exec to the workspace painted on screen, ${program.name} / ours: ${pairedRange(program.name, 'painted', 'ours')}; / Blockly only: ${pairedRange(program.name, 'painted', 'blockly')}`);
  console.log(`  exec to the first key's change on screen, ${program.name} / ours: ${pairedRange(program.name, 'firstKey', 'ours')}; / Blockly only: ${pairedRange(program.name, 'firstKey', 'blockly')}`);
}
if (changesMeasured) {
  console.log('');
  console.log(`ours: bare round trip of the 3 calls ${ms(median(pooled('ours', 'bareRuns')))}, DSL text of 100 blocks ${ms(median(pooled('ours', 'generateRuns')))}`);
}
