// The desktop program's page load: every file of the page is asked of the program once. The
// preload scanner fetches the scripts while the head's editor library runs; a webview that kept
// none of what it fetched would ask for each script again, one after another, as the parser
// reaches it, and the start-up would wait for every one of them.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startApp, waitInPage } = require('./app-driver');

const APP = process.env.MOSKEL_APP;

describe('the desktop program\'s page load', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  let app;
  before(async () => {
    app = await startApp(APP);
  });
  after(async () => {
    await app?.stop();
  });

  it('asks for each page file once', async () => {
    const { page } = app;
    const started = `typeof workspace !== 'undefined' && workspace !== null && document.readyState === 'complete'`;
    await waitInPage(page, 'the start-up', started);
    // The inspector attaches after the first load has begun: the load measured is a reload.
    const asked = new Map();
    const receive = page.receive.bind(page);
    page.receive = (message) => {
      if (message.method === 'Network.requestWillBeSent') {
        const path = message.params.request.url.replace(/^moskel:\/\/localhost\//, '');
        asked.set(path, (asked.get(path) || 0) + 1);
      }
      receive(message);
    };
    await page.send('Network.enable');
    await page.evaluate(`window.pageBeforeReload = true`);
    await page.send('Page.reload', {});
    await waitInPage(page, 'the start-up after the reload', `!window.pageBeforeReload && ${started}`);

    for (const file of ['index.html', 'css/common.css', 'vendor/blockly/blockly.min.js', 'js/i18n.js', 'js/blockly-config.js', 'js/main.js']) {
      assert.equal(asked.get(file), 1, `${file} asked ${asked.get(file) || 0} times`);
    }
    assert.deepEqual([...asked].filter(([, times]) => times > 1), []);
  });
});
