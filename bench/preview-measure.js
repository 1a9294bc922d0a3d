// The preview measurement that runs inside the page, shared by the Chromium and the desktop
// benchmarks: 100 blocks in the workspace, then per change the time to the prompt, the findings and
// the patterns on screen, split into its parts. Each function is handed to the page as source text,
// so it may use only what the page itself has.
'use strict';

// Ten chains of ten blocks (noun, particle, action), replacing the workspace.
function loadHundredBlocks() {
  const chains = [];
  for (let c = 0; c < 10; c += 1) {
    let next;
    for (let b = 9; b >= 0; b -= 1) {
      const state = b % 3 === 0 ? { type: 'moskel_noun', fields: { TEXT: `n${c}${b}` } }
        : b % 3 === 1 ? { type: 'moskel_particle_wo' } : { type: 'moskel_verb_analyze' };
      if (next) state.next = { block: next };
      next = state;
    }
    chains.push(Object.assign(next, { x: 300 * c, y: 0 }));
  }
  Blockly.serialization.workspaces.load({ blocks: { languageVersion: 0, blocks: chains } }, workspace);
  return workspace.getAllBlocks(false).length;
}

// `changes` edits of one noun, each waited for until all three panels show it and the frame after
// the last panel write has been painted. Each change starts at a random point of a frame, as a
// user's does, so that the wait for the editor's next frame is sampled over its whole range.
// `window.__backendWait`, when the page's transport keeps it, is the time during which at least
// one backend call was outstanding: only then is the page's own share measured rather than
// inferred.
async function measureChanges(changes) {
  const blockCount = workspace.getAllBlocks(false).length;
  const noun = workspace.getTopBlocks(true)[0];
  const pane = document.getElementById('promptPreview');
  const findings = document.getElementById('validationResult');
  const patterns = document.getElementById('patternSuggestions');
  // The pipeline's last step refreshes the AI buttons: that is when all three are on screen.
  let finished = null;
  const sendManager = window.aiSendManager || (window.aiSendManager = {});
  const realUpdate = sendManager.updateSendButton;
  sendManager.updateSendButton = function (...args) {
    if (realUpdate) realUpdate.apply(this, args);
    if (finished) finished();
  };
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  // A frame callback runs before that frame's layout and paint; a message posted from it is
  // handled only once the frame's rendering is done.
  const paintedFrame = () => new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(null);
  }));
  // The typical frame once the page is quiet: the work a load started (its first preview run, the
  // editor's rendering) is over first.
  const frameLength = await (async () => {
    const gaps = [];
    let last = performance.now();
    const until = last + 20000;
    while (performance.now() < until) {
      await frame();
      const now = performance.now();
      gaps.push(now - last);
      last = now;
      if (gaps.length >= 10 && gaps.slice(-10).every((gap) => gap < 50)) break;
    }
    const recent = gaps.slice(-10).sort((a, b) => a - b);
    return recent[Math.floor(recent.length / 2)];
  })();
  const randomPointOfFrame = async () => {
    await frame();
    await new Promise((resolve) => setTimeout(resolve, Math.random() * frameLength));
  };
  const backendWait = () => (typeof window.__backendWait === 'number' ? window.__backendWait : null);

  // The editor delivers change events after the change; the moment its handler hands the text to
  // the pipeline splits the editor's delay from the page's work.
  const realUpdatePreview = window.updatePreview;
  let delivered = 0;
  window.updatePreview = (...args) => {
    delivered = performance.now();
    return realUpdatePreview(...args);
  };

  const pageRuns = [];
  const deliveryRuns = [];
  const pipelineRuns = [];
  const ownRuns = [];
  const paintRuns = [];
  try {
    for (let i = 0; i < changes; i += 1) {
      const text = `word${i}`;
      // A limit, so that a pipeline that never finishes is reported instead of waited for.
      let limit;
      const done = new Promise((resolve, reject) => {
        finished = resolve;
        limit = setTimeout(() => reject(new Error(`run ${i}: the panels were not all updated within 20 s`)), 20000);
      });
      await randomPointOfFrame();
      const waitedBefore = backendWait();
      const start = performance.now();
      noun.setFieldValue(text, 'TEXT');
      await done;
      clearTimeout(limit);
      const ready = performance.now();
      if (!pane.textContent.startsWith(text) || !findings.textContent || !patterns.textContent) {
        throw new Error(`run ${i} did not show its results`);
      }
      const painted = await paintedFrame();
      pageRuns.push(painted - start);
      deliveryRuns.push(delivered - start);
      pipelineRuns.push(ready - delivered);
      if (waitedBefore !== null) ownRuns.push(ready - delivered - (backendWait() - waitedBefore));
      paintRuns.push(painted - ready);
    }
  } finally {
    finished = null;
    window.updatePreview = realUpdatePreview;
    sendManager.updateSendButton = realUpdate;
  }

  const dsl = getWorkspaceCode();
  const locale = getLocale();
  const bareRuns = [];
  for (let i = 0; i < changes; i += 1) {
    const start = performance.now();
    await invoke('generate_prompt_from_text', { input: dsl });
    await invoke('validate_dsl_sequence', { input: dsl, locale });
    await invoke('analyze_dsl_patterns', { input: dsl, locale });
    bareRuns.push(performance.now() - start);
  }
  const generateRuns = [];
  for (let i = 0; i < changes; i += 1) {
    const start = performance.now();
    getWorkspaceCode();
    generateRuns.push(performance.now() - start);
  }
  return { blockCount, frameLength, pageRuns, deliveryRuns, pipelineRuns, ownRuns, paintRuns, bareRuns, generateRuns,
    standIns: window.__standIns || [] };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

// The figures as lines of text.
function report(figures, changes) {
  const ms = (value) => `${value.toFixed(2)} ms`;
  const lines = [
    `blocks in the workspace:          ${figures.blockCount}`,
    `change to screen, median:         ${ms(median(figures.pageRuns))} (p90 ${ms(percentile(figures.pageRuns, 0.9))}, over ${changes} changes, to the frame after the last write painted)`,
    `  editor's event delivery:        ${ms(median(figures.deliveryRuns))} (change to the change handler)`,
    `  handler to all three shown:     ${ms(median(figures.pipelineRuns))} (page work and backend waits)`,
  ];
  if (figures.ownRuns.length) {
    lines.push(`  the page's own share:           ${ms(median(figures.ownRuns))} (the same, without the time any backend call was outstanding)`);
  }
  lines.push(
    `  to that frame painted:          ${ms(median(figures.paintRuns))} (frame length ${ms(figures.frameLength)})`,
    `bare round trip of the 3 calls:   ${ms(median(figures.bareRuns))} (median, one after another)`,
    `DSL text of 100 blocks, median:   ${ms(median(figures.generateRuns))}`);
  if (figures.standIns.length) lines.splice(1, 0, `stand-in panels:                  ${figures.standIns.join(', ')}`);
  return lines;
}

// The program and its arguments as a bench starts it: with MOSKEL_BENCH_CPUS=<list> (taskset's
// form, "6,7" say) every page runs on those processors alone, so that paired rounds share them.
function pinned(binary, args) {
  const cpus = process.env.MOSKEL_BENCH_CPUS;
  return cpus ? { binary: 'taskset', args: ['-c', cpus, binary, ...args] } : { binary, args };
}

module.exports = { loadHundredBlocks, measureChanges, median, percentile, report, pinned };
