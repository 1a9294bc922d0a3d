// Closing the desktop program's window. With unsaved blocks the close brings up the leave question;
// a further close while it is up is the same question, never a yes; "Stay on Page" (also Enter, or
// closing the question itself) keeps the window with its blocks, and only "Leave Page" ends the
// program. With nothing unsaved the first close ends it, and a call still waiting on the page fails
// with the program's end.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const {
  startApp, waitInPage, windowOrigin, windowTitled, typeInto, dropFirstToolboxBlock, requestClose, ending, whileRunning,
} = require('./app-driver');

const APP = process.env.MOSKEL_APP;

const STARTED = `typeof workspace !== 'undefined' && workspace !== null &&
  !!document.querySelector('.blocklyToolboxCategory')`;
const ONE_UNSAVED_BLOCK = `workspace.getAllBlocks(false).length === 1 && projectManager.hasUnsavedChanges()`;

// The window id of the program's leave question on the screen, or '' when there is none.
function question(pid) {
  return windowTitled(pid, 'Leave Page');
}

// A block dragged from the toolbox into the workspace with the real mouse: a change the user made.
async function dropBlock(page, origin) {
  await dropFirstToolboxBlock(page, origin);
  await waitInPage(page, 'the dropped block to count as unsaved', ONE_UNSAVED_BLOCK);
}

describe('closing the desktop window', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  it('keeps unsaved blocks through a second close and "Stay on Page", and ends on "Leave Page"', async () => {
    const app = await startApp(APP);
    try {
      const { page, child } = app;
      await waitInPage(page, 'the start-up', STARTED);
      const origin = windowOrigin(child.pid);
      await dropBlock(page, origin);

      requestClose(origin.id);
      const first = await whileRunning(app, 'the leave question', () => question(child.pid));
      requestClose(origin.id);  // pressed again while the question is up
      typeInto(first, 'Return');  // the default answer
      await whileRunning(app, 'the question to go', () => question(child.pid) === '');
      await waitInPage(page, 'the page with its block after "Stay on Page"', ONE_UNSAVED_BLOCK);
      assert.equal(child.exitCode, null, 'the program is still running');

      // Closing the question itself answers it as "Stay on Page" too.
      requestClose(origin.id);
      const second = await whileRunning(app, 'the leave question again', () => question(child.pid));
      requestClose(second);
      await whileRunning(app, 'the question to go', () => question(child.pid) === '');
      await waitInPage(page, 'the page with its block after the question was closed', ONE_UNSAVED_BLOCK);
      assert.equal(child.exitCode, null, 'the program is still running');

      requestClose(origin.id);
      const third = await whileRunning(app, 'the leave question once more', () => question(child.pid));
      typeInto(third, 'alt+l');  // "Leave Page"
      assert.deepEqual(await ending(app), { code: 0, signal: null });
    } finally {
      await app.stop();
    }
  });

  it('ends at the first close when nothing is unsaved, and a call still waiting says so', async () => {
    const app = await startApp(APP);
    try {
      await waitInPage(app.page, 'the start-up', STARTED);
      assert.equal(await app.page.evaluate('projectManager.hasUnsavedChanges()'), false);
      const waiting = app.page.evaluate('new Promise(() => {})');  // never settles in the page
      waiting.catch(() => {});  // judged below
      assert.equal(await app.page.evaluate('true'), true);  // the waiting call is under way
      requestClose(windowOrigin(app.child.pid).id);
      assert.deepEqual(await ending(app), { code: 0, signal: null });
      await assert.rejects(waiting, { message: /^the program ended \(\{"code":0,"signal":null\}\) while waiting for Runtime\./ });
    } finally {
      await app.stop();
    }
  });
});
