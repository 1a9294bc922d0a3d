// Every rebuild, replacement and clearing of the workspace runs through the project's one function
// for it (which ends an open edit and settles the unsaved mark first): read from the page's scripts,
// no code elsewhere clears, fills, builds or disposes the workspace outside it, and driven in the
// page, each way the user has of replacing the workspace does so inside it alone.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { SOURCE_ROOT, skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');
const { pageProgram, ts } = require('../../tools/page-check/page-program');

const SCRIPTS = path.join(SOURCE_ROOT, 'res', 'js');
// The project and the editor's own scripts, whose replacing and rebuilding functions are the one
// function's parts: the page test below holds them to it.
const OWN_SCRIPTS = new Set(['project-manager.js', 'blockly-config.js']);

// The editor's operations on a whole workspace, each with its members as paths from the library
// object (a workspace known only as the editor's base class has its own).
const WORKSPACE_OPERATIONS = {
  inject: [['inject']],
  load: [['serialization', 'workspaces', 'load']],
  clear: [['WorkspaceSvg', 'clear'], ['Workspace', 'clear']],
  dispose: [['WorkspaceSvg', 'dispose'], ['Workspace', 'dispose']],
};

// Every use of those members in the page's scripts, as the type checker resolves each name: through
// any alias of the library, any name of the workspace and however the call is laid out. Each with
// the workspace it works on and whether it runs inside the one function.
function workspaceOperationUses() {
  const program = pageProgram();
  const checker = program.getTypeChecker();
  const resolved = (symbol) => (symbol && symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol);
  const anyScript = program.getSourceFile(path.join(SCRIPTS, 'main.js'));
  const library = checker.getTypeOfSymbol(checker.resolveName('Blockly', anyScript, ts.SymbolFlags.Value, false));
  const memberAt = (steps) => {
    let type = library;
    let symbol = null;
    for (const step of steps) {
      symbol = type.getProperty(step);
      assert.ok(symbol, `Blockly has ${steps.join('.')}`);
      type = checker.getTypeOfSymbol(symbol);
      // A class: its members are those of its instances.
      const made = type.getConstructSignatures();
      if (made.length > 0) type = made[0].getReturnType();
    }
    return resolved(symbol);
  };
  const operations = new Map(Object.entries(WORKSPACE_OPERATIONS)
    .flatMap(([operation, members]) => members.map((steps) => [memberAt(steps), operation])));
  const names = new Set(Object.values(WORKSPACE_OPERATIONS).flat().map((steps) => steps[steps.length - 1]));
  // A workspace the script makes for itself without a view (to try a serialization on) is not the
  // user's.
  const headless = (target) => {
    const declaration = target && ts.isIdentifier(target) ? checker.getSymbolAtLocation(target)?.valueDeclaration : null;
    const made = declaration && ts.isVariableDeclaration(declaration) ? declaration.initializer : null;
    return Boolean(made) && ts.isNewExpression(made) && memberAt(['Workspace']) === resolved(checker.getSymbolAtLocation(
      ts.isPropertyAccessExpression(made.expression) ? made.expression.name : made.expression));
  };
  const uses = [];
  for (const file of program.getSourceFiles().filter((source) => source.fileName.startsWith(SCRIPTS + path.sep))) {
    const visit = (node) => {
      const name = ts.isPropertyAccessExpression(node) ? node.name
        : ts.isElementAccessExpression(node) && ts.isStringLiteralLike(node.argumentExpression) ? node.argumentExpression : null;
      const operation = name && names.has(name.text) ? operations.get(resolved(checker.getSymbolAtLocation(name))) : null;
      if (operation) {
        const call = ts.isCallExpression(node.parent) ? node.parent : null;
        // The workspace worked on: the receiver of clear and dispose, the target of a load.
        const target = operation === 'clear' || operation === 'dispose' ? node.expression : operation === 'load' ? call?.arguments[1] : null;
        const line = file.getLineAndCharacterOfPosition(node.getStart(file)).line + 1;
        uses.push({ script: path.basename(file.fileName), line, operation, text: (call || node).getText(file).replace(/\s+/g, ' '),
                    headless: headless(target), inside: insideReplacement(node) });
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return uses;
}

// Whether `node` runs in a callback given to `replaceAllOrNothing`: the nearest function around it
// that is no inline callback of its own is that one.
function insideReplacement(node) {
  for (let at = node.parent; at; at = at.parent) {
    if (ts.isArrowFunction(at) || ts.isFunctionExpression(at)) {
      const call = at.parent;
      if (ts.isCallExpression(call) && call.arguments[0] === at) {
        const callee = call.expression;
        const name = ts.isPropertyAccessExpression(callee) ? callee.name.text : callee.getText();
        if (name === 'replaceAllOrNothing') return true;
      }
    } else if (ts.isFunctionLike(at) || ts.isSourceFile(at)) {
      return false;
    }
  }
  return false;
}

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
    const uses = workspaceOperationUses();
    // The search sees the editor's own uses, so that an empty answer below is not a blind one.
    const own = uses.filter((use) => OWN_SCRIPTS.has(use.script)).map((use) => use.operation);
    assert.deepEqual([...new Set(own)].sort(), Object.keys(WORKSPACE_OPERATIONS).sort());
    const outside = uses.filter((use) => !OWN_SCRIPTS.has(use.script) && !use.headless && !use.inside)
      .map((use) => `${use.script}:${use.line}: ${use.text}`);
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

  // Text typed into a block whose editor is still open when the workspace is replaced: each way
  // either asks first (and "no" keeps the text) or takes the text in before it replaces anything,
  // so that it is marked unsaved and an undo brings it back.
  it('keeps text typed into an open block, or asks about it, whichever way replaces the workspace', async () => {
    const { page } = view;
    // A click on a button leaves the focus where it was, as it does in the desktop's webview: the
    // block's editor is still open when the button's action begins.
    await page.evaluate(() => document.addEventListener('mousedown', (event) => {
      if (event.target instanceof Element && event.target.closest('button')) event.preventDefault();
    }, true));
    const dialogs = (route, body) => fetch(new URL(route, host.url), body ? { method: 'POST', body: JSON.stringify(body) } : { method: 'DELETE' });
    const questions = async () => (await (await fetch(new URL('/__test/dialogs', host.url))).json()).requests
      .filter((request) => request.kind === 'confirm');
    const nounText = () => page.evaluate(() => workspace.getAllBlocks(false).find((block) => block.type === 'moskel_noun')?.getFieldValue('TEXT') ?? null);
    const ways = [
      ['New', () => page.click('#btnNew')],
      ['Open', () => page.click('#btnOpen')],
      ['a wizard', async () => {
        await page.click('#btnWizard');
        await page.locator('#wizardCardList .wizard-card:not(.wizard-card-create)').first().click();
        // Each step answered with its first choice, up to the last.
        for (let step = 1; await page.locator('#btnWizardApply').isHidden(); step += 1) {
          assert.ok(step < 20, 'the wizard ends');
          const option = page.locator('#wizardStepOptions .wizard-option:visible').first();
          if ((await option.count()) > 0) await option.click();
          await page.click('#btnWizardNext');
        }
        await page.click('#btnWizardApply');
      }],
      ['a change of language', () => page.click('#btnLang')],
    ];
    for (const [way, act] of ways) {
      const typed = `Typed before ${way}`;
      await page.evaluate((state) => projectManager.replaceAllOrNothing(() => loadWorkspaceState(state)), NOUN('as saved'));
      await page.evaluate(() => projectManager.resetDirtyState());
      await page.evaluate(() => workspace.clearUndo());
      await settle(page, 50);
      await dialogs('/__test/dialogs');
      await dialogs('/__test/dialogs', { answers: [false] });
      const at = await page.evaluate(() => {
        const rect = workspace.getAllBlocks(false)[0].getField('TEXT').getSvgRoot().getBoundingClientRect();
        return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
      });
      await page.mouse.click(at.x, at.y);
      await page.waitForFunction(() => Blockly.WidgetDiv.isVisible());
      await page.keyboard.press('Control+a');
      await page.keyboard.type(typed);
      await page.evaluate(() => { window.__replaced = workspace; });
      await act();
      // Asked, or done: the question was put, or the workspace was rebuilt or no longer holds the
      // block as typed.
      await page.waitForFunction(() => !Blockly.WidgetDiv.isVisible());
      const end = Date.now() + 60000;
      const replaced = () => page.evaluate(() => workspace !== window.__replaced);
      while ((await questions()).length === 0 && (await nounText()) === typed && !(await replaced())) {
        assert.ok(Date.now() < end, `${way} neither asked nor replaced the workspace`);
        await settle(page, 10);
      }
      await settle(page, 300);
      if ((await questions()).length > 0) {
        assert.equal(await nounText(), typed, `${way}: "no" keeps the text`);
      } else {
        await page.waitForFunction(() => window.projectManager.whenReplacementsQuiet().then(() => true));
        assert.equal(await page.evaluate(() => projectManager.hasUnsavedChanges()), true, `${way}: the typed text is unsaved`);
        if ((await nounText()) !== typed) {
          await page.click('#btnUndo');
          assert.equal(await nounText(), typed, `${way}: an undo brings the typed text back`);
        }
      }
      for (const modal of await page.locator('.modal-overlay.modal-visible').all()) await page.keyboard.press('Escape');
    }
  });
});
