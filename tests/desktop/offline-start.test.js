// The desktop program started on a machine without a network: its page comes up with a working
// block editor, and a block dragged from the toolbox with the real mouse lands in the workspace.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startApp, waitInPage, windowOrigin, dropFirstToolboxBlock } = require('./app-driver');

const APP = process.env.MOSKEL_APP;

describe('the desktop program offline', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  let app;
  before(async () => {
    app = await startApp(APP);
  });
  after(async () => {
    await app?.stop();
  });

  it('starts with the block editor, and a block dragged from the toolbox lands in the workspace', async () => {
    const { page } = app;
    await waitInPage(page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
      !!document.querySelector('.blocklyToolboxCategory')`);
    assert.equal(await page.evaluate(`typeof Blockly`), 'object');
    assert.equal(await page.evaluate(`document.querySelector('#blocklyDiv .editor-unavailable')`), null);
    assert.equal(await page.evaluate(`workspace.getAllBlocks(false).length`), 0);

    const origin = windowOrigin(app.child.pid);
    await dropFirstToolboxBlock(page, origin);
    await waitInPage(page, 'the dropped block', `workspace.getAllBlocks(false).length === 1`);
    await waitInPage(page, 'its prompt', `document.getElementById('promptPreview').textContent.trim() !== ''`);
  });
});
