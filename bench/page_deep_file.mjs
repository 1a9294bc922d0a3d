// Opens 60 MiB project and template files (62.9 MB, just under the size a file may have) from the
// page in Chromium through the browser-test host, the file dialog answered by the host: a file of
// 31 M nested arrays beside one of four long strings. Prints, for each, the time from the open to
// the notice the user sees, and the longest stretch during which the page's script thread was busy
// (no frame and no timer could run), which must stay under a second. Then the page's own doors,
// a workspace from another computer (39.2 MB) and a wizard file (16 MiB), each of deep text beside
// flat text of the same size: the deep one is refused in no more time than the flat one.
//
//   node bench/page_deep_file.mjs          (host: $MOSKEL_TEST_HOST or build/moskel-test-host)
//
// Run by hand; prints its figures.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('../tests/page/harness.js');

const FILE_BYTES = 60 * 1024 * 1024;
const ROUNDS = 3;

// Notices are recorded, not shown; the page's busy stretches are the gaps between timer turns.
const RECORDERS = `
  window.__notices = [];
  window.alert = (message) => { window.__notices.push(String(message)); };
  window.__longestBusy = 0;
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    window.__longestBusy = Math.max(window.__longestBusy, now - last);
    last = now;
    setTimeout(beat, 0);
  };
  setTimeout(beat, 0);
`;

function fileText(head, tail, body) {
  const room = FILE_BYTES - head.length - tail.length;
  if (body === 'arrays') return head + '['.repeat(room / 2) + ']'.repeat(room / 2) + tail;
  const each = Math.floor((room - 2 - 4 * 6 - 3) / 4);
  const text = 'w'.repeat(each);
  return `${head}{"a":"${text}","b":"${text}","c":"${text}","d":"${text}"}${tail}`;
}

const reason = skipReason();
if (reason) {
  console.error(reason);
  process.exit(1);
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-bench-deep-page-'));
const { host, browser } = await startHostAndBrowser();
try {
  const project = '{"version":"1.0.0","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"settings":{},"workspace":';
  const template = '{"type":"moskel-template","version":"1.0.0","template":{"name":"T","blocks":';
  const files = [];
  for (const body of ['strings', 'arrays']) {
    for (const [kind, head, tail, extension] of [['project', project, '}', 'moskel'], ['template', template, '}}', 'moskel-template']]) {
      const file = path.join(dir, `${body}.${extension}`);
      fs.writeFileSync(file, fileText(head, tail, body));
      files.push({ name: `${kind} of ${body === 'arrays' ? '31 M nested arrays' : 'four long strings'}`, kind, file });
    }
  }
  const view = await openPage(browser, host, { storage: { 'moskel-lang': 'en' }, initScript: RECORDERS });
  const { page } = view;
  await settle(page, 500);
  for (const { name, kind, file } of files) {
    let worstBusy = 0;
    let worstTime = 0;
    let notice = '';
    for (let round = 0; round < ROUNDS; round += 1) {
      await host.post('/__test/dialogs', { answers: [file] });
      const figures = await page.evaluate(async (which) => {
        window.__notices.length = 0;
        window.__longestBusy = 0;
        const start = performance.now();
        if (which === 'project') await window.projectManager.loadProject();
        else await window.templateExportManager.importTemplate();
        const time = performance.now() - start;
        // One more timer turn, so that a busy stretch at the very end is counted too.
        await new Promise((resolve) => { setTimeout(resolve, 0); });
        return { time, busy: window.__longestBusy, notice: window.__notices[0] || '(none)' };
      }, kind);
      worstBusy = Math.max(worstBusy, figures.busy);
      worstTime = Math.max(worstTime, figures.time);
      notice = figures.notice;
    }
    console.log(`${name}: notice after ${worstTime.toFixed(0)} ms, page busy at most ${worstBusy.toFixed(0)} ms at a stretch` +
      ` (worst of ${ROUNDS}); "${notice.slice(0, 100)}"`);
  }
  // The page's own doors: a workspace from another computer at the size the LAN frame carries, and
  // a wizard file at its cap, each deep beside flat text of the same size.
  const LAN_BYTES = 39_200_000;
  const WIZARD_BYTES = 16 * 1024 * 1024;
  const wizardFiles = {};
  for (const body of ['flat', 'deep']) {
    const file = path.join(dir, `${body}.json`);
    fs.writeFileSync(file, body === 'deep' ? '['.repeat(WIZARD_BYTES / 2) + ']'.repeat(WIZARD_BYTES / 2)
      : `["${'w'.repeat(WIZARD_BYTES - 4)}"]`);
    wizardFiles[body] = file;
  }
  for (const door of ['LAN', 'wizard file']) {
    for (const body of ['flat', 'deep']) {
      let worstBusy = 0;
      let worstTime = 0;
      let notice = '';
      for (let round = 0; round < ROUNDS; round += 1) {
        if (door === 'wizard file') await host.post('/__test/dialogs', { answers: [wizardFiles[body]] });
        const figures = await page.evaluate(async ([which, kind, bytes]) => {
          const text = which === 'wizard file' ? null : kind === 'deep' ? '['.repeat(bytes / 2) + ']'.repeat(bytes / 2)
            : `["${'w'.repeat(bytes - 4)}"]`;
          window.__notices.length = 0;
          await new Promise((resolve) => { setTimeout(resolve, 0); });
          window.__longestBusy = 0;
          const start = performance.now();
          let shown;
          if (which === 'wizard file') {
            await window.wizardManager.instance.importFromFile();
            shown = window.__notices[0];
          } else {
            shown = (await window.lanShareManager.applyReceivedData({ dsl: text })).error;
          }
          const time = performance.now() - start;
          await new Promise((resolve) => { setTimeout(resolve, 0); });
          return { time, busy: window.__longestBusy, notice: String(shown || '(none)') };
        }, [door, body, door === 'LAN' ? LAN_BYTES : WIZARD_BYTES]);
        worstBusy = Math.max(worstBusy, figures.busy);
        worstTime = Math.max(worstTime, figures.time);
        notice = figures.notice;
      }
      const size = ((door === 'LAN' ? LAN_BYTES : WIZARD_BYTES) / 1e6).toFixed(1);
      console.log(`${door}, ${body} text of ${size} MB: refused after ${worstTime.toFixed(0)} ms, page busy at most ` +
        `${worstBusy.toFixed(0)} ms at a stretch (worst of ${ROUNDS}); "${notice.slice(0, 100)}"`);
    }
  }
  await view.close();
} finally {
  await closeAll(browser, host);
  fs.rmSync(dir, { recursive: true, force: true });
}
