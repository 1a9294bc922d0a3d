// The page's scripts find each other by the names they publish, at run time: a renamed member or a
// misspelt module leaves a path broken that only a test walking it would see. TypeScript's checker
// reads them as the page loads them and finds every such read at once.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SOURCE_ROOT, pageScripts, pageProgram, format, ts } = require('../../tools/page-check/page-program');

describe('the page as the type checker reads it', () => {
  it('takes in every script of the bundle, those the page loads first and in its order', () => {
    const loaded = pageScripts();
    assert.ok(loaded.length > 30, loaded.join(' '));
    const folder = path.join(SOURCE_ROOT, 'res', 'js');
    const present = fs.readdirSync(folder).filter((file) => file.endsWith('.js')).map((file) => path.join(folder, file));
    const read = pageProgram().getRootFileNames().filter((file) => file.startsWith(folder));
    assert.deepEqual([...read].sort(), present.sort());
    assert.deepEqual(read.slice(0, loaded.length), loaded);
  });

  it('finds nothing wrong', () => {
    const program = pageProgram();
    const diagnostics = ts.getPreEmitDiagnostics(program);
    assert.equal(diagnostics.length, 0, format(diagnostics));
    // Blockly's declarations were found: a read of a member it lacks is an error, not an `any`.
    const checker = program.getTypeChecker();
    const main = program.getSourceFile(path.join(SOURCE_ROOT, 'res', 'js', 'blockly-config.js'));
    const blockly = checker.resolveName('Blockly', main, ts.SymbolFlags.Value, false);
    assert.ok(blockly && checker.getTypeOfSymbol(blockly).getProperty('WorkspaceSvg'), 'Blockly is typed by its own declarations');
  });
});
