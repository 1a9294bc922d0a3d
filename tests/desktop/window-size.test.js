// The window's opening size: 1920x1000 inside where the screen holds it, the screen's work area
// on a smaller one, so that nothing of the page starts off screen; and no page error as it starts
// at that size or is resized.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const { startApp, waitFor, waitInPage, windowOrigin } = require('./app-driver');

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

  // The page's own watches of sizes (the header's fit, the editor's area) must not resize what
  // they watch: the browser would cut the loop short and log it as an error.
  for (const [width, height] of [[1280, 720], [1920, 1080]]) {
    it(`logs no page error as it starts on a ${width}x${height} screen and as its window is resized`, async () => {
      const shown = await screen(width, height);
      let app;
      try {
        app = await startApp(APP, { env: { DISPLAY: shown.display } });
        const messages = [];
        app.page.socket.on('message', (data) => {
          const outer = JSON.parse(String(data));
          if (outer.method !== 'Target.dispatchMessageFromTarget') return;
          const inner = JSON.parse(outer.params.message);
          if (inner.method === 'Console.messageAdded') messages.push(inner.params.message);
        });
        // The messages logged before are told as well.
        await app.page.send('Console.enable');
        await waitInPage(app.page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
          !!document.querySelector('.blocklyToolboxCategory')`);
        const shownDisplay = process.env.DISPLAY;
        process.env.DISPLAY = shown.display;
        let id;
        try {
          ({ id } = windowOrigin(app.child.pid));
        } finally {
          process.env.DISPLAY = shownDisplay;
        }
        for (const [w, h] of [[width - 180, height - 100], [width, height - 40]]) {
          execFileSync('xdotool', ['windowsize', '--sync', id, String(w), String(h)], { env: { ...process.env, DISPLAY: shown.display } });
          // Sized, the editor's drawing fills its area; two frames later every watch has reported.
          await waitInPage(app.page, 'the resized page', `innerWidth === ${w} && (() => {
            const area = document.getElementById('blocklyDiv').getBoundingClientRect();
            const drawing = workspace.getParentSvg().getBoundingClientRect();
            return Math.abs(area.width - drawing.width) < 1 && Math.abs(area.height - drawing.height) < 1;
          })() && new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))`);
        }
        // Told in order: once this one is in, so is every one before it.
        await app.page.evaluate(`(console.log('resized'), 1)`);
        await waitFor('the page\'s messages', () => messages.some((m) => m.text === 'resized'));
        assert.deepEqual(messages.filter((m) => m.level === 'error').map((m) => m.text), []);
      } finally {
        await app?.stop();
        await shown.stop();
      }
    });
  }
});
