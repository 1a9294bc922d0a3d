// Shared pieces of the findings and patterns panel tests: the check that the host answers the
// sentence commands, and in-page helpers that lay out chains and read the workspace back.
'use strict';

const { hostHasCommand } = require('./harness');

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
  window.__state = () => JSON.stringify(Blockly.serialization.workspaces.save(workspace));
  window.__history = () => ({ undo: workspace.getUndoStack().length, redo: workspace.getRedoStack().length });
`;

module.exports = { missingSentenceCommands, WORKSPACE_HELPERS };
