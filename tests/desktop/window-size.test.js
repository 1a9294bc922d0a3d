// The window's opening size: 1920x1000 inside where the screen holds it, the screen's work area
// on a smaller one, so that nothing of the page starts off screen.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { startApp, waitInPage } = require('./app-driver');

const APP = process.env.MOSKEL_APP;

// A virtual screen of its own, `width` by `height`; resolves { display, stop } once it is up.
function screen(width, height) {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', `${width}x${height}x24`],
      { stdio: ['ignore', 'ignore', 'inherit', 'pipe'] });
    let told = '';
    server.once('error', reject);
    server.once('exit', (code, signal) => reject(new Error(`Xvfb ended (${code ?? signal}) before it was up`)));
    server.stdio[3].on('data', (data) => {
      told += data;
      if (!told.includes('\n')) return;
      const stop = () => new Promise((done) => {
        server.removeAllListeners('exit');
        if (server.exitCode !== null || server.signalCode !== null) return done();
        server.once('exit', () => done());
        server.kill('SIGTERM');
      });
      resolve({ display: `:${told.trim()}`, stop });
    });
  });
}

describe('the desktop window\'s opening size', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  for (const [width, height, opens] of [[1920, 1080, [1920, 1000]], [1280, 720, [1280, 720]], [1024, 768, [1024, 768]]]) {
    it(`opens at ${opens.join('x')} on a ${width}x${height} screen`, async () => {
      const shown = await screen(width, height);
      let app;
      try {
        app = await startApp(APP, { env: { DISPLAY: shown.display } });
        await waitInPage(app.page, 'the page in its window', 'document.readyState === "complete" && innerWidth > 0');
        assert.deepEqual(await app.page.evaluate('[innerWidth, innerHeight]'), opens);
      } finally {
        await app?.stop();
        await shown.stop();
      }
    });
  }
});
