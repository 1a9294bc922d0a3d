// Measures the preview pipeline in Chromium through the browser-test host: with 100 blocks in the
// workspace, the time from a block change to the prompt, the findings and the patterns being on
// screen (median over 100 changes) and its parts, beside the host's bare round trip for the same
// three calls.
//
//   node bench/page_preview.mjs          (host: $MOSKEL_TEST_HOST or build/moskel-test-host)
//
// Run by hand; prints its figures. Needs the sentence commands in the host's command table.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { skipReason, startHostAndBrowser, closeAll, hostHasCommand, openPage, settle } = require('../tests/page/harness.js');
const { loadHundredBlocks, measureChanges, report } = require('./preview-measure.js');

const CHANGES = 100;
const SENTENCE_COMMANDS = ['generate_prompt_from_text', 'validate_dsl_sequence', 'analyze_dsl_patterns'];

// Runs before the bridge, which takes `fetch` when it starts: every bridge call goes through this
// wrapper, which adds up the time during which at least one call is outstanding (answer text
// read), whichever page module made the call and however many run at once.
const MEASURED_TRANSPORT = `(() => {
  const realFetch = window.fetch;
  let outstanding = 0;
  let since = 0;
  window.__backendWait = 0;
  const settled = () => { if (--outstanding === 0) window.__backendWait += performance.now() - since; };
  window.fetch = function (input, init) {
    if (outstanding++ === 0) since = performance.now();
    return realFetch.call(window, input, init).then(async (response) => {
      const text = await response.text();
      settled();
      return { text: () => Promise.resolve(text) };
    }, (error) => { settled(); throw error; });
  };
})();`;

const reason = skipReason();
if (reason) {
  console.error(reason);
  process.exit(1);
}
const { host, browser } = await startHostAndBrowser();
try {
  for (const cmd of SENTENCE_COMMANDS) {
    if (!await hostHasCommand(host, cmd, { input: '' })) {
      console.error(`The host has no ${cmd} yet: nothing to measure.`);
      process.exitCode = 1;
    }
  }
  if (!process.exitCode) {
    const bridge = await (await fetch(new URL('/__test/bridge.js', host.url))).text();
    const view = await openPage(browser, host, { bridge: false, initScript: `${MEASURED_TRANSPORT}\n${bridge}` });
    const page = view.page;
    await page.evaluate(loadHundredBlocks);
    await settle(page, 500);
    const figures = await page.evaluate(measureChanges, CHANGES);
    for (const line of report(figures, CHANGES)) console.log(line);
    await view.close();
  }
} finally {
  await closeAll(browser, host);
}
