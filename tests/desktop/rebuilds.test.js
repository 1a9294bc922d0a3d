// The workspace rebuilt and refilled in the real window, with the real mouse and keys: text typed
// into an open block field stays a change of the project across a change of language; rebuild after
// rebuild leaves the web process's audio threads and descriptors level (one audio context for the page);
// and with the workspace full, a block dragged from the toolbox as the program's very first drag
// is taken back whole, leaving neither a block past the limit nor the ghost of one.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  startApp, waitFor, waitInPage, windowOrigin, typeInto, click, dropFirstToolboxBlock, openBlockTextEditor, openSavedWord,
} = require('./app-driver');

const APP = process.env.MOSKEL_APP;
const STARTED = `typeof workspace !== 'undefined' && workspace !== null &&
  !!document.querySelector('.blocklyToolboxCategory')`;

// The middle of the language button.
const LANGUAGE_BUTTON = `(() => {
  const box = document.getElementById('btnLang').getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
})()`;

// Clicks the language button with the real mouse and waits until the workspace stands rebuilt in
// the next language with its sounds loaded (the editor loads them into each new workspace).
async function switchLanguage(page, origin) {
  const before = await page.evaluate('document.documentElement.lang');
  const at = await page.evaluate(LANGUAGE_BUTTON);
  const rebuilt = await page.evaluate('(window.__rebuilds = (window.__rebuilds || 0) + 1)');
  await page.evaluate(`(window.__before = workspace, 1)`);
  click(origin, at);
  await waitInPage(page, `the rebuild ${rebuilt} for a new language`, `document.documentElement.lang !== ${JSON.stringify(before)} &&
    workspace !== null && workspace !== window.__before && workspace.getAudioManager().sounds.size > 0`);
}

// The web process of the program: the one process of its group that runs the page.
function webProcess(pgid) {
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const pgrp = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
      if (pgrp === pgid && fs.readFileSync(`/proc/${name}/comm`, 'utf8').trim() === 'WebKitWebProces') return Number(name);
    } catch {
      // a process that ended meanwhile
    }
  }
  throw new Error('no web process in the program\'s group');
}

// What the process holds: its threads, the threads that decode audio, its descriptors.
function holdings(pid) {
  const threads = fs.readdirSync(`/proc/${pid}/task`);
  const names = threads.map((id) => {
    try {
      return fs.readFileSync(`/proc/${pid}/task/${id}/comm`, 'utf8').trim();
    } catch {
      return '';
    }
  });
  return { threads: threads.length, decoders: names.filter((name) => name === 'Audio Decoder').length,
    descriptors: fs.readdirSync(`/proc/${pid}/fd`).length };
}

// A chain of `count` nouns from the drawing area's top left corner.
function nounChain(count) {
  let block = null;
  for (let i = count - 1; i >= 0; i -= 1) {
    block = { type: 'moskel_noun', fields: { TEXT: `n${i}` }, ...(block ? { next: { block } } : {}) };
  }
  return { blocks: { languageVersion: 0, blocks: [{ ...block, x: 20, y: 20 }] } };
}

describe('rebuilding and refilling the workspace', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  it('keeps text typed into an open block field as an unsaved change across a change of language', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-rebuild-'));
    const app = await startApp(APP);
    try {
      const { page } = app;
      await waitInPage(page, 'the start-up', STARTED);
      const origin = windowOrigin(app.child.pid);
      await openSavedWord(page, path.join(dir, 'Word.moskel'));
      await waitInPage(page, 'the saved project', `getWorkspaceCode() === '_N:Word' && !projectManager.hasUnsavedChanges()`);
      await openBlockTextEditor(page, origin);
      typeInto(origin.id, 'shift+a', 'shift+b', 'shift+c');
      await waitInPage(page, 'the typed text', `workspace.getAllBlocks(false)[0].getFieldValue('TEXT') === 'ABC'`);
      await switchLanguage(page, origin);
      assert.deepEqual(await page.evaluate(`({ text: workspace.getAllBlocks(false)[0].getFieldValue('TEXT'),
        unsaved: hasUnsavedWork(), title: document.title })`), { text: 'ABC', unsaved: true, title: 'Word * - Moskel' });
    } finally {
      await app.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('leaves the web process\'s audio threads and descriptors level, rebuild after rebuild', async () => {
    const app = await startApp(APP);
    try {
      const { page } = app;
      await waitInPage(page, 'the start-up', STARTED);
      const origin = windowOrigin(app.child.pid);
      const pid = webProcess(app.child.pid);
      // The first rounds make what a rebuild makes once for the page's life.
      for (let i = 0; i < 3; i += 1) await switchLanguage(page, origin);
      const before = holdings(pid);
      for (let i = 0; i < 20; i += 1) await switchLanguage(page, origin);
      // A rebuild counts as done with its first sound decoded: a decoder thread beside the shared
      // context's own is one of the last rebuild's decodes still under way, and goes when it ends,
      // while a context kept for each rebuild would keep its thread for good.
      let after;
      await waitFor('the audio decoder threads to come down to one', () => (after = holdings(pid)).decoders <= 1)
        .catch(() => {});  // judged below, with the figures
      assert.ok(after.decoders <= 1, `audio decoder threads: ${JSON.stringify({ before, after })}`);
      // A descriptor of the engine's own may come and go; one a rebuild would be twenty. (The count of
      // threads is left alone: the engine's pools grow and shrink with its load.)
      assert.ok(after.descriptors - before.descriptors < 8, `descriptors: ${JSON.stringify({ before, after })}`);
    } finally {
      await app.stop();
    }
  });

  // Each run a fresh program, whose first drag from the toolbox brings the 101st block.
  for (let run = 1; run <= 3; run += 1) {
    it(`takes back a block past the limit dragged from the toolbox as the first drag (run ${run})`, async () => {
      const app = await startApp(APP);
      try {
        const { page } = app;
        await waitInPage(page, 'the start-up', STARTED);
        const origin = windowOrigin(app.child.pid);
        await page.evaluate(`(projectManager.applyOpenedProject({ version: '1.0.0', metadata: { name: 'Full' },
          workspace: ${JSON.stringify(nounChain(100))}, settings: {} }, null), 1)`);
        await waitInPage(page, 'the hundred blocks', `document.getElementById('blockCount').textContent === '100'`);
        await dropFirstToolboxBlock(page, origin);
        // Once the drag has ended and its reports are in, whatever the limit takes back is gone.
        await waitInPage(page, 'the drag to end', `!workspace.isDragging() && !document.querySelector('.blocklyDragging')`);
        await page.evaluate('afterChangeReports().then(() => afterChangeReports()).then(() => 1)');
        assert.deepEqual(await page.evaluate(`({ counter: document.getElementById('blockCount').textContent,
          blocks: workspace.getAllBlocks(false).length,
          markers: workspace.getAllBlocks(false).filter((block) => block.isInsertionMarker()).length })`),
        { counter: '100', blocks: 100, markers: 0 });
      } finally {
        await app.stop();
      }
    });
  }
});
