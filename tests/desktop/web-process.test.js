// The page's web process killed from outside: the program says so in an error box and, once the box
// is answered with a real key, ends with the error status 101, never with a crash.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { startApp, waitInPage, whileRunning, windowTitled, typeInto, ending, groupProcesses } = require('./app-driver');

const APP = process.env.MOSKEL_APP;

// The ids of the program's web processes: children in its process group, named by WebKit.
function webProcesses(pgid) {
  return groupProcesses(pgid).filter(({ name }) => name.startsWith('WebKitWebProces')).map(({ pid }) => pid);
}

describe('the desktop program when its page\'s web process dies', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  for (const key of ['Return', 'Escape']) {
    it(`shows the error and ends with status 101 once the box is answered with ${key}`, async () => {
      const app = await startApp(APP);
      try {
        await waitInPage(app.page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
          !!document.querySelector('.blocklyToolboxCategory')`);
        const killed = webProcesses(app.child.pid);
        assert.ok(killed.length > 0, 'the program runs a web process');
        for (const pid of killed) process.kill(pid, 'SIGKILL');
        const box = await whileRunning(app, 'the error box', () => windowTitled(app.child.pid, 'Error'));
        typeInto(box, key);
        assert.deepEqual(await ending(app), { code: 101, signal: null });
      } finally {
        await app.stop();
      }
    });
  }
});
