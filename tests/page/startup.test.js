// Start-up of the page: the order of its steps, what stops it, the bridge, the initial button states
// and the unload warning.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage, waitForConsole, settle } = require('./harness');

// Stand-ins for the page modules: each logs when its start begins and ends, so that the console shows
// the order and whether the start-up waited. They are read-only, so that the real scripts of the
// modules that exist, which load later and assign their objects to `window`, cannot replace them.
// The colour-theme dialog wiring is the main script's own function and runs for real.
function moduleStubs({ failing = [] } = {}) {
  return `(() => {
    const failing = ${JSON.stringify(failing)};
    const step = (name, ms) => () => {
      console.log('step ' + name + ' start');
      if (!ms) { if (failing.includes(name)) throw new Error(name + ' broke'); return undefined; }
      return new Promise((resolve, reject) => setTimeout(() => {
        console.log('step ' + name + ' end');
        failing.includes(name) ? reject(new Error(name + ' broke')) : resolve();
      }, ms));
    };
    const stand = (name, value) => Object.defineProperty(window, name, { configurable: true, writable: false, value });
    stand('projectManager', { init: step('projectManager', 30), hasUnsavedChanges: () => window.__unsaved === true });
    stand('patternUI', { loadPatterns: step('patternUI', 20), clearSuggestions() {}, async analyzeCurrent() {} });
    stand('apiKeyManager', { init: step('apiKeyManager', 10) });
    stand('aiSendManager', { init: step('aiSendManager', 10), updateSendButton: () => console.log('step refresh send') });
    stand('aiCompareManager', { init: step('aiCompareManager', 10), updateCompareButton: () => console.log('step refresh compare') });
    stand('FloatingPalette', class { constructor() { console.log('step palette made'); } toggle() {} });
    stand('blockFavoritesManager', { getPaletteState: () => ({ isVisible: true, isMinimized: false, position: null }) });
    stand('colorThemeManager', { init: step('colorThemeManager'), applyTheme: () => console.log('step colours applied') });
    stand('exportManager', { init: step('exportManager', 10) });
    stand('projectSidebar', { init: step('projectSidebar') });
    stand('templateEditor', { init: step('templateEditor') });
    stand('templateExportManager', { init: step('templateExportManager') });
    stand('categoryEditor', { init: step('categoryEditor') });
    stand('qrShareManager', { init: step('qrShareManager', 10) });
    stand('lanShareManager', { init: step('lanShareManager', 10) });
    stand('wizardManager', { init: step('wizardManager', 10) });
    stand('wizardEditor', { init: step('wizardEditor') });
  })();`;
}

const FULL_ORDER = [
  'Moskel Vav initialized', 'Command bridge found', 'Blockly workspace initialized', 'Undo/Redo listener initialized',
  'step projectManager start', 'step projectManager end',
  'Keyboard shortcuts initialized', 'Toolbar buttons initialized', 'Locale change listener initialized',
  'Escape key handler initialized',
  'step patternUI start', 'step patternUI end', 'Pattern templates loaded',
  'step apiKeyManager start', 'step apiKeyManager end', 'step aiSendManager start', 'step aiSendManager end',
  'step aiCompareManager start', 'step aiCompareManager end', 'AiCompareManager init failed:',
  'step refresh send', 'step refresh compare', 'step palette made', 'step colours applied',
  'step exportManager start', 'step exportManager end', 'Export manager initialized',
  'step projectSidebar start', 'Project sidebar initialized',
  'step colorThemeManager start', 'Color Theme modal event listeners initialized', 'Color Theme manager initialized',
  'step templateEditor start', 'Template editor initialized',
  'step templateExportManager start', 'Template export manager initialized',
  'step categoryEditor start', 'Category editor initialized',
  'step qrShareManager start', 'step qrShareManager end', 'QR Share manager initialized',
  'step lanShareManager start', 'step lanShareManager end', 'LAN Share manager initialized',
  'step wizardManager start', 'step wizardManager end', 'Wizard manager initialized',
  'step wizardEditor start', 'Wizard editor initialized', 'Start-up complete',
];

// A bridge of the test's own in place of the host's: each call that reaches it is logged as it goes
// out, among the start-up's own lines and in the page's order, and goes on to the host's command
// table; the `failing` commands are refused instead.
function recordingBridge({ failing = [] } = {}) {
  return `(() => {
    const failing = ${JSON.stringify(failing)};
    const invoke = (cmd, args) => {
      console.log('call ' + cmd);
      if (failing.includes(cmd)) return Promise.reject(cmd + ' refused');
      return fetch('/__invoke', { method: 'POST', body: JSON.stringify({ cmd, args: args === undefined ? {} : args }) })
        .then((response) => response.json())
        .then((answer) => { if ('ok' in answer) return answer.ok; throw answer.err; });
    };
    window.__HOST_INTERNALS__ = Object.freeze({ invoke });
  })();`;
}

// The commands that reached the bridge between two console lines of the start-up.
function callsBetween(messages, first, last) {
  const lines = messages.map((m) => m.text);
  const from = lines.findIndex((text) => text.startsWith(first));
  const to = lines.findIndex((text) => text.startsWith(last));
  assert.ok(from >= 0 && to > from, `"${first}" and then "${last}" on the console`);
  return lines.slice(from, to).filter((text) => text.startsWith('call ')).map((text) => text.slice('call '.length));
}

function orderSeen(messages) {
  return messages.map((m) => m.text).map((text) => FULL_ORDER.find((line) => text.startsWith(line))).filter(Boolean);
}

describe('page start-up', { skip: skipReason() }, () => {
  let host;
  let browser;
  before(async () => ({ host, browser } = await startHostAndBrowser()));
  after(() => closeAll(browser, host));

  it('starts the modules in order, waiting where it must, and passes over a failing compare manager', async () => {
    const view = await openPage(browser, host, { initScript: moduleStubs({ failing: ['aiCompareManager'] }) });
    try {
      assert.deepEqual(orderSeen(view.messages), FULL_ORDER);
      assert.equal(await view.page.$eval('#floatingPalette', (el) => el.style.display), 'flex');
    } finally {
      await view.close();
    }
  });

  // A step that waited for a round trip of its own waited for the frames drawn meanwhile too.
  it('sends the backend reads of its steps before the editor is made, and each step takes its own', async () => {
    const view = await openPage(browser, host, { bridge: false, initScript: recordingBridge() });
    try {
      const ahead = callsBetween(view.messages, 'Command bridge found', 'Blockly workspace initialized');
      assert.ok(ahead.length > 0);
      // The title follows the first project: a write, which waits for its project.
      assert.deepEqual(callsBetween(view.messages, 'Blockly workspace initialized', 'Start-up complete'), ['set_window_title']);
      assert.equal(await view.page.evaluate(() => document.title), 'Untitled - Moskel');
      assert.ok((await view.page.$$('#aiProviderSelect option')).length > 1, 'the send section lists the providers');
      assert.ok((await view.page.$$('#patternTemplates .pattern-item')).length > 0, 'the pattern list is shown');

      // Once started, the page asks the backend again for what was read ahead.
      const asked = (command) => view.messages.filter((m) => m.text === 'call ' + command).length;
      const before = asked(ahead[0]);
      await view.page.evaluate((command) => pageHelpers.bridgeInvoke()(command, {}).catch(() => {}), ahead[0]);
      assert.equal(asked(ahead[0]), before + 1);
    } finally {
      await view.close();
    }
  });

  it('gives a step the failure of its read sent ahead, as its own call would have', async () => {
    const view = await openPage(browser, host, { bridge: false, initScript: recordingBridge({ failing: ['create_new_project'] }) });
    try {
      assert.deepEqual(callsBetween(view.messages, 'Blockly workspace initialized', 'Start-up complete'), ['set_window_title']);
      assert.ok(view.messages.some((m) => m.text.startsWith('Failed to create a project, making one locally')));
      assert.equal(await view.page.evaluate(() => projectManager.getCurrentProject().metadata.name), 'Untitled');
    } finally {
      await view.close();
    }
  });

  it('stops at the first other step that fails, and the editor still gets its sounds', async () => {
    const view = await openPage(browser, host, { waitReady: false, initScript: moduleStubs({ failing: ['exportManager'] }) });
    try {
      await waitForConsole(view.messages, 'step exportManager end');
      await settle(view.page, 200);
      const seen = orderSeen(view.messages);
      assert.equal(seen.at(-1), 'step exportManager end');
      assert.ok(view.messages.some((m) => m.type === 'pageerror' && m.text.includes('exportManager broke')));
      await view.page.waitForFunction(() => workspace.getAudioManager().sounds.size > 0);
    } finally {
      await view.close();
    }
  });

  // Both ways the editor library can fail to arrive: the file cannot be fetched, or it does not match
  // the digest pinned in the document. The page then says so where the blocks would be, in its
  // language, and the rest of it starts and works.
  for (const blockly of ['unreachable', 'tampered']) {
    it(`says in the workspace that the editor is missing when Blockly is ${blockly}, and the rest still works`, async () => {
      const view = await openPage(browser, host, { blockly });
      try {
        const notice = () => view.page.textContent('#blocklyDiv .editor-unavailable');
        assert.equal(await view.page.evaluate(() => typeof Blockly), 'undefined');
        assert.equal(await notice(), 'ブロックエディターを読み込めませんでした。ほかの機能はそのまま使えます。');
        assert.ok(view.messages.some((m) => m.type === 'error' && m.text.startsWith('Block editor failed to start')));

        const mode = () => view.page.evaluate(() => document.documentElement.getAttribute('data-theme') || 'light');
        const before = await mode();
        await view.page.click('#btnTheme');
        assert.notEqual(await mode(), before);

        await view.page.click('#btnLang');
        assert.equal(await view.page.textContent('.subtitle'), 'Visual Prompt Language Generator');
        assert.equal(await notice(), 'The block editor could not be loaded. The other features still work.');

        await view.page.click('#btnColorTheme');
        await view.page.waitForSelector('#colorThemeModal.modal-visible');
        assert.deepEqual(view.messages.filter((m) => m.type === 'pageerror').map((m) => m.text), []);
      } finally {
        await view.close();
      }
    });
  }

  it('without a bridge still shows the editor, and the preview shows an error line', async () => {
    const view = await openPage(browser, host, { bridge: false });
    try {
      assert.ok(view.messages.some((m) => m.type === 'error' && m.text.startsWith('Command bridge not found')));
      await view.page.evaluate(() => Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 0 }, workspace));
      await view.page.waitForSelector('#promptPreview .preview-error');
      assert.match(await view.page.textContent('#promptPreview'), /^Error: /);
    } finally {
      await view.close();
    }
  });

  it('draws nothing of the page before its texts are translated', async () => {
    const view = await openPage(browser, host, { initScript: `document.addEventListener('readystatechange', () => {
      if (document.readyState === 'interactive') window.__drawnBeforeTranslation = getComputedStyle(document.body).display;
    });` });
    try {
      assert.equal(await view.page.evaluate(() => window.__drawnBeforeTranslation), 'none');
      assert.equal(await view.page.evaluate(() => getComputedStyle(document.body).display), 'block');
    } finally {
      await view.close();
    }
  });

  // Each editor workspace, the flyouts' included, asks for an audio context as it is made; a real
  // one starts the sound device, which held the start-up back.
  it('makes one audio context, for the main workspace, after the start-up, and loads its sounds', async () => {
    const view = await openPage(browser, host, { initScript: `(() => {
      const Real = window.AudioContext;
      window.__contextsMade = [];
      window.AudioContext = class extends Real {
        constructor(...args) {
          super(...args);
          window.__contextsMade.push(window.__startedUp === true ? 'after start-up' : 'during start-up');
        }
      };
      const log = console.log.bind(console);
      console.log = (...args) => {
        if (args[0] === 'Start-up complete') window.__startedUp = true;
        log(...args);
      };
    })();` });
    try {
      await view.page.waitForFunction(() => workspace.getAudioManager().sounds.size > 0);
      assert.deepEqual(await view.page.evaluate(() => window.__contextsMade), ['after start-up']);
      // Sounds dropped in a flyout are played by the main workspace, whose context this is.
      assert.equal(await view.page.evaluate(() => workspace.getToolbox().getFlyout().getWorkspace().getAudioManager().sounds.size), 0);
    } finally {
      await view.close();
    }
  });

  // A running context keeps the browser's audio threads busy even in silence.
  it('runs its audio context only while a sound plays', async () => {
    const view = await openPage(browser, host, { initScript: `(() => {
      const Real = window.AudioContext;
      window.__audioStates = [];
      window.AudioContext = class extends Real {
        constructor(...args) {
          super(...args);
          window.__audioContext = this;
          this.addEventListener('statechange', () => window.__audioStates.push(this.state));
        }
      };
    })();` });
    try {
      await view.page.waitForFunction(() => workspace.getAudioManager().sounds.size > 0);
      assert.equal(await view.page.evaluate(() => window.__audioContext.state), 'suspended');
      // The editor plays a sound only once the user has acted on the page.
      await view.page.mouse.click(5, 5);
      await view.page.evaluate(() => workspace.getAudioManager().play('click'));
      await view.page.waitForFunction(() => window.__audioStates.includes('running') && window.__audioContext.state === 'suspended');
    } finally {
      await view.close();
    }
  });

  it('disables only undo, redo, send, compare and the QR save after start', async () => {
    const view = await openPage(browser, host);
    try {
      const disabled = await view.page.$$eval('button, select', (all) => all.filter((el) => el.disabled).map((el) => el.id));
      assert.deepEqual(disabled.sort(), ['btnCompareAi', 'btnRedo', 'btnSaveQr', 'btnSendToAi', 'btnUndo']);
    } finally {
      await view.close();
    }
  });

  it('asks before leaving only while there are unsaved changes', async () => {
    const view = await openPage(browser, host, { initScript: moduleStubs() });
    try {
      const dialogs = [];
      view.page.on('dialog', (dialog) => {
        dialogs.push({ type: dialog.type(), message: dialog.message() });
        dialog.dismiss();
      });
      // The browser asks only on a page the user has interacted with.
      await view.page.click('h1');
      await view.page.evaluate(() => { window.__unsaved = true; });
      // The reload stays pending once the question is dismissed; what counts is that it was asked.
      const asked = view.page.waitForEvent('dialog');
      await view.page.reload({ timeout: 2000 }).catch(() => {});
      await asked;
      assert.deepEqual(dialogs.map((d) => d.type), ['beforeunload']);
      assert.equal(await view.page.evaluate(() => window.__unsaved), true, 'the page stayed');

      await view.page.evaluate(() => { window.__unsaved = false; });
      view.messages.length = 0;
      await view.page.reload();
      await waitForConsole(view.messages, 'Moskel Vav initialized');
      assert.equal(dialogs.length, 1);
    } finally {
      await view.close();
    }
  });
});
