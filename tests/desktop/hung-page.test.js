// Closing the window of a page that does not answer: its process stopped, or its script in an
// endless loop. The first close asks the page as always; once it has let a few seconds pass
// without an answer, the next close ends the page's process and the window, and the program ends
// with status 0. The page's text question (`prompt`) does not keep the window either: a close
// while it is up answers it as its Cancel does, and the close goes on as any other, the leave
// question included when there is unsaved work.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const {
  startApp, waitFor, waitInPage, windowOrigin, windowTitled, typeInto, requestClose, ending, whileRunning, groupProcesses,
  dropFirstToolboxBlock,
} = require('./app-driver');

const APP = process.env.MOSKEL_APP;

const STARTED = `typeof workspace !== 'undefined' && workspace !== null &&
  !!document.querySelector('.blocklyToolboxCategory')`;

// The page's process, found in the program's process group.
function webProcess(app) {
  return groupProcesses(app.child.pid).find(({ name, state }) => name.startsWith('WebKitWebProces') && state !== 'Z');
}

// Presses the window's close button again and again, as a user does at a window that does nothing,
// until the program ends; its { code, signal }.
function closeUntilEnded(app, windowId) {
  let ended = null;
  app.exit.then((result) => { ended = result; });
  return waitFor('the program to end at a further close', () => {
    if (ended) return ended;
    requestClose(windowId);  // fails once the window has gone, and is pressed again
    return null;
  });
}

// [what, how the page stops answering (given the app)]
const HUNG = [
  ['its process stopped', (app) => process.kill(webProcess(app).pid, 'SIGSTOP')],
  // The page names its window just before it loops: once the name shows, it loops. Not awaited:
  // the inspector's answer would wait for the page's loop.
  ['its script in an endless loop', async (app) => {
    startInPage(app.page, `setTimeout(() => {
      invoke('set_window_title', { title: 'Looping' });
      for (;;) {}
    }, 0)`);
    await whileRunning(app, 'the page to loop', () => windowTitled(app.child.pid, 'Looping'));
  }],
];

// The program's text question (the page's `prompt`), titled with the program's name.
function textQuestion(pid) {
  return windowTitled(pid, 'Moskel Vav');
}

// Runs `expression` in the page without waiting for the inspector's answer, which would wait for
// the page: the page's script waits on its question, or loops.
function startInPage(page, expression) {
  page.send('Runtime.evaluate', { expression }).catch(() => {});
}

describe('closing the window of a page that does not answer', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  for (const [what, hang] of HUNG) {
    it(`ends the page and the program at a further close, ${what}`, async () => {
      const app = await startApp(APP);
      try {
        await waitInPage(app.page, 'the start-up', STARTED);
        const main = windowOrigin(app.child.pid).id;
        assert.ok(webProcess(app), 'the page has a process of its own');
        await hang(app);
        assert.deepEqual(await closeUntilEnded(app, main), { code: 0, signal: null });
        assert.equal(webProcess(app), undefined, 'the page\'s process was ended');
      } finally {
        await app.stop();
      }
    });
  }

  it('answers the page\'s text question as cancelled at a close, and ends the program', async () => {
    const app = await startApp(APP);
    try {
      await waitInPage(app.page, 'the start-up', STARTED);
      const main = windowOrigin(app.child.pid).id;
      startInPage(app.page, `window.prompt('Name?', 'x')`);
      await whileRunning(app, 'the text question', () => textQuestion(app.child.pid));
      requestClose(main);
      assert.deepEqual(await ending(app), { code: 0, signal: null });
    } finally {
      await app.stop();
    }
  });

  it('answers the page\'s text question as cancelled at a close, and asks before unsaved work is dropped', async () => {
    const app = await startApp(APP);
    try {
      await waitInPage(app.page, 'the start-up', STARTED);
      const main = windowOrigin(app.child.pid).id;
      await dropFirstToolboxBlock(app.page, windowOrigin(app.child.pid));
      await waitInPage(app.page, 'the dropped block to count as unsaved', 'projectManager.hasUnsavedChanges()');
      startInPage(app.page, `window.lastTextAnswer = window.prompt('Name?', 'x')`);
      await whileRunning(app, 'the text question', () => textQuestion(app.child.pid));
      requestClose(main);
      const leave = await whileRunning(app, 'the leave question', () => windowTitled(app.child.pid, 'Leave Page'));
      assert.equal(textQuestion(app.child.pid), '', 'the text question has gone');
      typeInto(leave, 'Return');  // "Stay on Page"
      await waitInPage(app.page, 'the page after "Stay on Page", its text question answered as cancelled',
        'window.lastTextAnswer === null && projectManager.hasUnsavedChanges()');
      requestClose(main);
      typeInto(await whileRunning(app, 'the leave question again', () => windowTitled(app.child.pid, 'Leave Page')), 'alt+l');
      assert.deepEqual(await ending(app), { code: 0, signal: null });
    } finally {
      await app.stop();
    }
  });
});
