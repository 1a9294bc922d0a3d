// The word blocks (types, labels, DSL output), the toolbox of each language and the block workspace:
// its creation, its rebuild on a change of language, its change handling and the block limit.

const BLOCK_LIMIT = 100;
const BLOCK_WARNING_THRESHOLD = 50;
// The editor's images, cursors and sounds ship with the page, next to the library itself.
const BLOCKLY_MEDIA_URL = 'vendor/blockly/media/';

// The main workspace, shared by every page module under this name; null before creation and while
// a rebuild replaces it.
let workspace = null;

// Fixed-word block kinds: [kind, hue, words]. The type name is `moskel_<kind>_<word>`; its texts are
// the translation keys `blockly.<kind>.<word>.label|output|tooltip`.
const WORD_BLOCK_KINDS = [
  ['particle', 230, ['ga', 'wo', 'ni', 'de', 'to', 'he', 'kara', 'made', 'yori']],
  ['article', 180, ['a', 'an', 'the', 'this', 'that', 'please']],
  ['verb', 290, ['analyze', 'summarize', 'translate', 'create', 'generate', 'convert', 'delete', 'update',
    'extract', 'explain', 'describe', 'teach']],
  ['punct', 60, ['touten', 'kuten', 'exclaim', 'question', 'dquote', 'squote', 'comma', 'slash', 'amp', 'period']],
];

// Blocks with a text field: [type, hue, label key, tooltip key, initial text, output prefix].
// An initial text given as a key is translated when the block is made.
const TEXT_BLOCKS = [
  ['moskel_noun', 120, 'blockly.noun.label', 'blockly.noun.tooltip', { text: 'User' }, '_N:'],
  ['moskel_other', 230, 'blockly.other.label', 'blockly.other.tooltip', { text: 'text' }, ''],
  ['moskel_verb_custom', 290, 'blockly.verb.label', 'blockly.verb.custom.tooltip', { key: 'blockly.verb.custom.default' }, '_V:'],
];

// Toolbox categories: [name key, colour, contents for ja, contents for en and fr (null: not offered)].
const TOOLBOX_CATEGORIES = [
  ['blockly.category.noun', '120', ['moskel_noun'], ['moskel_noun']],
  ['blockly.category.particle', '230',
    ['ga', 'wo', 'ni', 'de', 'to', 'he', 'kara', 'made', 'yori'].map((w) => 'moskel_particle_' + w),
    ['ni', 'de', 'to', 'he', 'kara', 'made', 'yori'].map((w) => 'moskel_particle_' + w)],
  ['blockly.category.article', '180', null,
    ['a', 'an', 'the', 'this', 'that', 'please'].map((w) => 'moskel_article_' + w)],
  ['blockly.category.verb', '290',
    WORD_BLOCK_KINDS[2][2].map((w) => 'moskel_verb_' + w).concat('moskel_verb_custom'),
    WORD_BLOCK_KINDS[2][2].map((w) => 'moskel_verb_' + w).concat('moskel_verb_custom')],
  ['blockly.category.punctuation', '60',
    ['touten', 'kuten', 'exclaim', 'question', 'dquote', 'squote', 'slash', 'amp', 'comma', 'period'].map((w) => 'moskel_punct_' + w),
    ['comma', 'period', 'exclaim', 'question', 'dquote', 'squote', 'slash', 'amp'].map((w) => 'moskel_punct_' + w)],
  ['blockly.category.other', '20', ['moskel_other'], ['moskel_other']],
];

function tt(key, fallback) {
  return typeof t === 'function' ? t(key) : fallback;
}

function currentLocaleCode() {
  return typeof getLocale === 'function' ? getLocale() : 'ja';
}

const javascriptGenerator = typeof Blockly === 'undefined'
  ? null
  : (Blockly.JavaScript || (window.javascript && window.javascript.javascriptGenerator) ||
     new Blockly.CodeGenerator('JavaScript'));

function statementBlock(label, hue, tooltipKey, field) {
  return {
    init() {
      const row = this.appendDummyInput().appendField(label);
      if (field) {
        row.appendField(new Blockly.FieldTextInput(field), 'TEXT');
      }
      this.setPreviousStatement(true, null);
      this.setNextStatement(true, null);
      this.setColour(hue);
      // Looked up when shown, so the tooltip follows a change of language at once.
      this.setTooltip(() => tt(tooltipKey, ''));
      this.setHelpUrl('');
    },
  };
}

function registerBlockDefinitions() {
  for (const [kind, hue, words] of WORD_BLOCK_KINDS) {
    for (const word of words) {
      const type = `moskel_${kind}_${word}`;
      const base = `blockly.${kind}.${word}`;
      Blockly.Blocks[type] = statementBlock(tt(base + '.label', word), hue, base + '.tooltip', null);
      const prefix = kind === 'verb' ? '_V:' : '';
      // The output is looked up at generation time: blocks speak the language current then.
      javascriptGenerator.forBlock[type] = () => prefix + tt(base + '.output', word + ' ');
    }
  }
  for (const [type, hue, labelKey, tooltipKey, initial, prefix] of TEXT_BLOCKS) {
    const text = initial.key ? tt(initial.key, '') : initial.text;
    Blockly.Blocks[type] = statementBlock(tt(labelKey, ''), hue, tooltipKey, text);
    javascriptGenerator.forBlock[type] = (block) => prefix + block.getFieldValue('TEXT') + ' ';
  }
}

function buildToolbox() {
  const japanese = currentLocaleCode() === 'ja';
  const contents = [];
  for (const [nameKey, colour, jaTypes, otherTypes] of TOOLBOX_CATEGORIES) {
    const types = japanese ? jaTypes : otherTypes;
    if (!types) continue;
    contents.push({
      kind: 'category',
      name: tt(nameKey, nameKey),
      colour,
      contents: types.map((type) => ({ kind: 'block', type })),
    });
  }
  contents.push({
    kind: 'category',
    name: tt('toolbox.myTemplates', 'My Templates'),
    colour: '330',
    custom: 'MY_TEMPLATES',
    toolboxitemid: 'catMyTemplates',
  });
  return { kind: 'categoryToolbox', contents };
}

function getWorkspaceCode() {
  if (!workspace) return '';
  // The generator's name database is set up per workspace; the page reads chains only, so the
  // definitions that `finish` would add are never wanted.
  javascriptGenerator.init(workspace);
  let code = '';
  for (const block of workspace.getTopBlocks(true)) {
    code += javascriptGenerator.blockToCode(block);
  }
  return code.trim();
}

function getCSSVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function isDarkMode() {
  return document.documentElement.getAttribute('data-theme') === 'dark';
}

function createDarkTheme() {
  return Blockly.Theme.defineTheme('dark', {
    base: Blockly.Themes.Classic,
    componentStyles: {
      workspaceBackgroundColour: getCSSVar('--bg-primary'),
      toolboxBackgroundColour: getCSSVar('--blockly-toolbox-bg'),
      toolboxForegroundColour: getCSSVar('--text-primary'),
      flyoutBackgroundColour: getCSSVar('--blockly-flyout-bg'),
      flyoutForegroundColour: getCSSVar('--text-primary'),
      flyoutOpacity: 1,
      scrollbarColour: getCSSVar('--scrollbar-thumb'),
      scrollbarOpacity: 0.8,
      insertionMarkerColour: getCSSVar('--blockly-insertion-marker-color'),
      insertionMarkerOpacity: 0.3,
      cursorColour: getCSSVar('--blockly-cursor-color'),
    },
    fontStyle: {
      family: '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
      weight: 'normal',
      size: 12,
    },
  });
}

function getCurrentBlocklyTheme() {
  return isDarkMode() ? createDarkTheme() : Blockly.Themes.Classic;
}

function updateBlocklyTheme() {
  if (workspace) workspace.setTheme(getCurrentBlocklyTheme());
}

function workspaceOptions(toolbox) {
  return {
    toolbox,
    theme: getCurrentBlocklyTheme(),
    collapse: false,
    comments: false,
    disable: false,
    maxBlocks: Infinity,
    trashcan: true,
    horizontalLayout: false,
    toolboxPosition: 'start',
    css: true,
    media: BLOCKLY_MEDIA_URL,
    rtl: false,
    scrollbars: true,
    sounds: true,
    oneBasedIndex: true,
    grid: { spacing: 20, length: 3, colour: getCSSVar('--blockly-grid-color') || '#ccc', snap: true },
    zoom: { controls: true, wheel: true, startScale: 1.0, maxScale: 3, minScale: 0.3, scaleSpeed: 1.2 },
  };
}

function overrideDeleteBlockContextMenu() {
  // The editor's own questions (deleting several blocks) are answered yes: undo brings the blocks
  // back. The page's `confirm` stays untouched.
  Blockly.dialog.setConfirm((message, callback) => callback(true));
}

function centerWorkspaceOrigin() {
  const ws = workspace;
  requestAnimationFrame(() => {
    if (!ws || ws !== workspace) return;
    const metrics = ws.getMetrics();
    ws.scroll(metrics.viewWidth / 2, metrics.viewHeight / 2);
  });
}

// Hooks of the template and favourites features, which live in their own code: each is called only
// when it has been defined.
function callHook(name, ...args) {
  const hook = window[name];
  return typeof hook === 'function' ? hook(...args) : undefined;
}

function createWorkspace(toolbox) {
  const container = document.getElementById('blocklyDiv');
  container.replaceChildren();
  if (window.editorMessages) window.editorMessages.apply(currentLocaleCode());
  workspace = Blockly.inject(container, workspaceOptions(toolbox));
  callHook('registerTemplateCategory', workspace);
  workspace.addChangeListener(onBlocklyChange);
  return workspace;
}

// Said in the workspace area itself, in the page's language (and again after a change of language).
function showEditorUnavailable(container) {
  const notice = document.createElement('div');
  notice.className = 'editor-unavailable';
  notice.setAttribute('role', 'alert');
  notice.setAttribute('data-i18n', 'blockly.editorUnavailable');
  notice.textContent = tt('blockly.editorUnavailable', 'The block editor could not be loaded.');
  container.replaceChildren(notice);
}

function initBlockly() {
  const container = document.getElementById('blocklyDiv');
  container.replaceChildren();
  if (typeof Blockly === 'undefined') {
    showEditorUnavailable(container);
    throw new Error('Blockly library is not loaded');
  }
  createWorkspace(buildToolbox());
  callHook('registerTemplateContextMenu');
  callHook('registerFavoritesContextMenu');
  overrideDeleteBlockContextMenu();
  updateBlockCounter();
  centerWorkspaceOrigin();
  console.log('Blockly workspace initialized');
}

// --- Changes the program makes to the whole workspace ------------------------------------------
//
// The editor reports the creations and deletions of a load after the load has returned, so the change
// handler tells them from the user's edits by their event group. Blocks created by a load are not the
// user's new blocks: they never enter the newly-created map, never count against the block limit and
// their first move marks the project like any other move.

const programChangeGroups = new Map();
let programChangeCount = 0;

// Runs `action` (a clear, a load, a removal) as a change of the program's own. With `marksProject`
// false its reports mark nothing (a new or opened project, a language rebuild); with true each of
// them marks the project dirty (a received workspace applied over the user's).
function runWorkspaceLoad(action, { marksProject = false } = {}) {
  const group = 'moskel-load-' + (++programChangeCount);
  programChangeGroups.set(group, { marksProject });
  const previousGroup = Blockly.Events.getGroup();
  Blockly.Events.setGroup(group);
  try {
    return action();
  } finally {
    Blockly.Events.setGroup(previousGroup);
  }
}

function loadSerializationInto(target, state) {
  if (state && Object.keys(state).length > 0) {
    runWorkspaceLoad(() => Blockly.serialization.workspaces.load(state, target));
  }
}

// --- Change handler -----------------------------------------------------------------------------

const DIRTY_SETTLE_MS = 150;
// Ids of the blocks that the creation remembered in `window._blockToRemoveAfterDrag` added.
let blocksToRemoveAfterDrag = [];

function markProjectDirty() {
  const manager = window.projectManager;
  if (manager && typeof manager.markDirty === 'function') manager.markDirty();
}

function countBlocks() {
  return workspace ? workspace.getAllBlocks(false).filter((block) => !block.isInsertionMarker()).length : 0;
}

function forgetNewBlock(id) {
  const pending = window._newlyCreatedBlocks.get(id);
  if (pending) clearTimeout(pending);
  window._newlyCreatedBlocks.delete(id);
}

function handleProgramChange(event, change) {
  if (event.type === Blockly.Events.BLOCK_DELETE) {
    for (const id of event.ids || [event.blockId]) forgetNewBlock(id);
  }
  if (change.marksProject) markProjectDirty();
}

function handleUserCreate(event) {
  window._newlyCreatedBlocks.set(event.blockId, null);
  const block = workspace.getBlockById(event.blockId);
  if (block && block.type.startsWith('moskel_template_') && typeof window.rememberTemplateBlock === 'function') {
    window.rememberTemplateBlock(block);
    return true;
  }
  const count = countBlocks();
  if (count > BLOCK_LIMIT) {
    window._blockToRemoveAfterDrag = event.blockId;
    blocksToRemoveAfterDrag = event.ids ? [...event.ids] : [event.blockId];
  } else if (count === BLOCK_WARNING_THRESHOLD) {
    showBlockWarning();
  }
  return false;
}

// Removes the blocks that a creation over the limit added, closing the chain it was dropped into.
function removeBlocksOverLimit(blockId) {
  const block = workspace.getBlockById(blockId);
  if (!block) return;
  const added = new Set(blocksToRemoveAfterDrag);
  let last = block;
  while (last.getNextBlock() && added.has(last.getNextBlock().id)) last = last.getNextBlock();
  runWorkspaceLoad(() => {
    const before = block.getPreviousBlock();
    const after = last.getNextBlock();
    if (after) after.unplug(false);
    block.dispose(false);
    if (before && after && before.nextConnection && after.previousConnection) {
      before.nextConnection.connect(after.previousConnection);
    }
  });
}

function handleUserMarking(event) {
  const map = window._newlyCreatedBlocks;
  if (event.type === Blockly.Events.BLOCK_MOVE) {
    const id = event.blockId;
    if (map.has(id)) {
      forgetNewBlock(id);
      const timer = setTimeout(() => {
        if (!map.has(id)) return;
        map.delete(id);
        if (workspace && workspace.getBlockById(id)) markProjectDirty();
      }, DIRTY_SETTLE_MS);
      map.set(id, timer);
    } else {
      markProjectDirty();
    }
  } else if (event.type === Blockly.Events.BLOCK_DELETE) {
    if (map.has(event.blockId)) {
      for (const id of event.ids || [event.blockId]) forgetNewBlock(id);
    } else {
      markProjectDirty();
    }
  } else if (event.type === Blockly.Events.BLOCK_CHANGE) {
    markProjectDirty();
  }
}

function onBlocklyChange(event) {
  if (event.isUiEvent || !workspace || event.workspaceId !== workspace.id) return;
  if (!window._newlyCreatedBlocks) window._newlyCreatedBlocks = new Map();
  if (window._blockToRemoveAfterDrag === undefined) window._blockToRemoveAfterDrag = null;

  const programChange = event.group ? programChangeGroups.get(event.group) : undefined;
  if (programChange) {
    handleProgramChange(event, programChange);
  } else if (event.type === Blockly.Events.BLOCK_CREATE) {
    if (handleUserCreate(event)) return;
  } else if (event.type === Blockly.Events.BLOCK_MOVE && event.blockId === window._blockToRemoveAfterDrag) {
    window._blockToRemoveAfterDrag = null;
    removeBlocksOverLimit(event.blockId);
    blocksToRemoveAfterDrag = [];
    showBlockLimitWarning();
    updateBlockCounter();
    return;
  } else if (event.type === Blockly.Events.BLOCK_MOVE && typeof window.expandTemplateBlockOnDrop === 'function' &&
             window.expandTemplateBlockOnDrop(event)) {
    return;
  } else {
    handleUserMarking(event);
  }

  if (typeof updatePreview === 'function') updatePreview(getWorkspaceCode().trim());
  updateBlockCounter();
}

// --- Block counter and warnings -----------------------------------------------------------------

function showBlockWarning() {
  const panel = window.validationUI;
  if (panel && typeof panel.showWarning === 'function') {
    panel.showWarning(tt('blocks.warning.threshold', 'Block count is getting high. Consider simplifying your prompt.'));
  }
}

function showBlockLimitWarning() {
  const counter = document.getElementById('blockCounter');
  if (!counter || counter.querySelector('.block-limit-tooltip')) return;
  const bubble = document.createElement('span');
  bubble.className = 'block-limit-tooltip';
  bubble.textContent = tt('blocks.warning.limit', 'Block limit (100) reached. Remove existing blocks to add more.');
  counter.appendChild(bubble);
}

function updateBlockCounter() {
  if (!workspace) return 0;
  const count = countBlocks();
  const counter = document.getElementById('blockCounter');
  const number = document.getElementById('blockCount');
  if (!counter || !number) return count;
  number.textContent = String(count);
  counter.classList.remove('warning', 'danger');
  counter.querySelectorAll('.block-limit-tooltip').forEach((bubble) => bubble.remove());
  if (count >= BLOCK_LIMIT) {
    counter.classList.add('danger');
    showBlockLimitWarning();
  } else if (count >= BLOCK_WARNING_THRESHOLD) {
    counter.classList.add('warning');
  }
  return count;
}
window.updateBlockCounter = updateBlockCounter;

// --- Rebuild on a change of language ------------------------------------------------------------

// The blocks of a rebuild that could not be put back; the next rebuild starts from them, so a failed
// step never loses the user's blocks.
let unrestoredWorkspaceState = null;

function reinitializeBlockly() {
  if (!workspace) {
    console.warn('Workspace not initialized, cannot reinitialize');
    return;
  }
  let saved = null;
  let disposed = false;
  try {
    saved = Blockly.serialization.workspaces.save(workspace);
    if (unrestoredWorkspaceState && countBlocks() === 0) saved = unrestoredWorkspaceState;
    unrestoredWorkspaceState = saved;
    // Definitions and toolbox first: if either fails, the old workspace still stands untouched.
    registerBlockDefinitions();
    const toolbox = buildToolbox();
    workspace.dispose();
    workspace = null;
    disposed = true;
    createWorkspace(toolbox);
    if (typeof initUndoRedoListener === 'function') initUndoRedoListener();
    loadSerializationInto(workspace, saved);
    unrestoredWorkspaceState = null;
    workspace.clearUndo();
    if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons();
    updateBlockCounter();
    centerWorkspaceOrigin();
    console.log('Blockly workspace reinitialized for locale: ' + currentLocaleCode());
    if (typeof updatePreview === 'function') updatePreview(getWorkspaceCode());
    updateBlockCounter();
  } catch (error) {
    console.error('Failed to reinitialize Blockly:', error);
    if (!disposed) {
      unrestoredWorkspaceState = null;
    } else {
      restoreAfterFailedRebuild(saved);
    }
  }
}

function restoreAfterFailedRebuild(saved) {
  try {
    if (workspace) workspace.dispose();
  } catch (error) {
    console.warn('Could not dispose the half-built workspace:', error);
  }
  workspace = null;
  try {
    createWorkspace(buildToolbox());
    if (typeof initUndoRedoListener === 'function') initUndoRedoListener();
    loadSerializationInto(workspace, saved);
    unrestoredWorkspaceState = null;
    workspace.clearUndo();
    console.log('Blockly workspace restored after a failed rebuild');
  } catch (error) {
    console.error('Failed to restore the workspace after a failed rebuild:', error);
  }
  if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons();
  updateBlockCounter();
  if (workspace && typeof updatePreview === 'function') updatePreview(getWorkspaceCode());
}

if (typeof Blockly === 'undefined') {
  console.error('Blockly library failed to load: the block editor is unavailable');
} else {
  registerBlockDefinitions();
}
