// A control's tooltip in the real window follows what the page says of the control: a click that
// changes the title of the button under the pointer changes the tooltip shown, without the mouse
// moving. The pointer stays where a user's hand leaves it.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const { startApp, waitInPage, whileRunning, windowOrigin } = require('./app-driver');

const APP = process.env.MOSKEL_APP;

// The width of the program's tooltip on the screen, or 0 while none is shown: GTK shows a tooltip
// as a pop-up window of its own, which no window manager would frame.
function tooltipWidth(pid) {
  const search = spawnSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', ''], { encoding: 'utf8' });
  for (const id of search.stdout.trim().split('\n').filter(Boolean)) {
    const info = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    if (info.status !== 0 || !/Override Redirect State: yes/.test(info.stdout) || !/Map State: IsViewable/.test(info.stdout)) continue;
    return Number(/Width: (\d+)/.exec(info.stdout)[1]);
  }
  return 0;
}

describe('the desktop window\'s tooltips', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  it('shows the language button\'s new tooltip after a click, with the mouse still', async () => {
    const app = await startApp(APP);
    try {
      const { page, child } = app;
      await waitInPage(page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
        !!document.querySelector('.blocklyToolboxCategory')`);
      const origin = windowOrigin(child.pid);
      const button = await page.evaluate(`(() => {
        const box = document.getElementById('btnLang').getBoundingClientRect();
        return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2), title: document.getElementById('btnLang').title };
      })()`);
      assert.equal(button.title, 'Switch to English');
      execFileSync('xdotool', ['mousemove', String(origin.x + button.x), String(origin.y + button.y)]);
      const before = await whileRunning(app, 'the tooltip', () => tooltipWidth(child.pid));
      execFileSync('xdotool', ['click', '1']);
      await waitInPage(page, 'the next language', `document.getElementById('btnLang').title === 'Passer en français'`);
      const after = await whileRunning(app, 'the tooltip in the new language', () => {
        const width = tooltipWidth(child.pid);
        return width !== 0 && width !== before && width;
      });
      assert.notEqual(after, before);
    } finally {
      await app.stop();
    }
  });
});
