// The preview pipeline (placeholder, prompt, error line; stale runs dropped) and undo and redo.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, hostHasCommand, openPage, settle } = require('./harness');

// Stand-ins for the findings and pattern panels, recording what the pipeline hands them.
const PANELS = `
  window.__panel = [];
  window.validationUI = {
    clear: () => window.__panel.push('clear'),
    displayResult: (r) => window.__panel.push('display ' + r.errorCount),
    buildBlockPositions: () => new Map(),
    highlightBlocks: () => window.__panel.push('highlight'),
  };
  window.patternUI = {
    clearSuggestions: () => window.__panel.push('clearSuggestions'),
    requestAnalysis: (text) => invoke('analyze_dsl_patterns', { input: text }),
    analyzeCurrent: async (text, isCurrent, pending) => {
      const answer = await pending;
      window.__panel.push('patterns ' + text + ' ' + isCurrent() + ' ' + answer);
    },
  };
  window.aiSendManager = { updateSendButton: () => window.__panel.push('send button') };
`;

// Replaces the page's bridge call with one whose answers the test scripts: each command answers
// after `delays[text]` plus `commandDelays[cmd]` milliseconds, and `rejects[cmd]` makes that command
// fail. Each call is recorded with the number of answers given before it.
const SCRIPTED_INVOKE = `
  window.__calls = [];
  window.__answers = 0;
  window.__delays = {};
  window.__commandDelays = {};
  window.__rejects = {};
  invoke = (cmd, args) => new Promise((resolve, reject) => {
    window.__calls.push(cmd + ' after ' + window.__answers);
    setTimeout(() => {
      window.__answers += 1;
      if (window.__rejects[cmd]) return reject(window.__rejects[cmd]);
      if (cmd === 'generate_prompt_from_text') return resolve('prompt of ' + args.input);
      if (cmd === 'validate_dsl_sequence') return resolve({ isValid: true, errors: [], errorCount: args.input.length, warningCount: 0 });
      resolve('patterns of ' + args.input);
    }, (window.__delays[args.input] || 0) + (window.__commandDelays[cmd] || 0));
  });
`;

describe('preview pipeline and history', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => ({ host, browser } = await startHostAndBrowser()));
  after(() => closeAll(browser, host));
  beforeEach(async () => {
    view = await openPage(browser, host, { initScript: PANELS });
  });
  afterEach(async () => {
    await view?.close();
  });

  it('shows the placeholder for a blank text and calls no command', async () => {
    const page = view.page;
    await page.evaluate(SCRIPTED_INVOKE);
    // Blank as the backend trims: U+0085 and U+2028 are white space, however the language trims.
    for (const blank of ['', '   ', ' \u3000 ', '\u0085\u2028']) {
      await page.evaluate(async (text) => {
        window.__panel = [];
        document.getElementById('promptPreview').textContent = 'old prompt';
        await updatePreview(text);
      }, blank);
      assert.deepEqual(await page.evaluate(() => ({
        pane: document.querySelector('#promptPreview > p.placeholder[data-i18n="preview.placeholder"]').textContent,
        panel: window.__panel,
        calls: window.__calls,
      })), { pane: '生成されたプロンプトがここに表示されます。', panel: ['clear', 'clearSuggestions', 'send button'], calls: [] });
    }
    // The placeholder carries its key, so a change of language translates it in place.
    await page.evaluate(() => i18n.setLocale('fr'));
    await settle(page);
    assert.equal(await page.textContent('#promptPreview'), 'Le prompt généré apparaîtra ici.');
  });

  it('shows the error line for a failed command and keeps earlier findings', async () => {
    const page = view.page;
    await page.evaluate(SCRIPTED_INVOKE);
    const cases = [
      ['generate_prompt_from_text', 'Command generate_prompt_from_text not found', []],
      // A failed check after a prompt replaces the prompt just shown.
      ['validate_dsl_sequence', 'invalid args `input` for command `validate_dsl_sequence`: <b>x</b>', []],
    ];
    for (const [cmd, rejection, panel] of cases) {
      const shown = await page.evaluate(async ([command, text]) => {
        window.__panel = [];
        window.__rejects = { [command]: text };
        await updatePreview('_N:x');
        const line = document.querySelector('#promptPreview > p');
        return { text: line.textContent, markup: line.children.length, colour: line.style.color, panel: window.__panel };
      }, [cmd, rejection]);
      assert.deepEqual(shown, { text: 'Error: ' + rejection, markup: 0, colour: 'var(--accent-error)', panel }, cmd);
    }
    // The answers nobody waits for any more end quietly.
    await settle(page, 20);
    assert.deepEqual(view.messages.filter((m) => m.type === 'pageerror'), []);
  });

  it('sends the three commands at once and shows their answers in order', async () => {
    const page = view.page;
    await page.evaluate(SCRIPTED_INVOKE);
    const result = await page.evaluate(async () => {
      window.__panel = [];
      // The answers arrive in the reverse order.
      window.__commandDelays = { generate_prompt_from_text: 60, validate_dsl_sequence: 30 };
      const display = validationUI.displayResult;
      validationUI.displayResult = (r) => {
        window.__panel.push('prompt shown: ' + document.getElementById('promptPreview').textContent);
        display(r);
      };
      const run = updatePreview('abc');
      const sent = window.__calls.slice();
      await run;
      validationUI.displayResult = display;
      return { sent, panel: window.__panel };
    });
    assert.deepEqual(result, {
      sent: ['generate_prompt_from_text after 0', 'validate_dsl_sequence after 0', 'analyze_dsl_patterns after 0'],
      panel: ['prompt shown: prompt of abc', 'display 3', 'highlight', 'patterns abc true patterns of abc', 'send button'],
    });
  });

  it('drops the answers of a run that a newer run has overtaken', async () => {
    const page = view.page;
    await page.evaluate(SCRIPTED_INVOKE);
    const result = await page.evaluate(async () => {
      window.__panel = [];
      window.__delays = { old: 120, new: 10 };
      const older = updatePreview('old');
      const newer = updatePreview('new');
      await Promise.all([older, newer]);
      return { pane: document.getElementById('promptPreview').textContent, panel: window.__panel };
    });
    assert.deepEqual(result, { pane: 'prompt of new', panel: ['display 3', 'highlight', 'patterns new true patterns of new', 'send button'] });

    // A blank run overtakes a slow one as well.
    const blankWins = await page.evaluate(async () => {
      window.__delays = { slow: 80 };
      const slow = updatePreview('slow');
      await updatePreview('');
      await slow;
      return document.querySelector('#promptPreview > p.placeholder') !== null;
    });
    assert.equal(blankWins, true);
  });

  it('asks about only the latest of the texts that came while a run was under way', async () => {
    const page = view.page;
    await page.evaluate(SCRIPTED_INVOKE);
    const result = await page.evaluate(async () => {
      window.__panel = [];
      const asked = [];
      const scripted = invoke;
      invoke = (cmd, args) => {
        asked.push(args.input);
        return scripted(cmd, args);
      };
      const runs = ['first', 'second', 'third'].map((text) => updatePreview(text));
      const askedAtOnce = asked.slice();
      await Promise.all(runs);
      return { askedAtOnce, asked, pane: document.getElementById('promptPreview').textContent, panel: window.__panel };
    });
    assert.deepEqual(result, {
      askedAtOnce: ['first', 'first', 'first'],
      asked: ['first', 'first', 'first', 'third', 'third', 'third'],
      pane: 'prompt of third',
      panel: ['display 5', 'highlight', 'patterns third true patterns of third', 'send button'],
    });
  });

  it('reads the edits of a batch in one walk that gives both the text and the word positions', async () => {
    const page = view.page;
    await page.evaluate(SCRIPTED_INVOKE);
    const result = await page.evaluate(async () => {
      const walks = [];
      const realRead = window.readWorkspace;
      window.readWorkspace = () => {
        const reading = realRead();
        walks.push(reading.code);
        return reading;
      };
      const highlighted = new Promise((resolve) => {
        validationUI.buildBlockPositions = () => resolve('read again');
        validationUI.highlightBlocks = (r, positions) => resolve(positions);
      });
      const noun = Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 0, fields: { TEXT: 'big' },
        next: { block: { type: 'moskel_verb_summarize' } } }, workspace);
      noun.setFieldValue('big data', 'TEXT');
      const positions = await highlighted;
      window.readWorkspace = realRead;
      return { walks, positions, ids: [noun.id, noun.getNextBlock().id] };
    });
    assert.deepEqual(result.walks, [result.walks[0]]);
    assert.match(result.walks[0], /^_N:big data /);
    const [noun, verb] = result.ids;
    assert.deepEqual(result.positions, { 0: noun, 1: noun, 2: verb });
  });

  // Needs the sentence commands in the host's command table.
  it('[sentence commands] shows the prompt that the backend makes of the blocks', async () => {
    for (const cmd of ['generate_prompt_from_text', 'validate_dsl_sequence']) {
      assert.ok(await hostHasCommand(host, cmd, { input: '' }), `the browser-test host does not answer ${cmd}`);
    }
    const page = view.page;
    await page.evaluate(() => Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 0, fields: { TEXT: 'User' },
      next: { block: { type: 'moskel_particle_wo', next: { block: { type: 'moskel_verb_summarize' } } } } }, workspace));
    await page.waitForFunction(() => !document.querySelector('#promptPreview > p'));
    assert.equal(await page.textContent('#promptPreview'), 'User (NOUN) を 要約して\n');
  });

  it('follows the undo and redo stacks with its buttons, keys and clicks alike', async () => {
    const page = view.page;
    const buttons = () => page.evaluate(() => [document.getElementById('btnUndo').disabled, document.getElementById('btnRedo').disabled]);
    const edit = () => page.evaluate(() => Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 40 * workspace.getAllBlocks(false).length, y: 0 }, workspace, { recordUndo: true }));
    assert.deepEqual(await buttons(), [true, true]);
    await page.click('#btnUndo', { force: true });
    await page.keyboard.press('Control+y');
    assert.deepEqual(await buttons(), [true, true], 'an empty stack changes nothing');

    await edit();
    await settle(page);
    assert.deepEqual(await buttons(), [false, true]);
    await page.click('#btnUndo');
    assert.deepEqual(await buttons(), [true, false]);
    assert.equal(await page.evaluate(() => workspace.getAllBlocks(false).length), 0);
    await page.keyboard.press('Control+Shift+Z');
    assert.deepEqual(await buttons(), [false, true]);
    assert.equal(await page.evaluate(() => workspace.getAllBlocks(false).length), 1);
    await page.keyboard.press('Control+z');
    assert.deepEqual(await buttons(), [true, false]);
    await edit();
    await settle(page);
    assert.deepEqual(await buttons(), [false, true], 'a new edit empties the redo stack');
  });
});
