// The window's opening size: 1920x1000 inside where the screen holds it, the screen's work area
// on a smaller one, so that nothing of the page starts off screen; under a window manager, the
// frame it adds (title bar and borders) fits the work area too; and no page error as it starts at
// that size or is resized.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const { startApp, waitFor, ProgramEnded, waitInPage, whileRunning, windowOrigin } = require('./app-driver');

const APP = process.env.MOSKEL_APP;

// A virtual screen of its own, `width` by `height` (with a second monitor `beside` it, its
// [width, height], when given); resolves { display, stop } once it is up.
function screen(width, height, beside) {
  return new Promise((resolve, reject) => {
    const monitors = ['-screen', '0', `${width}x${height}x24`, ...(beside ? ['+xinerama', '-screen', '1', `${beside.join('x')}x24`] : [])];
    const server = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', ...monitors],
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

// The numbers of a window's X property: [] while it has none.
function property(display, id, name) {
  const shown = spawnSync('xprop', ['-display', display, '-id', id, name], { encoding: 'utf8' });
  const values = /=\s*(.*)$/m.exec(shown.stdout || '');
  return values ? values[1].split(',').map((value) => Number.parseInt(value.trim(), 10)).filter(Number.isFinite) : [];
}

// The frame the window manager put around the program's window, once it has framed it:
// { x, y, width, height } on the screen, or null.
function frameOf(display, pid) {
  const search = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)],
    { encoding: 'utf8', env: { ...process.env, DISPLAY: display } });
  const id = (search.stdout || '').trim().split('\n').pop();
  if (!id) return null;
  const extents = property(display, id, '_NET_FRAME_EXTENTS');
  if (extents.length !== 4) return null;
  const info = spawnSync('xwininfo', ['-display', display, '-id', id], { encoding: 'utf8' }).stdout || '';
  const value = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  const [left, right, top, bottom] = extents;
  return { x: value('Absolute upper-left X') - left, y: value('Absolute upper-left Y') - top,
    width: value('Width') + left + right, height: value('Height') + top + bottom };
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

  // The program opens on the first monitor; the window manager would keep a window there that fits
  // the whole screen.
  it('fits its frame into a 1366x768 monitor beside a 1920x1080 one, under a window manager', async () => {
    const shown = await screen(1366, 768, [1920, 1080]);
    const manager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: { ...process.env, DISPLAY: shown.display } });
    let app;
    try {
      await waitFor('the window manager', () => {
        if (manager.exitCode !== null) throw new ProgramEnded(`openbox ended (${manager.exitCode})`);
        return /window id/.test(spawnSync('xprop', ['-display', shown.display, '-root', '_NET_SUPPORTING_WM_CHECK'],
          { encoding: 'utf8' }).stdout);
      });
      app = await startApp(APP, { env: { DISPLAY: shown.display } });
      await waitInPage(app.page, 'the page in its window', 'document.readyState === "complete" && innerWidth > 0');
      const frame = await whileRunning(app, 'the frame to fit the screen', () => {
        const now = frameOf(shown.display, app.child.pid);
        return now && now.x >= 0 && now.y >= 0 && now.x + now.width <= 1366 && now.y + now.height <= 768 && now;
      });
      assert.ok(frame.height > await app.page.evaluate('innerHeight'), `a frame around the page: ${JSON.stringify(frame)}`);
    } finally {
      await app?.stop();
      manager.kill('SIGTERM');
      await shown.stop();
    }
  });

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
