// Every rebuild, replacement and clearing of the workspace runs through the project's one function
// for it (which ends an open edit and settles the unsaved mark first): read from the page's scripts,
// no code elsewhere clears, fills, builds or disposes the workspace outside it, and driven in the
// page, each way the user has of replacing the workspace does so inside it alone.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SOURCE_ROOT, skipReason, startHostAndBrowser, closeAll, openPage } = require('./harness');

const SCRIPTS = path.join(SOURCE_ROOT, 'res', 'js');
// The editor's own operations on a whole workspace: a headless scratch workspace is not the user's.
const WORKSPACE_OPERATIONS = /\b(ws|workspace|target|old)\.(clear|dispose)\(\)|serialization\.workspaces\.load\([^,]+,\s*(?!\s|scratch\b)|Blockly\.inject\(/;
// Where a function or method begins.
const FUNCTION_START = /^\s*(async\s+)?(function\b|(?!(if|for|while|switch|catch|with)\b)[A-Za-z_$][\w$]*\s*\([^)]*\)\s*\{\s*$)/;
// The project and the editor's own scripts, whose replacing and rebuilding functions are the one
// function's parts: the page test below holds them to it.
const OWN_SCRIPTS = new Set(['project-manager.js', 'blockly-config.js']);

// Records each operation on the user's workspace and whether the one function was running.
const RECORDER = `
  Error.stackTraceLimit = 200;
  window.__outside = [];
  const inside = () => new Error().stack.includes('replaceAllOrNothing');
  const watch = (owner, name, isUsers) => {
    const real = owner[name];
    owner[name] = function watched(...args) {
      if (window.__watching && isUsers(this, args) && !inside()) window.__outside.push(window.__watching + ': ' + name);
      return real.apply(this, args);
    };
  };
  window.addEventListener('DOMContentLoaded', () => {
    const users = (ws) => ws instanceof Blockly.WorkspaceSvg && !ws.isFlyout && !ws.isMutator;
    watch(Blockly.WorkspaceSvg.prototype, 'clear', (self) => users(self));
    watch(Blockly.WorkspaceSvg.prototype, 'dispose', (self) => users(self));
    watch(Blockly.serialization.workspaces, 'load', (self, args) => users(args[1]));
    watch(Blockly, 'inject', () => true);
  });
`;

const NOUN = (text) => ({ blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun', fields: { TEXT: text }, x: 10, y: 10 }] } });

describe('the one way of replacing the workspace', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    view = await openPage(browser, host, { storage: { 'moskel-lang': 'en' }, initScript: RECORDER });
  });
  after(async () => {
    await closeAll(view, browser, host);
  });

  it('is the only place outside the project and the editor that clears, fills or disposes it', () => {
    const outside = [];
    for (const name of fs.readdirSync(SCRIPTS).filter((file) => file.endsWith('.js') && !OWN_SCRIPTS.has(file))) {
      const lines = fs.readFileSync(path.join(SCRIPTS, name), 'utf8').split(/\r?\n/);
      lines.forEach((line, index) => {
        if (!WORKSPACE_OPERATIONS.test(line.replace(/\/\/.*$/, ''))) return;
        // Inside the one function's callback: between the call and the start of its function.
        let at = index;
        while (at >= 0 && !lines[at].includes('replaceAllOrNothing(') && !FUNCTION_START.test(lines[at])) at -= 1;
        if (at < 0 || !lines[at].includes('replaceAllOrNothing(')) outside.push(`${name}:${index + 1}: ${line.trim()}`);
      });
    }
    assert.deepEqual(outside, []);
  });

  it('runs every way the user replaces the workspace inside it', async () => {
    const { page } = view;
    const ways = {
      'a change of language': () => i18n.setLocale('fr'),
      'New': () => projectManager.newProject(false),
      'Open and the sidebar': () => projectManager.applyOpenedProject({ version: '1.0.0', metadata: { name: 'P' },
        workspace: window.__noun('opened'), settings: {} }, '/tmp/P.moskel'),
      'a received workspace (QR, LAN)': () => applyReceivedWorkspace({ workspace: JSON.stringify(window.__noun('received')),
        replaceConfirmed: true }),
      'a pattern': () => patternUI.applyPattern({ blocks: [{ blockType: 'moskel_noun', defaultValue: 'pattern' }] }),
      'a wizard': async () => {
        await wizardManager.loadWizardTemplates();
        wizardManager.showModal();
        const instance = wizardManager.instance;
        instance.startWizard(instance.wizardTemplates[0].id);
        instance.applyToWorkspace();
        wizardManager.hideModal();
      },
    };
    const outside = await page.evaluate(async ([names, sources, noun]) => {
      window.__noun = new Function('text', `return (${noun})(text);`);
      for (const name of names) {
        window.__watching = name;
        await new Function(`return (${sources[name]})();`)();
        window.__watching = null;
      }
      return window.__outside;
    }, [Object.keys(ways), Object.fromEntries(Object.entries(ways).map(([name, way]) => [name, way.toString()])), NOUN.toString()]);
    assert.deepEqual(outside, []);
    // Each way did replace it.
    assert.equal(await page.evaluate(() => workspace.getAllBlocks(false).length > 0), true);
  });
});
