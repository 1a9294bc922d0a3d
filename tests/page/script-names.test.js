// The page's scripts share one global scope: a name declared at the top level of two of them is
// either a load that fails (`let`, `const`, `class`) or a function of one script silently replaced
// by the other's. Each script the document loads is declared, not run, in a context of its own,
// and what it adds to the global scope is read back from the engine.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const inspector = require('node:inspector');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE_ROOT = path.resolve(__dirname, '..', '..');
const PAGE_ROOT = path.join(SOURCE_ROOT, 'res');

// Each script runs in a context of its own with a first statement that throws: the engine has then
// made every top-level binding of the script (functions and `var` on the global object, `let`,
// `const` and `class` in the global lexical scope, which the inspector reads) and run none of its
// code.
const session = new inspector.Session();
session.connect();
const contexts = new Map();
session.on('Runtime.executionContextCreated', ({ params }) => contexts.set(params.context.name, params.context.id));
session.post('Runtime.enable');
const STOP = Symbol('stop');
const globalNames = (context) => vm.runInContext('Object.getOwnPropertyNames(globalThis)', context);
const BUILT_IN = new Set(globalNames(vm.createContext({})));

function topLevelNames(file) {
  const name = `declarations of ${file}`;
  const context = vm.createContext({ stopHere: () => { throw STOP; } }, { name });
  try {
    vm.runInContext('stopHere();\n' + fs.readFileSync(file, 'utf8'), context, { filename: file });
  } catch (error) {
    if (error !== STOP) throw error;
  }
  const declared = Array.from(globalNames(context)).filter((global) => !BUILT_IN.has(global) && global !== 'stopHere');
  return new Promise((resolve, reject) => {
    session.post('Runtime.globalLexicalScopeNames', { executionContextId: contexts.get(name) }, (error, answer) => {
      if (error) reject(error);
      else resolve(declared.concat(Array.from(answer.names)));
    });
  });
}

function pageScripts() {
  const html = fs.readFileSync(path.join(PAGE_ROOT, 'index.html'), 'utf8');
  return [...html.matchAll(/<script\s[^>]*src="(js\/[^"]+)"/g)].map((match) => match[1]);
}

describe('page scripts', () => {
  it('declare no top-level name twice', async () => {
    const scripts = pageScripts();
    assert.ok(scripts.includes('js/i18n.js') && scripts.includes('js/main.js'), scripts.join(' '));
    const owners = new Map();
    for (const script of scripts) {
      for (const name of await topLevelNames(path.join(PAGE_ROOT, script))) owners.set(name, [...(owners.get(name) || []), script]);
    }
    const twice = [...owners].filter(([, where]) => where.length > 1).map(([name, where]) => `${name}: ${where.join(', ')}`);
    assert.deepEqual(twice, []);
  });

  it('are read for every kind of declaration', async () => {
    const probe = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'script-names-')), 'probe.js');
    try {
      fs.writeFileSync(probe, 'function f() {}\nvar v = 1;\nlet l;\nconst c = 2;\nclass K {}\n(function () { var inner; })();\nif (x) { let block; }\n');
      assert.deepEqual((await topLevelNames(probe)).sort(), ['K', 'c', 'f', 'l', 'v']);
    } finally {
      fs.rmSync(path.dirname(probe), { recursive: true, force: true });
    }
  });
});
