// Measures the preview pipeline in the desktop program itself (build/moskel-vav, WebKitGTK) under a
// virtual display: the cold start (exec to the page's "Start-up complete") and, with 100 blocks in
// the workspace, the median time from a change to the prompt, the findings and the patterns on
// screen, with its parts. The page is driven through WebKit's remote inspector on 127.0.0.1.
//
//   bash bench/app_preview.sh [build/moskel-vav]
//
// Run by hand on a quiet machine; prints its figures.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { startApp, waitInPage } = require('../tests/desktop/app-driver.js');
const { loadHundredBlocks, measureChanges, median, report } = require('./preview-measure.js');

const CHANGES = 100;
const COLD_STARTS = 5;
const binary = process.argv[2] || 'build/moskel-vav';

// Exec to the page's "Start-up complete" console line, in ms, by the time stamp the inspector gives
// the message (its arrival when it has none).
async function coldStart() {
  const execAt = Date.now();
  const app = await startApp(binary);
  try {
    const seen = new Promise((resolve) => {
      const original = app.page.receive.bind(app.page);
      app.page.receive = (message) => {
        if (message.method === 'Console.messageAdded' && String(message.params.message.text).startsWith('Start-up complete')) {
          const stamp = message.params.message.timestamp;
          resolve(typeof stamp === 'number' ? stamp * 1000 : Date.now());
        }
        original(message);
      };
    });
    await app.page.send('Console.enable');
    return (await seen) - execAt;
  } finally {
    await app.stop();
  }
}

const starts = [];
for (let i = 0; i < COLD_STARTS; i += 1) starts.push(await coldStart());

const app = await startApp(binary);
try {
  const { page } = app;
  await waitInPage(page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null && typeof invoke === 'function'`);
  await page.evaluate(`(${loadHundredBlocks})()`);
  await page.evaluate(`new Promise((resolve) => setTimeout(resolve, 500))`);
  const figures = await page.evaluate(`(${measureChanges})(${CHANGES})`);
  console.log(`cold start, exec to start-up complete: ${median(starts).toFixed(0)} ms (median of ${COLD_STARTS})`);
  for (const line of report(figures, CHANGES)) console.log(line);
} finally {
  await app.stop();
}
