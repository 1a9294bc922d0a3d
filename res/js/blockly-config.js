// The word blocks (types, labels, DSL output), the toolbox of each language and the block workspace:
// its creation, its rebuild on a change of language, its change handling and the block limit; the
// template store with its categories and the My Templates category of the toolbox.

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

// The text generator of the word blocks. A generator of its own rather than the editor's JavaScript
// one: that one writes block comments into the code as `// comment` lines, and the DSL text must
// hold the blocks' words and nothing else, or every finding position after a comment is off.
function createDslGenerator() {
  const generator = new Blockly.CodeGenerator('MoskelDsl');
  generator.scrub_ = function scrubChain(block, code, thisOnly) {
    const next = block.nextConnection && block.nextConnection.targetBlock();
    return thisOnly || !next ? code : code + this.blockToCode(next);
  };
  return generator;
}

const javascriptGenerator = typeof Blockly === 'undefined' ? null : createDslGenerator();

// Runs of Unicode White_Space at either end, the set the backend trims and splits words at. The
// language's own trim() differs from it (it removes U+FEFF and keeps U+0085), and then the words the
// page counts for the position map are not the words the backend numbered its findings by.
const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

function trimWhiteSpace(text) {
  return String(text).replace(EDGE_WHITE_SPACE, '');
}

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
  // Chains only: nothing that `finish` would add is ever wanted.
  javascriptGenerator.init(workspace);
  let code = '';
  for (const block of workspace.getTopBlocks(true)) {
    code += javascriptGenerator.blockToCode(block);
  }
  return trimWhiteSpace(code);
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
      family: fontStack('-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif'),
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

// The stored colour theme when there is one: set only after creation, it would draw the toolbox
// and flyout a second time and show them in the plain colours in between.
function initialEditorTheme() {
  const colours = window.colorThemeManager;
  if (colours && typeof colours.editorTheme === 'function') {
    try {
      return colours.editorTheme().theme;
    } catch (error) {
      console.error('Failed to make the stored editor theme:', error);
    }
  }
  return getCurrentBlocklyTheme();
}

function workspaceOptions(toolbox) {
  return {
    toolbox,
    theme: initialEditorTheme(),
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

// The editor measures its toolbox when it draws it; the stylesheet slims the toolbox in narrow
// windows, so a window resized across that width must have it measured again.
function followToolboxSize(ws) {
  const toolbox = ws.getToolbox();
  const element = toolbox && typeof toolbox.getHtmlDiv === 'function' ? toolbox.getHtmlDiv() : null;
  if (!element || typeof ResizeObserver !== 'function') return;
  let width = element.getBoundingClientRect().width;
  const observer = new ResizeObserver(() => {
    const now = element.getBoundingClientRect().width;
    if (now === width) return;
    width = now;
    toolbox.handleToolboxItemResize();
  });
  observer.observe(element);
  return () => observer.disconnect();
}

// The editor resizes itself on a window resize only; its area also changes with the columns beside
// it (the sidebar opening or closing, widths that ease into place), so it follows the area itself.
function followAreaSize(ws, container) {
  if (typeof ResizeObserver !== 'function') return;
  const observer = new ResizeObserver(() => Blockly.svgResize(ws));
  observer.observe(container);
  return () => observer.disconnect();
}

// The editor shows its menus, field editors, drop-downs and tooltips inside the drawing area's
// element unless told otherwise, and that element clips them at its edge: a block's menu near the
// right edge was cut where the preview column begins. Kept on the page's body they lie above the
// whole row (the editor places them from page coordinates either way), and a rebuild, which
// replaces the drawing area's element, finds them where they were. The editor closes an open popup
// when the focus leaves the element that holds the popups, but takes that element to be the drawing
// area's again each time the area gains the focus: with the popups on the body, a drop-down would
// close as it takes the focus from its field. So the body stays that element too, and the popups
// close, as the editor closes them, when the focus goes to anything outside the drawing area and
// the popups (a toolbar button, a field of a column, Tab into the page): a text editor that closes
// so keeps its text as a change of the project.
function keepEditorPopupsOnBody() {
  Blockly.common.setParentContainer(document.body);
  const focus = Blockly.getFocusManager();
  const setRoot = focus.setPopoverFocusRoot.bind(focus);
  focus.setPopoverFocusRoot = () => setRoot(document.body);
  closePopupsWhenFocusLeaves(focus);
}

const EDITOR_POPUPS = '.blocklyWidgetDiv, .blocklyDropDownDiv, .blocklyTooltipDiv';

// The editor's own closers of its open popups, run as the editor runs them when the focus leaves:
// they let the popup go without putting the focus back on the block, where the user moved it away.
function closePopupsWhenFocusLeaves(focus) {
  const closers = new Set();
  const register = focus.registerPopoverFocusLossHandler.bind(focus);
  const unregister = focus.unregisterPopoverFocusLossHandler.bind(focus);
  focus.registerPopoverFocusLossHandler = (closer) => {
    closers.add(closer);
    register(closer);
  };
  focus.unregisterPopoverFocusLossHandler = (closer) => {
    closers.delete(closer);
    unregister(closer);
  };
  document.addEventListener('focusin', (event) => {
    const target = event.target;
    if (closers.size === 0 || !(target instanceof Element) || target.closest(EDITOR_POPUPS)) return;
    if (workspace && workspace.getInjectionDiv().contains(target)) return;
    for (const closer of [...closers]) closer();
  }, true);
}

// What the current workspace holds beyond the editor's own (observers of its elements), let go of
// when it is disposed.
let workspaceReleases = [];

function createWorkspace(toolbox) {
  const container = document.getElementById('blocklyDiv');
  container.replaceChildren();
  if (window.editorMessages) window.editorMessages.apply(currentLocaleCode());
  workspace = Blockly.inject(container, workspaceOptions(toolbox));
  callHook('registerTemplateCategory', workspace);
  workspace.addChangeListener(onBlocklyChange);
  workspaceReleases = [followToolboxSize(workspace), followAreaSize(workspace, container)].filter(Boolean);
  return workspace;
}

// Disposes the current workspace with everything it held: its observers, and the timers of its new
// blocks, whose mark of the project is settled now (a new block still there once dropped is a change).
function disposeWorkspace() {
  const old = workspace;
  workspace = null;
  const releases = workspaceReleases;
  workspaceReleases = [];
  for (const release of releases) release();
  const pending = window._newlyCreatedBlocks;
  if (pending) {
    for (const [id, timer] of pending) {
      if (timer === null) continue;
      clearTimeout(timer);
      if (old && old.getBlockById(id)) markProjectDirty();
    }
    pending.clear();
  }
  if (old) old.dispose();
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
  keepEditorPopupsOnBody();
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

// The editor holds its change reports until a later frame and then delivers them in the order they
// came. A report of this kind queued behind them reaches the listeners last, so its arrival says that
// every one queued before it has been delivered. It is a view event: no history, no project mark.
let ReportsDeliveredEvent = null;

function reportsDeliveredEvent(workspaceId) {
  if (!ReportsDeliveredEvent) {
    ReportsDeliveredEvent = class extends Blockly.Events.UiBase {
      constructor(id) {
        super(id);
        this.type = 'moskel_reports_delivered';
      }
    };
  }
  return new ReportsDeliveredEvent(workspaceId);
}

// Resolves once the change reports the editor holds now have reached the change listeners.
function afterChangeReports() {
  if (typeof Blockly === 'undefined' || !workspace || !Blockly.Events.isEnabled()) return Promise.resolve();
  const target = workspace;
  return new Promise((resolve) => {
    const marker = reportsDeliveredEvent(target.id);
    const listener = (event) => {
      if (event !== marker) return;
      target.removeChangeListener(listener);
      resolve();
    };
    target.addChangeListener(listener);
    Blockly.Events.fire(marker);
  });
}
window.afterChangeReports = afterChangeReports;

function loadSerializationInto(target, state) {
  if (state && Object.keys(state).length > 0) {
    runWorkspaceLoad(() => Blockly.serialization.workspaces.load(state, target));
  }
}

// --- Change handler -----------------------------------------------------------------------------

const DIRTY_SETTLE_MS = 150;
// Ids of the blocks that the creation remembered in `window._blockToRemoveAfterDrag` added, and the
// event group of that creation.
let blocksToRemoveAfterDrag = [];
let groupToRemoveAfterDrag = '';
// Event groups of creations the limit took back. A block removed for the limit was never the user's
// to keep: neither its creation nor its removal is an undo step, or one undo would bring it back past
// the limit. Events of such a group that arrive after the removal leave the history too.
const discardedUndoGroups = new Set();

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
  if (block && block.type.startsWith('moskel_template_') && rememberTemplateBlock(block)) return true;
  const count = countBlocks();
  if (count > BLOCK_LIMIT) {
    window._blockToRemoveAfterDrag = event.blockId;
    blocksToRemoveAfterDrag = event.ids ? [...event.ids] : [event.blockId];
    groupToRemoveAfterDrag = event.group || '';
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
  const recordUndo = Blockly.Events.getRecordUndo();
  Blockly.Events.setRecordUndo(false);
  try {
    runWorkspaceLoad(() => {
      const before = block.getPreviousBlock();
      const after = last.getNextBlock();
      if (after) after.unplug(false);
      block.dispose(false);
      if (before && after && before.nextConnection && after.previousConnection) {
        before.nextConnection.connect(after.previousConnection);
      }
    });
  } finally {
    Blockly.Events.setRecordUndo(recordUndo);
  }
  if (groupToRemoveAfterDrag) discardedUndoGroups.add(groupToRemoveAfterDrag);
  dropFromUndoHistory(groupToRemoveAfterDrag, added);
}

// Takes the events of a creation the limit took back out of the undo history: those of its group
// and those that name its blocks (a drop outside the creation's group).
function dropFromUndoHistory(group, ids) {
  const stack = workspace.getUndoStack();
  for (let i = stack.length - 1; i >= 0; i -= 1) {
    const event = stack[i];
    if ((group && event.group === group) || ids.has(event.blockId)) stack.splice(i, 1);
  }
  if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons();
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
  if (event.recordUndo && event.group && discardedUndoGroups.has(event.group)) {
    dropFromUndoHistory(event.group, new Set());
  }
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
    groupToRemoveAfterDrag = '';
    showBlockLimitWarning();
    updateBlockCounter();
    return;
  } else if (event.type === Blockly.Events.BLOCK_MOVE && expandTemplateBlockOnDrop(event)) {
    return;
  } else {
    handleUserMarking(event);
  }

  if (typeof updatePreview === 'function') updatePreview(getWorkspaceCode());
  updateBlockCounter();
}

// --- Block counter and warnings -----------------------------------------------------------------

function showBlockWarning() {
  const panel = window.validationUI;
  if (panel && typeof panel.showWarning === 'function') {
    panel.showWarning(tt('blocks.warning.threshold', 'Block count is getting high. Consider simplifying your prompt.'));
  }
}

function blockLimitText() {
  return tt('blocks.warning.limit', 'Block limit (100) reached. Remove existing blocks to add more.');
}

function showBlockLimitWarning() {
  const counter = document.getElementById('blockCounter');
  if (!counter || counter.querySelector('.block-limit-tooltip')) return;
  const bubble = document.createElement('span');
  bubble.className = 'block-limit-tooltip';
  bubble.textContent = blockLimitText();
  // Written anew at a change of language, as the page's own texts are.
  bubble.setAttribute('data-i18n', 'blocks.warning.limit');
  counter.appendChild(bubble);
}

function updateBlockCounter() {
  if (!workspace) return 0;
  const count = countBlocks();
  const counter = document.getElementById('blockCounter');
  const number = document.getElementById('blockCount');
  if (!counter || !number) return count;
  // Every refresh comes here, most of them with nothing to change: what is already shown stays
  // untouched, as a bubble put in anew would fade in again and keep the window repainting.
  const shown = String(count);
  if (number.textContent !== shown) number.textContent = shown;
  const danger = count >= BLOCK_LIMIT;
  counter.classList.toggle('danger', danger);
  counter.classList.toggle('warning', !danger && count >= BLOCK_WARNING_THRESHOLD);
  const limitText = blockLimitText();
  counter.querySelectorAll('.block-limit-tooltip').forEach((bubble) => {
    if (!danger || bubble.textContent !== limitText) bubble.remove();
  });
  if (danger) showBlockLimitWarning();
  return count;
}
window.updateBlockCounter = updateBlockCounter;

// --- Rebuild on a change of language ------------------------------------------------------------

// The blocks of a rebuild that could not be put back; the next rebuild starts from them, so a failed
// step never loses the user's blocks.
let unrestoredWorkspaceState = null;

// The editor's focus manager lets go of a block when the page's focus leaves it, but the webview
// says nothing when the focused element leaves the page with its workspace: the manager would keep
// a block of a workspace it no longer knows, and the next press on a block would fail. So the open
// popups close and the focus leaves the old workspace before it goes.
function releaseFocusFrom(ws) {
  ws.hideChaff();
  const active = document.activeElement;
  if (active && ws.getInjectionDiv().contains(active)) active.blur();
}

// Rebuilds the workspace in the current language, through the project's one way of replacing it.
function reinitializeBlockly() {
  if (!workspace) {
    console.warn('Workspace not initialized, cannot reinitialize');
    return;
  }
  const manager = window.projectManager;
  if (manager && typeof manager.replaceAllOrNothing === 'function') manager.replaceAllOrNothing(rebuildWorkspace);
  else rebuildWorkspace();
}

function rebuildWorkspace() {
  let saved = null;
  let disposed = false;
  try {
    saved = Blockly.serialization.workspaces.save(workspace);
    if (unrestoredWorkspaceState && countBlocks() === 0) saved = unrestoredWorkspaceState;
    unrestoredWorkspaceState = saved;
    // Definitions and toolbox first: if either fails, the old workspace still stands untouched.
    registerBlockDefinitions();
    const toolbox = buildToolbox();
    releaseFocusFrom(workspace);
    disposed = true;
    disposeWorkspace();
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
    disposeWorkspace();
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

// --- Template store and categories ---------------------------------------------------------------
//
// Templates and the user's categories live in local storage and are read afresh by every operation,
// so that two operations always see each other's writes. A stored text that cannot be read as a list
// is reported on the console and treated as an empty list; it is not overwritten until the user
// really changes something, so starting the page never destroys what is there.

const TEMPLATE_VERSION = '2';

const TEMPLATE_ICONS = {
  star: '⭐',
  heart: '❤️',
  lightning: '⚡',
  fire: '🔥',
  leaf: '🌿',
  gem: '💎',
  rocket: '🚀',
  flag: '🚩',
  bookmark: '🔖',
  folder: '📁',
  document: '📄',
  code: '💻',
  chat: '💬',
  search: '🔍',
  tool: '🔧',
  custom: '📦',
};

const TEMPLATE_COLORS = {
  green: 120,
  cyan: 180,
  blue: 230,
  purple: 290,
  pink: 330,
  red: 0,
  orange: 30,
  yellow: 60,
};

const TEMPLATE_DEFAULTS = {
  color: 330,
  icon: 'custom',
  category: 'default',
  description: '',
  version: TEMPLATE_VERSION,
};

const TEMPLATE_PREVIEW_LIMIT = 50;

function isTemplateObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function hasOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// A hue the block editor accepts: hue 0 is red, only a missing or unusable value falls back.
function templateHue(color) {
  return typeof color === 'number' && Number.isFinite(color) && color >= 0 && color <= 360
    ? color
    : TEMPLATE_DEFAULTS.color;
}

// An icon name this page has; any other value stands for the default.
function templateIcon(icon) {
  return typeof icon === 'string' && hasOwn(TEMPLATE_ICONS, icon) ? icon : TEMPLATE_DEFAULTS.icon;
}

function templateIconEmoji(icon) {
  return TEMPLATE_ICONS[templateIcon(icon)];
}

function textOr(value, fallback) {
  return typeof value === 'string' ? value : fallback;
}

// The first `limit` UTF-16 units of `text`, one fewer where the cut would split a surrogate pair.
function cutUtf16(text, limit) {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

function newStoreId() {
  return Date.now() + '_' + Math.random().toString(36).slice(2, 11);
}

// Reads one stored list. Elements that are not records are left out; `clean` says whether the text
// was a list of records throughout, so that callers know whether writing it back would lose
// anything the user had (the text is kept aside then, before any write).
function storedList(key) {
  return window.pageStore.open(key, {
    read: (text) => {
      if (text === '') return { value: [], whole: true };
      const parsed = JSON.parse(text);
      if (!Array.isArray(parsed)) throw new Error('the stored value is not a list');
      const list = parsed.filter(isTemplateObject);
      if (list.length !== parsed.length) console.error(`${parsed.length - list.length} stored records of ${key} are not records and are ignored`);
      return { value: list, whole: list.length === parsed.length };
    },
  });
}

function readStoredList(key) {
  const { value, readable } = storedList(key).load();
  return { list: value || [], clean: readable };
}

function writeStoredList(key, list) {
  storedList(key).save(JSON.stringify(list));
}

// The refusal of the page's one check of block data from outside, given what `check` hands it,
// or null when the check lets it in.
function doorRefusal(check) {
  const door = window.workspaceDoor;
  if (!door) return null;
  try {
    check(door);
    return null;
  } catch (error) {
    if (door.refusalOf(error)) return error;
    throw error;
  }
}

// Why the block editor may not have a template's blocks, or null when it may. `present` is the
// number of blocks that stay beside them.
function templateBlocksRefusal(state, present = 0) {
  return doorRefusal((door) => door.checkBlock(state, { present }));
}

const templateManager = {
  STORAGE_KEY: 'moskel-vav-templates',

  getTemplates() {
    const { list, clean } = readStoredList(this.STORAGE_KEY);
    let upgraded = false;
    const templates = list.map((record) => {
      if (record.version === TEMPLATE_VERSION) return record;
      upgraded = true;
      return this.migrateToV2(record);
    });
    // The upgrade is computed again on every read, so a store with unreadable parts keeps them
    // until a real change is written.
    if (upgraded && clean) {
      try {
        writeStoredList(this.STORAGE_KEY, templates);
      } catch (error) {
        console.error('Cannot store the upgraded templates:', error);
      }
    }
    return templates;
  },

  getTemplateById(id) {
    return this.getTemplates().find((record) => record.id === id) || null;
  },

  _write(templates) {
    writeStoredList(this.STORAGE_KEY, templates);
  },

  _withDefault(value, fallback) {
    return value === undefined || value === null ? fallback : value;
  },

  saveTemplate(name, block, options = {}) {
    const templates = this.getTemplates();
    const blocks = Blockly.serialization.blocks.save(block, {
      addCoordinates: false,
      addInputBlocks: true,
      addNextBlocks: true,
      saveIds: true,
    });
    const opts = isTemplateObject(options) ? options : {};
    const record = {
      id: newStoreId(),
      name,
      blocks,
      createdAt: new Date().toISOString(),
      version: TEMPLATE_VERSION,
      color: this._withDefault(opts.color, TEMPLATE_DEFAULTS.color),
      icon: this._withDefault(opts.icon, TEMPLATE_DEFAULTS.icon),
      category: this._withDefault(opts.category, TEMPLATE_DEFAULTS.category),
      description: this._withDefault(opts.description, TEMPLATE_DEFAULTS.description),
      blockCount: this._countBlocks(blocks),
      previewText: this._generatePreviewText(blocks),
    };
    templates.push(record);
    this._write(templates);
    this.refreshToolbox();
    return record;
  },

  updateTemplate(id, updates) {
    const templates = this.getTemplates();
    const record = templates.find((entry) => entry.id === id);
    if (!record) return null;
    const changes = isTemplateObject(updates) ? updates : {};
    for (const key of ['name', 'color', 'icon', 'category', 'description']) {
      if (changes[key] !== undefined) record[key] = changes[key];
    }
    this._write(templates);
    this.refreshToolbox();
    return record;
  },

  deleteTemplate(id) {
    this._write(this.getTemplates().filter((record) => record.id !== id));
    if (workspace && workspace.getToolbox()) workspace.getToolbox().clearSelection();
    this.refreshToolbox();
  },

  showTemplateEditor(id) {
    const template = this.getTemplateById(id);
    if (!template) return;
    window.dispatchEvent(new CustomEvent('showTemplateEditor', { detail: { template } }));
  },

  exportTemplate(id) {
    const record = this.getTemplateById(id);
    if (!record) return null;
    const template = {};
    for (const key of ['name', 'description', 'color', 'icon', 'category', 'blocks', 'blockCount', 'previewText']) {
      if (record[key] !== undefined) template[key] = record[key];
    }
    return {
      type: 'moskel-template',
      version: '1.0.0',
      exportedAt: new Date().toISOString(),
      exportedFrom: 'Moskel Vav v1.2.0',
      template,
    };
  },

  // Why a parsed template file cannot be taken in: null when it can, otherwise the member that is
  // missing or unusable ("template" for the document's own members) and the console line. An
  // optional member that is missing, null or of no use here takes its default (`importTemplate`).
  importProblem(data) {
    if (!isTemplateObject(data) || data.type !== 'moskel-template' || !data.template) {
      return { member: 'template', log: 'Invalid template file format' };
    }
    const template = data.template;
    if (!isTemplateObject(template) || !template.name || !template.blocks) {
      return { member: !isTemplateObject(template) ? 'template' : !template.name ? 'name' : 'blocks',
        log: 'Template missing required fields' };
    }
    const unusable = (member) => ({ member, log: 'Template member not usable: ' + member });
    if (typeof template.name !== 'string' || template.name.trim() === '') return unusable('name');
    if (!isTemplateObject(template.blocks)) return unusable('blocks');
    // The blocks come from a file: the page's one check of block data from outside names the reason.
    const refusal = templateBlocksRefusal(template.blocks);
    if (refusal) return { member: 'blocks', log: 'Template blocks refused: ' + refusal.message, reason: refusal.message };
    // The record keeps the file's origin as it stands: the store holds nothing nested deeper than
    // the page reads block data.
    const tooDeep = doorRefusal((door) => door.checkDepth(data));
    if (tooDeep) return { member: 'template', log: 'Template refused: ' + tooDeep.message, reason: tooDeep.message };
    return null;
  },

  // Takes a parsed template file in; answers the new record, or null when the file is refused
  // (the console says why).
  importTemplate(data) {
    const problem = this.importProblem(data);
    if (problem) {
      console.error(problem.log);
      return null;
    }
    const template = data.template;
    const templates = this.getTemplates();
    const now = new Date().toISOString();
    const blockCount = Number.isSafeInteger(template.blockCount) && template.blockCount > 0
      ? template.blockCount
      : this._countBlocks(template.blocks);
    const previewText = typeof template.previewText === 'string' && template.previewText !== ''
      ? template.previewText
      : this._generatePreviewText(template.blocks);
    const record = {
      id: newStoreId(),
      name: template.name,
      blocks: template.blocks,
      createdAt: now,
      version: TEMPLATE_VERSION,
      color: templateHue(template.color),
      icon: templateIcon(template.icon),
      category: textOr(template.category, TEMPLATE_DEFAULTS.category),
      description: textOr(template.description, TEMPLATE_DEFAULTS.description),
      blockCount,
      previewText,
    };
    if (hasOwn(data, 'exportedFrom')) record.importedFrom = data.exportedFrom;
    record.importedAt = now;
    templates.push(record);
    this._write(templates);
    this.refreshToolbox();
    return record;
  },

  registerButtonCallbacks() {
    if (!workspace) return;
    const ws = workspace;
    for (const template of this.getTemplates()) {
      const id = template.id;
      ws.registerButtonCallback('edit_template_' + id, () => this.showTemplateEditor(id));
      ws.registerButtonCallback('export_template_' + id, () => {
        if (window.templateExportManager) window.templateExportManager.exportTemplate(id);
      });
      ws.registerButtonCallback('delete_template_' + id, () => this._confirmDelete(id));
    }
    ws.registerButtonCallback('import_template', () => {
      if (window.templateExportManager) window.templateExportManager.importTemplate();
    });
    ws.registerButtonCallback('manage_categories', () => {
      if (window.categoryEditor) window.categoryEditor.showModal();
    });
  },

  async _confirmDelete(id) {
    const template = this.getTemplateById(id);
    const name = template ? String(template.name) : '';
    try {
      const ok = await confirm(tt('template.deleteConfirm', 'Delete this template?') + '\n' + name);
      if (ok) this.deleteTemplate(id);
    } catch (error) {
      console.error('Failed to delete template:', error);
    }
  },

  refreshToolbox() {
    if (!workspace) return;
    this.registerButtonCallbacks();
    const toolbox = workspace.getToolbox();
    const flyout = toolbox && toolbox.getFlyout();
    const selected = flyout && flyout.isVisible() ? toolbox.getSelectedItem() : null;
    const openId = selected ? selected.getId() : null;
    workspace.updateToolbox(buildToolbox());
    // A flyout left open would go on showing the stores as they were (an import started from its
    // own button, for one): it is opened again from the new toolbox.
    const reopened = openId ? toolbox.getToolboxItemById(openId) : null;
    if (reopened) {
      toolbox.clearSelection();
      toolbox.setSelectedItem(reopened);
    }
  },

  migrateToV2(record) {
    if (record.version === TEMPLATE_VERSION) return record;
    const upgraded = { ...record, version: TEMPLATE_VERSION };
    for (const key of ['color', 'icon', 'category', 'description']) {
      upgraded[key] = this._withDefault(record[key], TEMPLATE_DEFAULTS[key]);
    }
    upgraded.blockCount = this._countBlocks(record.blocks);
    upgraded.previewText = this._generatePreviewText(record.blocks);
    return upgraded;
  },

  // Blocks of one serialized block with its chain and input blocks; shadows are not counted.
  _countBlocks(state) {
    if (!isTemplateObject(state)) return 0;
    let count = 1;
    if (isTemplateObject(state.next) && state.next.block) count += this._countBlocks(state.next.block);
    if (isTemplateObject(state.inputs)) {
      for (const input of Object.values(state.inputs)) {
        if (isTemplateObject(input) && input.block) count += this._countBlocks(input.block);
      }
    }
    return count;
  },

  _collectTexts(state, texts) {
    if (!isTemplateObject(state)) return;
    if (isTemplateObject(state.fields)) {
      for (const value of Object.values(state.fields)) {
        if (typeof value === 'string' && value.trim() !== '') texts.push(value.trim());
      }
    }
    if (isTemplateObject(state.next)) this._collectTexts(state.next.block, texts);
    if (isTemplateObject(state.inputs)) {
      for (const input of Object.values(state.inputs)) {
        if (isTemplateObject(input)) this._collectTexts(input.block, texts);
      }
    }
  },

  _generatePreviewText(state) {
    if (!isTemplateObject(state)) return '';
    const texts = [];
    this._collectTexts(state, texts);
    const text = texts.join(' ').trim();
    if (text.length <= TEMPLATE_PREVIEW_LIMIT) return text;
    return cutUtf16(text, TEMPLATE_PREVIEW_LIMIT - 3) + '...';
  },

  _removeBlockIds(state) {
    if (!isTemplateObject(state)) return;
    delete state.id;
    if (isTemplateObject(state.next)) this._removeBlockIds(state.next.block);
    if (isTemplateObject(state.inputs)) {
      for (const input of Object.values(state.inputs)) {
        if (isTemplateObject(input)) this._removeBlockIds(input.block);
      }
    }
  },
};

const categoryManager = {
  STORAGE_KEY: 'moskel-vav-template-categories',
  DEFAULT_CATEGORY: Object.freeze({ id: 'default', name: 'category.default', color: 330, order: 0 }),

  getUserCategories() {
    return readStoredList(this.STORAGE_KEY).list;
  },

  getCategories() {
    return [this.DEFAULT_CATEGORY, ...this.getUserCategories()];
  },

  getSortedCategories() {
    const order = (category) => (typeof category.order === 'number' && Number.isFinite(category.order) ? category.order : 0);
    // Array.prototype.sort is stable: equal orders keep their stored order, the default stays first.
    return this.getCategories().sort((a, b) => order(a) - order(b));
  },

  getCategoryById(id) {
    if (id === 'default') return this.DEFAULT_CATEGORY;
    return this.getUserCategories().find((category) => category.id === id) || null;
  },

  createCategory(name, color = 330) {
    const categories = this.getUserCategories();
    const highest = categories.reduce((max, category) => {
      const order = typeof category.order === 'number' && Number.isFinite(category.order) ? category.order : 0;
      return Math.max(max, order);
    }, 0);
    const category = { id: newStoreId(), name, color, order: highest + 1, createdAt: new Date().toISOString() };
    categories.push(category);
    writeStoredList(this.STORAGE_KEY, categories);
    return category;
  },

  updateCategory(id, updates) {
    if (id === 'default') return null;
    const categories = this.getUserCategories();
    const category = categories.find((entry) => entry.id === id);
    if (!category) return null;
    const changes = isTemplateObject(updates) ? updates : {};
    for (const key of ['name', 'color', 'order']) {
      if (changes[key] !== undefined) category[key] = changes[key];
    }
    writeStoredList(this.STORAGE_KEY, categories);
    return category;
  },

  deleteCategory(id) {
    if (id === 'default') return false;
    const categories = this.getUserCategories();
    const kept = categories.filter((category) => category.id !== id);
    if (kept.length === categories.length) return false;
    writeStoredList(this.STORAGE_KEY, kept);
    const templates = templateManager.getTemplates();
    let moved = false;
    for (const template of templates) {
      if (template.category === id) {
        template.category = 'default';
        moved = true;
      }
    }
    if (moved) templateManager._write(templates);
    return true;
  },

  // Whether `id` names a category this page knows; other ids come from files of other pages.
  isKnownCategory(id) {
    return this.getCategoryById(id) !== null;
  },

  getCategoryDisplayName(category) {
    if (!category) return '';
    const name = category.name;
    if (typeof name !== 'string') return name === undefined || name === null ? '' : String(name);
    return name.startsWith('category.') ? tt(name, name) : name;
  },
};

window.TEMPLATE_ICONS = TEMPLATE_ICONS;
window.TEMPLATE_COLORS = TEMPLATE_COLORS;
window.TEMPLATE_DEFAULTS = TEMPLATE_DEFAULTS;
window.templateManager = templateManager;
window.categoryManager = categoryManager;
storedList(templateManager.STORAGE_KEY);
storedList(categoryManager.STORAGE_KEY);

// --- My Templates in the toolbox -----------------------------------------------------------------
//
// The category's flyout is built from the stores each time it opens. A template block dragged out of
// it stands in for the template until it is dropped; then it is replaced by the template's chain.

const TEMPLATE_BLOCK_PREFIX = 'moskel_template_';
const TEMPLATE_EXPANSION_DELAY_MS = 50;
const TEMPLATE_COUNTER_RECHECK_MS = 200;

window._pendingTemplateExpansion = null;

function templateLabel(text) {
  return { kind: 'label', text };
}

function templateDisplayName(template) {
  const name = template.name;
  return name === undefined || name === null ? '' : String(name);
}

function registerTemplateCategory() {
  if (!workspace) return;
  workspace.registerToolboxCategoryCallback('MY_TEMPLATES', generateTemplateCategory);
  templateManager.registerButtonCallbacks();
  console.log('Template category registered');
}

// `shown`, when given, is the label the block shows in place of the whole one; its tooltip keeps
// the whole label.
function registerTemplateBlock(template, shown) {
  const type = TEMPLATE_BLOCK_PREFIX + template.id;
  const templateId = template.id;
  const label = templateIconEmoji(template.icon) + ' ' + templateDisplayName(template);
  const hue = templateHue(template.color);
  const count = Number.isFinite(template.blockCount) ? template.blockCount : 0;
  const tooltip = `${label} (${count} ${tt('blocks.counter.label', 'blocks')})`;
  delete Blockly.Blocks[type];
  Blockly.Blocks[type] = {
    init() {
      this.appendDummyInput().appendField(shown === undefined ? label : shown);
      this.setPreviousStatement(true, null);
      this.setNextStatement(true, null);
      this.setColour(hue);
      this.setTooltip(tooltip);
      this.setHelpUrl('');
      this._templateId = templateId;
    },
  };
  // An unexpanded template block adds nothing to the DSL text.
  javascriptGenerator.forBlock[type] = () => '';
  return type;
}

// The My Templates flyout ends where the block area does: a template or category name too long for
// the room beside the toolbox is cut short, with an ellipsis, in its block, its label and its
// buttons, measured as the editor measures them; so is a fixed button text, which fits whole at
// every supported window size unless the editor is zoomed in.
function templateFlyoutFitter(ws) {
  const asGiven = (head, name, tail = '') => head + name + tail;
  const whole = { block: asGiven, label: asGiven, button: asGiven };
  const toolbox = ws && typeof ws.getToolbox === 'function' ? ws.getToolbox() : null;
  const flyout = toolbox ? toolbox.getFlyout() : null;
  if (!flyout) return whole;
  const constants = ws.getRenderer().getConstants();
  const room = ws.getMetricsManager().getSvgMetrics().width - toolbox.getWidth()
    - Blockly.Scrollbar.scrollbarThickness;
  // What the widest item may take, in the flyout's own units; the flyout adds its margins to it.
  const budget = room / flyout.getFlyoutScale() - flyout.MARGIN * 1.5 - constants.TAB_WIDTH;
  // A text drawn where the flyout draws its buttons, labels and blocks takes their font.
  const canvas = flyout.getWorkspace().getCanvas();
  const fontOf = (groupClass, textClass) => {
    const group = Blockly.utils.dom.createSvgElement('g', { class: groupClass }, canvas);
    const text = Blockly.utils.dom.createSvgElement('text', { class: textClass }, group);
    const style = getComputedStyle(text);
    const font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    group.remove();
    return font;
  };
  const measure = document.createElement('canvas').getContext('2d');
  const widthIn = (font) => (text) => {
    measure.font = font;
    return Math.ceil(measure.measureText(text).width);
  };
  const buttonWidth = widthIn(fontOf('blocklyFlyoutButton', 'blocklyText'));
  const labelWidth = widthIn(fontOf('blocklyFlyoutLabel', 'blocklyFlyoutLabelText'));
  const fieldWidth = widthIn(fontOf('blocklyDraggable', 'blocklyText'));
  // A little to spare: the editor sizes a block by the drawn text, which may round otherwise.
  const slack = 2;
  const fit = (itemWidth) => (head, name, tail = '') => {
    const fits = (text) => itemWidth(text) + slack <= budget;
    const letters = Array.from(name);
    if (letters.length === 0 || fits(head + name + tail)) return head + name + tail;
    let low = 0;
    let high = letters.length - 1;
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      if (fits(head + letters.slice(0, middle).join('') + '…' + tail)) low = middle;
      else high = middle - 1;
    }
    return head + letters.slice(0, low).join('').trimEnd() + '…' + tail;
  };
  return {
    // A block's label field: its text, with blanks drawn as no-break spaces, between two paddings.
    block: fit((text) => fieldWidth(text.replace(/\s/g, '\u00a0')) + 2 * constants.LARGE_PADDING),
    label: fit(labelWidth),
    button: fit((text) => buttonWidth(text) + 2 * Blockly.FlyoutButton.TEXT_MARGIN_X),
  };
}

function generateTemplateCategory(ws) {
  const items = [];
  const templates = templateManager.getTemplates();
  const categories = categoryManager.getSortedCategories();
  const rule = '─'.repeat(10);
  const fitted = templateFlyoutFitter(ws);
  if (templates.length === 0) {
    items.push(templateLabel(tt('template.empty', 'No templates saved')));
  } else {
    // A category id this page does not know (a file made on another page) shows under the default
    // category, so that no template is out of reach.
    const known = new Set(categories.map((category) => category.id));
    const groups = new Map();
    for (const template of templates) {
      const id = typeof template.category === 'string' && known.has(template.category) ? template.category : 'default';
      if (!groups.has(id)) groups.set(id, []);
      groups.get(id).push(template);
    }
    const labelled = groups.size > 1;
    for (const category of categories) {
      const group = groups.get(category.id);
      if (!group) continue;
      groups.delete(category.id);
      if (labelled) {
        items.push(templateLabel(fitted.label('── ', categoryManager.getCategoryDisplayName(category), ' ──')));
      }
      for (const template of group) {
        // One record the editor cannot take must not cost the others their blocks.
        try {
          const shown = fitted.block(templateIconEmoji(template.icon) + ' ', templateDisplayName(template));
          items.push({ kind: 'block', type: registerTemplateBlock(template, shown) });
        } catch (error) {
          console.error('Cannot show template block:', template.id, error);
        }
      }
    }
    items.push(templateLabel(rule));
    for (const template of templates) {
      for (const [action, key, fallback] of [['edit', 'template.edit', 'Edit'], ['export', 'template.export', 'Export'],
        ['delete', 'template.delete', 'Delete']]) {
        const text = fitted.button(`${tt(key, fallback)}: ${templateIconEmoji(template.icon)} `,
          templateDisplayName(template));
        items.push({ kind: 'button', text, callbackKey: `${action}_template_${template.id}` });
      }
    }
  }
  items.push(templateLabel(rule));
  for (const [key, fallback, callbackKey] of [['category.manage', 'Manage Categories', 'manage_categories'],
    ['template.import', 'Import Template', 'import_template']]) {
    items.push({ kind: 'button', text: fitted.button('', tt(key, fallback)), callbackKey });
  }
  return items;
}

// The change handler's hook for the creation of a template block: answers whether the block is one
// to expand at its drop.
function rememberTemplateBlock(block) {
  if (!block || !block._templateId) return false;
  window._pendingTemplateExpansion = block.id;
  return true;
}

// The change handler's hook for move events: answers true when the event was the drop of the
// remembered template block, whose expansion then follows once the drag has finished.
function expandTemplateBlockOnDrop(event) {
  const pending = window._pendingTemplateExpansion;
  if (!pending || event.type !== Blockly.Events.BLOCK_MOVE || event.blockId !== pending) return false;
  window._pendingTemplateExpansion = null;
  const ws = workspace;
  const block = ws.getBlockById(pending);
  if (block && !block.isInFlyout) {
    setTimeout(() => {
      if (ws !== workspace) return;
      const dropped = ws.getBlockById(pending);
      if (dropped) expandTemplateBlock(dropped);
    }, TEMPLATE_EXPANSION_DELAY_MS);
  }
  return true;
}

// Removes one block alone, joining the block below it to the block above it.
function removeSingleBlock(block) {
  block.unplug(true);
  block.dispose(false);
}

function eventConcernsBlock(event, id) {
  return event.blockId === id || event.newParentId === id || event.oldParentId === id ||
    (Array.isArray(event.ids) && event.ids.includes(id));
}

// Takes the stand-in block out of the history: its own events and every event of the drag that put
// it there (a chain it was dropped into was opened and closed again by that drag).
function forgetUndoEventsOf(ws, id) {
  const stack = ws.getUndoStack();
  const groups = new Set(stack.filter((event) => event.group && eventConcernsBlock(event, id)).map((event) => event.group));
  for (let i = stack.length - 1; i >= 0; i -= 1) {
    if (eventConcernsBlock(stack[i], id) || groups.has(stack[i].group)) stack.splice(i, 1);
  }
}

// Runs `action` with the editor's events off, so that nothing of it reaches the undo stack or the
// change handler.
function withoutEditorEvents(action) {
  Blockly.Events.disable();
  try {
    return action();
  } finally {
    Blockly.Events.enable();
  }
}

// Reports a chain that was built with the editor's events off as one addition of the user's: one
// creation event for the whole chain, so that one undo takes it away and one redo brings it back,
// and the project marked as changed.
function recordUserAddition(top) {
  Blockly.Events.setGroup(true);
  try {
    Blockly.Events.fire(new (Blockly.Events.get(Blockly.Events.BLOCK_CREATE))(top));
  } finally {
    Blockly.Events.setGroup(false);
  }
  markProjectDirty();
}

function refreshAfterTemplateChange() {
  if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons();
  updateBlockCounter();
}

function expandTemplateBlock(block) {
  const ws = workspace;
  const templateId = block._templateId;
  if (!ws || !templateId) return;
  const template = templateManager.getTemplateById(templateId);
  if (!template) return;
  const placeholderId = block.id;
  let state = null;
  try {
    state = isTemplateObject(template.blocks) ? JSON.parse(JSON.stringify(template.blocks)) : null;
  } catch (error) {
    state = null;
  }

  // The chain counts against the limit like blocks the user adds: it goes in whole or not at all.
  // The stored blocks may come from a file or an older page: they are checked like any from outside.
  const others = countBlocks() - 1;
  const refusal = state ? templateBlocksRefusal(state, others) : null;
  if (refusal) {
    withoutEditorEvents(() => removeSingleBlock(block));
    forgetUndoEventsOf(ws, placeholderId);
    refreshAfterTemplateChange();
    if (refusal.reason === 'tooManyBlocks') {
      showBlockLimitWarning();
    } else {
      console.error('Failed to expand template:', refusal.message);
      alert(refusal.message);
    }
    return;
  }

  const before = new Set(ws.getAllBlocks(false).map((existing) => existing.id));
  let top = null;
  withoutEditorEvents(() => {
    removeSingleBlock(block);
    try {
      if (!state) throw new Error('the template holds no blocks');
      state.x = 0;
      state.y = 0;
      templateManager._removeBlockIds(state);
      top = Blockly.serialization.blocks.append(state, ws);
      Blockly.renderManagement.triggerQueuedRenders(ws);
      const size = top.getHeightWidth();
      top.moveBy(-size.width / 2, -size.height / 2);
    } catch (error) {
      console.error('Failed to expand template:', error);
      top = null;
      // Whatever part of the chain got in goes again: a failed expansion adds nothing.
      for (const added of ws.getTopBlocks(false)) {
        if (!before.has(added.id)) added.dispose(false);
      }
    }
  });
  forgetUndoEventsOf(ws, placeholderId);

  if (top) recordUserAddition(top);
  refreshAfterTemplateChange();
  setTimeout(() => {
    if (ws === workspace && typeof updatePreview === 'function') updatePreview(getWorkspaceCode());
  }, TEMPLATE_EXPANSION_DELAY_MS);
  setTimeout(() => {
    if (ws === workspace) updateBlockCounter();
  }, TEMPLATE_COUNTER_RECHECK_MS);
}

// The name dialog of Save as Template. Each opening binds its own handlers and drops them when it
// closes, so that it answers its own request once at most.
let closeTemplateNameRequest = null;

function showTemplateNameModal(onName) {
  const modal = document.getElementById('templateNameModal');
  const input = document.getElementById('templateNameInput');
  if (!modal || !input) return;
  if (closeTemplateNameRequest) closeTemplateNameRequest();
  const unbind = [];
  const on = (element, type, handler) => {
    if (!element) return;
    element.addEventListener(type, handler);
    unbind.push(() => element.removeEventListener(type, handler));
  };
  const close = () => {
    modal.classList.remove('modal-visible');
    for (const remove of unbind) remove();
    closeTemplateNameRequest = null;
  };
  const save = () => {
    const name = input.value;
    close();
    onName(name);
  };
  on(document.getElementById('btnSaveTemplateName'), 'click', save);
  on(document.getElementById('btnCancelTemplateName'), 'click', close);
  on(document.getElementById('btnCloseTemplateNameModal'), 'click', close);
  on(modal, 'click', (event) => {
    if (event.target === modal) close();
  });
  on(input, 'keydown', (event) => {
    if (event.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      save();
    } else if (event.key === 'Escape') {
      // Handled here alone: the page's own Escape handling would close the next dialog too.
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });
  closeTemplateNameRequest = close;
  input.value = '';
  modal.classList.add('modal-visible');
  input.focus();
}

// A name typed into the open dialog, which its Save would keep as a template.
window.templateNameDialog = {
  hasUnsavedChanges() {
    return dialogFocus.holdsTypedText('templateNameModal', 'templateNameInput');
  },
};

function saveChainAsTemplate(name, block) {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  if (!trimmed) return;
  if (!block || block.isDisposed() || block.workspace !== workspace) {
    console.warn('The block to save as a template is gone');
    return;
  }
  try {
    templateManager.saveTemplate(trimmed, block);
  } catch (error) {
    console.error('Failed to save template:', error);
    alert(tt('template.editor.saveFailed', 'Failed to save template.'));
  }
}

function registerTemplateContextMenu() {
  if (typeof Blockly === 'undefined' || !Blockly.ContextMenuRegistry || !Blockly.ContextMenuRegistry.registry) {
    console.warn('Blockly not loaded, cannot register context menu');
    return;
  }
  try {
    const registry = Blockly.ContextMenuRegistry.registry;
    if (registry.getItem('save_as_template')) {
      console.log('Template context menu already registered');
      return;
    }
    registry.register({
      id: 'save_as_template',
      weight: 10,
      scopeType: Blockly.ContextMenuRegistry.ScopeType.BLOCK,
      displayText: () => tt('template.saveAs', 'Save as Template'),
      preconditionFn: (scope) =>
        (scope.block && !scope.block.isInFlyout && scope.block.workspace === workspace ? 'enabled' : 'hidden'),
      callback: (scope) => {
        const block = scope.block;
        // After the menu has finished with its own event.
        setTimeout(() => showTemplateNameModal((name) => saveChainAsTemplate(name, block)), 0);
      },
    });
    console.log('Template context menu registered successfully');
  } catch (error) {
    console.error('Failed to register template context menu:', error);
  }
}

if (typeof Blockly === 'undefined') {
  console.error('Blockly library failed to load: the block editor is unavailable');
} else {
  registerBlockDefinitions();
}
