// Shared pieces of the panel tests: the check that the host answers the sentence commands, in-page
// helpers that lay out chains and read the workspace back, and the set-up of the AI panels' tests.
'use strict';

const { hostHasCommand, openPage, settle } = require('./harness');

const SENTENCE_COMMANDS = [
  ['generate_prompt_from_text', { input: 'x' }],
  ['validate_dsl_sequence', { input: 'x' }],
  ['get_patterns', {}],
  ['analyze_dsl_patterns', { input: 'x' }],
];

// A reason to skip the tests that need the sentence commands, or false when the host has them all.
async function missingSentenceCommands(host) {
  const missing = [];
  for (const [cmd, args] of SENTENCE_COMMANDS) {
    if (!(await hostHasCommand(host, cmd, args))) missing.push(cmd);
  }
  return missing.length ? `the browser-test host does not answer ${missing.join(', ')} yet` : false;
}

// Installed with the page. A chain is [x, y, [type, text?], ...]; chains are read back the same way.
const WORKSPACE_HELPERS = `
  window.__load = (chains) => {
    const blocks = chains.map(([x, y, ...members]) => {
      let next;
      for (const [type, text] of members.slice().reverse()) {
        const state = { type };
        if (text !== undefined) state.fields = { TEXT: text };
        if (next) state.next = { block: next };
        next = state;
      }
      return Object.assign(next, { x, y });
    });
    workspace.clear();
    Blockly.serialization.workspaces.load({ blocks: { languageVersion: 0, blocks } }, workspace);
    workspace.clearUndo();
  };
  window.__chains = () => workspace.getTopBlocks(true).map((top) => {
    const at = top.getRelativeToSurfaceXY();
    const chain = [Math.round(at.x), Math.round(at.y)];
    for (let block = top; block; block = block.getNextBlock()) {
      chain.push(block.getField('TEXT') ? [block.type, block.getFieldValue('TEXT')] : [block.type]);
    }
    return chain;
  });
  // Chains in reading order, ids and every top block's position included: an undo that puts the
  // blocks back in another place has not undone the change.
  window.__state = () => JSON.stringify(workspace.getTopBlocks(true)
    .map((top) => Blockly.serialization.blocks.save(top, { addCoordinates: true })));
  // Counts the preview runs under way, so that a test can wait until the last one for the current
  // DSL text has written everything.
  window.__trackPreview = () => {
    const run = window.updatePreview;
    // An older run may end after a newer one: what counts is the text of the newest run started.
    const preview = window.__preview = { pending: 0, lastText: null };
    window.updatePreview = async (text) => {
      preview.pending += 1;
      preview.lastText = text;
      try {
        return await run(text);
      } finally {
        preview.pending -= 1;
      }
    };
  };
  window.__previewSettled = () => window.__preview.pending === 0 && (window.__preview.lastText ?? '') === getWorkspaceCode();
  window.__history = () => ({ undo: workspace.getUndoStack().length, redo: workspace.getRedoStack().length });
`;

// Waits until the preview pipeline has finished its run for the workspace as it stands.
async function waitForPipeline(page) {
  await settle(page, 20);
  await page.waitForFunction(() => window.__previewSettled()).catch(async (error) => {
    const state = await page.evaluate(() => ({ preview: window.__preview, code: getWorkspaceCode() }));
    throw new Error(`${error.message}; preview runs ${JSON.stringify(state)}`);
  });
}

// For the AI panels: the host's fake provider and scripted dialogs emptied, keys stored for OpenAI
// and Anthropic and none for Google; then the page in English with the chain helpers, the preview
// tracked and the floating palette closed (it starts open over the lower right corner, where the
// panels are).
async function openAiPage(browser, host) {
  await fetch(new URL('/__test/ai', host.url), { method: 'DELETE' });
  await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
  await host.invoke('save_api_key', { provider: 'openai', apiKey: 'sk-fake-openai' });
  await host.invoke('save_api_key', { provider: 'anthropic', apiKey: 'sk-fake-anthropic' });
  await host.invoke('delete_api_key', { provider: 'google' });
  const view = await openPage(browser, host, { storage: { 'moskel-lang': 'en' }, initScript: WORKSPACE_HELPERS });
  await view.page.evaluate(() => {
    window.__trackPreview();
    if (window.floatingPaletteInstance?.isVisible()) window.floatingPaletteInstance.toggle();
  });
  return view;
}

module.exports = { missingSentenceCommands, WORKSPACE_HELPERS, waitForPipeline, openAiPage };
