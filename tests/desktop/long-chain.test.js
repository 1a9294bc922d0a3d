// A project and a template file holding one chain of 300 blocks, opened in the desktop program:
// the file reaches the page whole, however deep the chain nests, and the user reads that there are
// too many blocks, with the workspace as it was.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, waitInPage } = require('./app-driver');

const APP = process.env.MOSKEL_APP;
const LENGTH = 300;

// One chain of `length` nouns, as the block editor writes it.
function chain(length) {
  let block = null;
  for (let i = length; i >= 1; i -= 1) {
    const state = { type: 'moskel_noun', id: `b${i}`, fields: { TEXT: `n${i}` } };
    if (block) state.next = { block };
    block = state;
  }
  return block;
}

describe('a chain too long for the workspace, from a file', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  let app;
  let dir;
  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-long-'));
    app = await startApp(APP);
  });
  after(async () => {
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  it('is refused as too many blocks, from a project and from a template file', async () => {
    const { page } = app;
    await waitInPage(page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
      !!window.projectSidebar && !!window.templateManager && window.projectManager.getCurrentProject() !== null`);
    const project = path.join(dir, 'long.moskel');
    fs.writeFileSync(project, JSON.stringify({ version: '1.0.0',
      metadata: { name: 'long', createdAt: '2026-01-01T00:00:00Z', modifiedAt: '2026-01-01T00:00:00Z' },
      workspace: { blocks: { languageVersion: 0, blocks: [{ ...chain(LENGTH), x: 0, y: 0 }] } },
      settings: { zoom: 1, scrollX: 0, scrollY: 0 } }, null, 2));
    const template = path.join(dir, 'long.moskel-template');
    fs.writeFileSync(template, JSON.stringify({ type: 'moskel-template', version: '1.0.0',
      template: { name: 'long', blocks: chain(LENGTH) } }, null, 2));

    const seen = await page.evaluate(`(async () => {
      const notices = [];
      window.alert = (message) => { notices.push(String(message)); };
      // The user's work, as a project just opened: clean, so that nothing asks before the next.
      window.projectManager.applyOpenedProject({ version: '1.0.0',
        metadata: { name: 'mine', createdAt: '2026-01-01T00:00:00Z', modifiedAt: '2026-01-01T00:00:00Z' },
        workspace: { blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun', fields: { TEXT: 'mine' }, x: 20, y: 20 }] } },
        settings: { zoom: 1, scrollX: 0, scrollY: 0 } }, null);
      await window.projectSidebar.openProject(${JSON.stringify(project)});
      const data = await invoke('import_template', { path: ${JSON.stringify(template)} });
      const problem = templateManager.importProblem(data);
      // In the language the page shows, whichever it is.
      const tooMany = t('workspace.refused.tooManyBlocks', { count: ${LENGTH}, limit: 100 });
      return { notices, expected: [t('project.load.failed') + ': ' + tooMany], dsl: getWorkspaceCode(),
        problem: problem && problem.reason, tooMany, templates: templateManager.getTemplates().length };
    })()`);
    assert.match(seen.tooMany, /300/);
    assert.deepEqual(seen.notices, seen.expected);
    assert.deepEqual([seen.dsl, seen.problem, seen.templates], ['_N:mine', seen.tooMany, 0]);
  });
});
