// Measures the preview pipeline in Chromium through the browser-test host: with 100 blocks in the
// workspace, the time from a block change to the prompt, the findings and the patterns being on
// screen (median over 100 changes), beside the host's bare round trip for the same three calls.
//
//   node bench/page_preview.mjs          (host: $MOSKEL_TEST_HOST or build/moskel-test-host)
//
// Run by hand; prints its figures. Needs the sentence commands in the host's command table.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { skipReason, startHost, hostHasCommand, launchBrowser, openPage, settle } = require('../tests/page/harness.js');

const CHANGES = 100;
const SENTENCE_COMMANDS = ['generate_prompt_from_text', 'validate_dsl_sequence', 'analyze_dsl_patterns'];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

const reason = skipReason();
if (reason) {
  console.error(reason);
  process.exit(1);
}
const host = await startHost();
const browser = await launchBrowser();
try {
  for (const cmd of SENTENCE_COMMANDS) {
    if (!await hostHasCommand(host, cmd, { input: '' })) {
      console.error(`The host has no ${cmd} yet: nothing to measure.`);
      process.exitCode = 1;
    }
  }
  if (!process.exitCode) {
    const view = await openPage(browser, host);
    const page = view.page;
    await page.evaluate(() => {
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
    });
    await settle(page, 500);

    const figures = await page.evaluate(async (changes) => {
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
      // Time spent waiting for the backend, so that the page's own share is measured, not inferred.
      const realInvoke = invoke;
      let waited = 0;
      invoke = async (...args) => {
        const start = performance.now();
        try {
          return await realInvoke(...args);
        } finally {
          waited += performance.now() - start;
        }
      };

      // The editor delivers change events one animation frame after the change; the moment its
      // handler hands the text to the pipeline splits the editor's delay from the page's work.
      const realUpdatePreview = window.updatePreview;
      let delivered = 0;
      window.updatePreview = (...args) => {
        delivered = performance.now();
        return realUpdatePreview(...args);
      };

      const pageRuns = [];
      const deliveryRuns = [];
      const ownRuns = [];
      for (let i = 0; i < changes; i += 1) {
        const text = `word${i}`;
        const done = new Promise((resolve) => { finished = resolve; });
        waited = 0;
        const start = performance.now();
        noun.setFieldValue(text, 'TEXT');
        await done;
        if (!pane.textContent.startsWith(text) || !findings.textContent || !patterns.textContent) {
          throw new Error(`run ${i} did not show its results`);
        }
        const ready = performance.now();
        await frame();
        pageRuns.push(performance.now() - start);
        deliveryRuns.push(delivered - start);
        ownRuns.push(ready - delivered - waited);
      }
      finished = null;
      invoke = realInvoke;
      window.updatePreview = realUpdatePreview;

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
      return { blockCount, pageRuns, deliveryRuns, ownRuns, bareRuns, generateRuns, standIns: window.__standIns || [] };
    }, CHANGES);

    const pageMedian = median(figures.pageRuns);
    const bareMedian = median(figures.bareRuns);
    console.log(`blocks in the workspace:          ${figures.blockCount}`);
    if (figures.standIns.length) console.log(`stand-in panels:                  ${figures.standIns.join(', ')}`);
    console.log(`change to screen, median:         ${pageMedian.toFixed(2)} ms (p90 ${percentile(figures.pageRuns, 0.9).toFixed(2)} ms, over ${CHANGES} changes, next frame included)`);
    console.log(`bare round trip of the 3 calls:   ${bareMedian.toFixed(2)} ms (median)`);
    console.log(`editor's event delivery, median:  ${median(figures.deliveryRuns).toFixed(2)} ms (change to the change handler: Blockly fires on the next frame)`);
    console.log(`the page's own share, median:     ${median(figures.ownRuns).toFixed(2)} ms (handler to the DOM holding all three, backend waits excluded)`);
    console.log(`DSL text of 100 blocks, median:   ${median(figures.generateRuns).toFixed(2)} ms`);
    console.log(`goal: under 16 ms per change, the page's share under 8 ms`);
    await view.close();
  }
} finally {
  await browser.close();
  await host.stop();
}
