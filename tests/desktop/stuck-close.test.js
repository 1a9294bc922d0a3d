// The program ends within a moment of its window closing, whatever its threads are still doing:
// here a name look-up that never ends (an AI request) or a disk whose reads never end (a QR image
// being read), made so by a library of the test's own loaded into the program. It ends with
// status 0, and the files written before are as they were. (A write that never ends cannot be
// shown this way: every command that writes a file runs on the window's thread, so the window
// waits for it and no close arrives.)
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, waitInPage, windowOrigin, requestClose, ending, whileRunning } = require('./app-driver');

const APP = process.env.MOSKEL_APP;
const STUCK_CALLS = process.env.MOSKEL_STUCK_CALLS;

const STARTED = `typeof workspace !== 'undefined' && workspace !== null &&
  !!document.querySelector('.blocklyToolboxCategory')`;

function project(name) {
  return { version: '1.0.0', metadata: { name, createdAt: 'c', modifiedAt: 'm' },
    workspace: { blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun', x: 40, y: 40, fields: { TEXT: name } }] } },
    settings: {} };
}

function saving(file, name) {
  return `invoke('save_project', { path: ${JSON.stringify(file)}, project: ${JSON.stringify(project(name))} })`;
}

// [what holds a thread, the library's settings (given the test's folder), the call that reaches it
// (evaluated in the page, given the folder), the call the library reports held]
const STUCK = [
  ['an AI request whose provider\'s name never resolves', () => ({ MOSKEL_STUCK_LOOKUPS: '1' }),
    () => `invoke('save_api_key', { provider: 'openai', apiKey: 'sk-test' })
      .then(() => (invoke('send_to_ai', { provider: 'openai', prompt: 'p' }).catch(() => {}), 1))`, 'getaddrinfo'],
  ['a QR image is read from a disk whose reads never end', (dir) => ({ MOSKEL_STUCK_FOLDER: path.join(dir, 'stuck') }),
    (dir) => `(invoke('decode_qr_code', { path: ${JSON.stringify(path.join(dir, 'stuck', 'held.png'))} }).catch(() => {}), 1)`,
    'read'],
];

describe('the end of the program when a thread never comes back', { skip: APP && STUCK_CALLS ? false : 'MOSKEL_APP or MOSKEL_STUCK_CALLS is not set' }, () => {
  for (const [what, settings, reach, call] of STUCK) {
    it(`ends within 2 s of the close, with status 0 and the files whole, while ${what}`, async () => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-stuck-'));
      fs.mkdirSync(path.join(dir, 'stuck'));
      const held = path.join(dir, 'stuck', 'held.png');
      fs.writeFileSync(held, 'not read yet');
      const oldBytes = fs.readFileSync(held);
      const report = path.join(dir, 'held-calls');
      let app;
      try {
        app = await startApp(APP, { env: { LD_PRELOAD: STUCK_CALLS, MOSKEL_STUCK_REPORT: report, ...settings(dir) } });
        await waitInPage(app.page, 'the start-up', STARTED);
        const kept = path.join(dir, 'kept.moskel');
        assert.equal(await app.page.evaluate(`${saving(kept, 'Kept')}.then(() => 1)`), 1);
        const keptBytes = fs.readFileSync(kept);

        assert.equal(await app.page.evaluate(reach(dir)), 1);
        await whileRunning(app, `the program's ${call} to be held`,
          () => fs.existsSync(report) && fs.readFileSync(report, 'utf8').split('\n').includes(call));
        const closed = performance.now();
        requestClose(windowOrigin(app.child.pid).id);
        assert.deepEqual(await ending(app), { code: 0, signal: null });
        const took = performance.now() - closed;
        assert.ok(took < 2000, `the program took ${Math.round(took)} ms to end`);

        assert.deepEqual(fs.readFileSync(kept), keptBytes);
        assert.deepEqual(fs.readFileSync(held), oldBytes);
        assert.deepEqual(fs.readdirSync(path.join(dir, 'stuck')), ['held.png']);
      } finally {
        if (app) await app.stop();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
