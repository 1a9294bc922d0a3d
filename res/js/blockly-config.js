// The word blocks (types, labels, DSL output), the toolbox of each language and the block workspace:
// its creation, its rebuild on a change of language, its change handling and the block limit; the
// template store's two objects with the categories. The store's tables and record rules are in
// template-records.js, the My Templates category and the template blocks in template-blocks.js.

const BLOCK_LIMIT = 100;
const BLOCK_WARNING_THRESHOLD = 50;
// The editor's images, cursors and sounds ship with the page, next to the library itself.
const BLOCKLY_MEDIA_URL = 'vendor/blockly/media/';

// Each new theme makes the renderer's constants again, and each set of them draws its filters into a
// `<defs>` of its own in the workspace's SVG; the editor takes the old filters out but leaves their
// `<defs>` behind, an empty element per workspace and theme change for as long as the page runs.
// The old constants take their `<defs>` with them. (Without the editor the page starts all the same.)
(() => {
  if (typeof Blockly === 'undefined' || !Blockly.blockRendering) return;
  const constants = Blockly.blockRendering.ConstantProvider.prototype;
  const dispose = constants.dispose;
  constants.dispose = function disposeWithDefs() {
    dispose.call(this);
    // The editor keeps the element to itself; only its removal is ours.
    const { defs } = /** @type {{ defs?: SVGElement }} */ (/** @type {unknown} */ (this));
    if (defs && !defs.hasChildNodes()) defs.remove();
  };
})();

// The main workspace, shared by every page module under this name; null before creation and while
// a rebuild replaces it.
/** @type {import('blockly').WorkspaceSvg | null} */
let workspace = null;

// Which toolboxes offer a word: every language's, the Japanese one only, the English and French
// ones only, or every one and, in English and French, first of its category.
const EVERY_TOOLBOX = { ja: true, western: true };
const JAPANESE_TOOLBOX = { ja: true, western: false };
const WESTERN_TOOLBOX = { ja: false, western: true };
const WESTERN_TOOLBOX_FIRST = { ja: true, western: true, westernFirst: true };

// The block language: one row a category of the toolbox, in toolbox order. A row of fixed words
// has a `kind` and the `hue` of its blocks; each word is [word, toolboxes, offered by the wizard
// editor], in the order of the Japanese toolbox: its type is `moskel_<kind>_<word>` and its texts
// are the translation keys `blockly.<kind>.<word>.label|output|tooltip`. `texts` are blocks with a
// text field (TEXT_BLOCKS), after the words.
/** @typedef {{ ja: boolean, western: boolean, westernFirst?: boolean }} ToolboxSides */
/** @type {Array<{ name: string, colour: string, kind?: string, hue?: number, words?: Array<[string, ToolboxSides, boolean]>, texts?: string[] }>} */
const BLOCK_LANGUAGE = [
  { name: 'blockly.category.noun', colour: '120', texts: ['moskel_noun'] },
  { name: 'blockly.category.particle', colour: '230', kind: 'particle', hue: 230, words: [
    ['ga', JAPANESE_TOOLBOX, true], ['wo', JAPANESE_TOOLBOX, true], ['ni', EVERY_TOOLBOX, true],
    ['de', EVERY_TOOLBOX, true], ['to', EVERY_TOOLBOX, true], ['he', EVERY_TOOLBOX, true],
    ['kara', EVERY_TOOLBOX, true], ['made', EVERY_TOOLBOX, true], ['yori', EVERY_TOOLBOX, true]] },
  { name: 'blockly.category.article', colour: '180', kind: 'article', hue: 180, words: [
    ['a', WESTERN_TOOLBOX, true], ['an', WESTERN_TOOLBOX, true], ['the', WESTERN_TOOLBOX, true],
    ['this', WESTERN_TOOLBOX, true], ['that', WESTERN_TOOLBOX, true], ['please', WESTERN_TOOLBOX, true]] },
  { name: 'blockly.category.verb', colour: '290', kind: 'verb', hue: 290, words: [
    ['analyze', EVERY_TOOLBOX, true], ['summarize', EVERY_TOOLBOX, true], ['translate', EVERY_TOOLBOX, true],
    ['create', EVERY_TOOLBOX, true], ['generate', EVERY_TOOLBOX, false], ['convert', EVERY_TOOLBOX, false],
    ['delete', EVERY_TOOLBOX, false], ['update', EVERY_TOOLBOX, false], ['extract', EVERY_TOOLBOX, false],
    ['explain', EVERY_TOOLBOX, false], ['describe', EVERY_TOOLBOX, false], ['teach', EVERY_TOOLBOX, false]],
    texts: ['moskel_verb_custom'] },
  { name: 'blockly.category.punctuation', colour: '60', kind: 'punct', hue: 60, words: [
    ['touten', JAPANESE_TOOLBOX, false], ['kuten', JAPANESE_TOOLBOX, false], ['exclaim', EVERY_TOOLBOX, false],
    ['question', EVERY_TOOLBOX, false], ['dquote', EVERY_TOOLBOX, false], ['squote', EVERY_TOOLBOX, false],
    ['slash', EVERY_TOOLBOX, false], ['amp', EVERY_TOOLBOX, false], ['comma', WESTERN_TOOLBOX_FIRST, false],
    ['period', WESTERN_TOOLBOX_FIRST, false]] },
  { name: 'blockly.category.other', colour: '20', texts: ['moskel_other'] },
];

// Blocks with a text field: [type, hue, label key, tooltip key, initial text, output prefix].
// An initial text given as a key is translated when the block is made.
/** @type {Array<[string, number, string, string, { text?: string, key?: string }, string]>} */
const TEXT_BLOCKS = [
  ['moskel_noun', 120, 'blockly.noun.label', 'blockly.noun.tooltip', { text: 'User' }, '_N:'],
  ['moskel_other', 230, 'blockly.other.label', 'blockly.other.tooltip', { text: 'text' }, ''],
  ['moskel_verb_custom', 290, 'blockly.verb.label', 'blockly.verb.custom.tooltip', { key: 'blockly.verb.custom.default' }, '_V:'],
];

// The fixed words of each kind: [kind, hue, words].
/** @type {Array<[string, number, string[]]>} */
const WORD_BLOCK_KINDS = BLOCK_LANGUAGE.filter((row) => row.kind)
  .map((row) => [row.kind, row.hue, row.words.map(([word]) => word)]);

// Every fixed-word block, in table order: its type, kind, hue, word and translation key stem, the
// toolboxes that offer it and whether the wizard editor does.
const WORD_BLOCKS = BLOCK_LANGUAGE.filter((row) => row.kind).flatMap((row) => row.words
  .map(([word, toolboxes, inWizardEditor]) => ({
    type: `moskel_${row.kind}_${word}`, kind: row.kind, hue: row.hue, word, key: `blockly.${row.kind}.${word}`,
    toolboxes, inWizardEditor,
  })));

// The fixed-word block of `type`, or undefined.
function wordBlockOf(type) {
  return WORD_BLOCKS.find((block) => block.type === type);
}

// The fixed-word blocks of one kind, in table order.
function wordBlocksOf(kind) {
  return WORD_BLOCKS.filter((block) => block.kind === kind);
}

// The label of a fixed-word block in `locale`'s table (the blocks' faces in another language than
// the current one), or undefined.
function wordLabelIn(locale, block) {
  const table = window.i18n && window.i18n.TRANSLATIONS[locale];
  return table ? table[block.key + '.label'] : undefined;
}

// The toolbox contents of one category in the language `locale`.
function toolboxTypes(row, locale) {
  const side = locale === 'ja' ? 'ja' : 'western';
  const offered = (row.kind ? wordBlocksOf(row.kind) : []).filter((block) => block.toolboxes[side]);
  const first = (block) => (side === 'western' && block.toolboxes.westernFirst ? 0 : 1);
  offered.sort((a, b) => first(a) - first(b));
  return row.kind && offered.length === 0 ? [] : offered.map((block) => block.type).concat(row.texts || []);
}

const tt = pageHelpers.text;

function currentLocaleCode() {
  return getLocale();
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
  for (const { type, kind, hue, word, key } of WORD_BLOCKS) {
    Blockly.Blocks[type] = statementBlock(tt(key + '.label', word), hue, key + '.tooltip', null);
    const prefix = kind === 'verb' ? '_V:' : '';
    // The output is looked up at generation time: blocks speak the language current then.
    javascriptGenerator.forBlock[type] = () => prefix + tt(key + '.output', word + ' ');
  }
  for (const [type, hue, labelKey, tooltipKey, initial, prefix] of TEXT_BLOCKS) {
    const text = initial.key ? tt(initial.key, '') : initial.text;
    Blockly.Blocks[type] = statementBlock(tt(labelKey, ''), hue, tooltipKey, text);
    javascriptGenerator.forBlock[type] = (block) => prefix + block.getFieldValue('TEXT') + ' ';
  }
}

function buildToolbox() {
  const locale = currentLocaleCode();
  const contents = [];
  for (const row of BLOCK_LANGUAGE) {
    const types = toolboxTypes(row, locale);
    if (types.length === 0) continue;
    contents.push({
      kind: 'category',
      name: tt(row.name, row.name),
      colour: row.colour,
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

// Words as the backend counts them: cut at runs of Unicode White_Space (U+3000 included).
const WORD_SEPARATOR = /\p{White_Space}+/u;

function wordCount(text) {
  return String(text).split(WORD_SEPARATOR).filter((word) => word.length > 0).length;
}

// The blocks of a workspace in DSL order: top blocks by position, each followed by its chain.
/** @param {WorkspaceSvg} ws */
function blocksInReadingOrder(ws) {
  const blocks = [];
  for (const top of ws.getTopBlocks(true)) {
    for (let block = top; block; block = block.getNextBlock()) blocks.push(block);
  }
  return blocks;
}

// What one block alone adds to the DSL text, from its type's generator.
/** @param {BlockSvg} block */
function blockOutput(block) {
  const generate = javascriptGenerator.forBlock[block.type];
  if (typeof generate !== 'function') return '';
  const code = generate.call(javascriptGenerator, block, javascriptGenerator);
  if (Array.isArray(code)) return String(code[0] ?? '');
  return code === null || code === undefined ? '' : String(code);
}

// One walk of the workspace's blocks in DSL order gives both its DSL text and the map from word
// position to block id: position k is the block that wrote word k. Disabled blocks and insertion
// markers write nothing, as the generator leaves them out of a chain.
function readWorkspace() {
  const reading = { code: '', positions: {} };
  if (!workspace) return reading;
  javascriptGenerator.init(workspace);
  let next = 0;
  for (const block of blocksInReadingOrder(workspace)) {
    if (!block.isEnabled() || block.isInsertionMarker()) continue;
    const output = blockOutput(block);
    reading.code += output;
    for (let words = wordCount(output); words > 0; words -= 1) reading.positions[next++] = block.id;
  }
  reading.code = trimWhiteSpace(reading.code);
  return reading;
}

function getWorkspaceCode() {
  return readWorkspace().code;
}

function getCSSVar(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function isDarkMode() {
  return document.documentElement.getAttribute('data-theme') === 'dark';
}

function createDarkTheme() {
  return Blockly.Theme.defineTheme('dark', /** @type {import('blockly/core/theme').ITheme} */ ({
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
  }));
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
  if (colours && typeof colours.editorTheme === 'function') { // optional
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

// The editor measures its toolbox when it draws it; the stylesheet slims the toolbox in narrow
// windows, so a window resized across that width must have it measured again.
/** @param {WorkspaceSvg} ws */
function followToolboxSize(ws) {
  const toolbox = ws.getToolbox();
  const element = toolbox instanceof Blockly.Toolbox ? toolbox.HtmlDiv : null;
  if (!element || typeof ResizeObserver !== 'function') return; // browser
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
/** @param {WorkspaceSvg} ws */
function followAreaSize(ws, container) {
  if (typeof ResizeObserver !== 'function') return; // browser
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
  registerTemplateCategory();
  for (const listener of changeListeners()) workspace.addChangeListener(listener);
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
  // Each injection binds the editor's key handler once more to the widget area it finds in place:
  // the old area goes with the old workspace, so that the next injection makes one of its own.
  const widgetArea = typeof Blockly !== 'undefined' && Blockly.WidgetDiv ? Blockly.WidgetDiv.getDiv() : null;
  if (widgetArea) widgetArea.remove();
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
  registerTemplateContextMenu();
  window.registerFavoritesContextMenu();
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

/** @param {WorkspaceSvg} target */
function loadSerializationInto(target, state) {
  if (state && Object.keys(state).length > 0) {
    runWorkspaceLoad(() => Blockly.serialization.workspaces.load(state, target));
  }
}

// --- Change listeners ---------------------------------------------------------------------------
//
// One listener a job, each passing over the events it does not need: the template blocks, the block
// limit, the unsaved-changes mark, the preview and the counter, in that order for every event. The
// first two may take an event (the drop of a template block, the end of a drag that went over the
// limit): it is then no edit of the user's to keep, and the jobs after them pass it over.

const DIRTY_SETTLE_MS = 150;
// Ids of the blocks that the creation remembered in `window._blockToRemoveAfterDrag` added, and the
// event group of that creation.
let blocksToRemoveAfterDrag = [];
let groupToRemoveAfterDrag = '';
// Event groups of creations the limit took back. A block removed for the limit was never the user's
// to keep: neither its creation nor its removal is an undo step, or one undo would bring it back past
// the limit. Events of such a group that arrive after the removal leave the history too.
const discardedUndoGroups = new Set();
// The events the template blocks or the block limit took.
const takenEvents = new WeakSet();

// The workspace's change listeners in the order they run.
function changeListeners() {
  return [followTemplateBlocks, keepBlockLimit, markUnsavedChanges, onBlocklyChange, countBlocksOnChange];
}

// A change of the main workspace's blocks: not a view event (selection, drag in progress, scrolling,
// the toolbox, the theme) nor an event of another workspace, such as the toolbox flyout.
function isWorkspaceEdit(event) {
  return !event.isUiEvent && Boolean(workspace) && event.workspaceId === workspace.id;
}

function programChangeOf(event) {
  return event.group ? programChangeGroups.get(event.group) : undefined;
}

// An edit of the user's own, not a change the program made by a load.
function isUserEdit(event) {
  return isWorkspaceEdit(event) && !programChangeOf(event);
}

function takeEvent(event) {
  takenEvents.add(event);
}

// An edit that neither the template blocks nor the block limit took.
function isUntakenEdit(event) {
  return isWorkspaceEdit(event) && !takenEvents.has(event);
}

function markProjectDirty() {
  const manager = window.projectManager;
  if (manager && typeof manager.markDirty === 'function') manager.markDirty(); // optional
}

function countBlocks() {
  return workspace ? workspace.getAllBlocks(false).filter((block) => !block.isInsertionMarker()).length : 0;
}

function newlyCreatedBlocks() {
  if (!window._newlyCreatedBlocks) window._newlyCreatedBlocks = new Map();
  return window._newlyCreatedBlocks;
}

function forgetNewBlock(id) {
  const map = newlyCreatedBlocks();
  const pending = map.get(id);
  if (pending) clearTimeout(pending);
  map.delete(id);
}

// --- The block limit ----------------------------------------------------------------------------

// A creation of the user's that takes the count above the limit is taken back at the end of its
// drag; the one that reaches the threshold shows the warning.
function keepBlockLimit(event) {
  if (!isWorkspaceEdit(event)) return;
  if (event.recordUndo && event.group && discardedUndoGroups.has(event.group)) {
    dropFromUndoHistory(event.group, new Set());
  }
  if (window._blockToRemoveAfterDrag === undefined) window._blockToRemoveAfterDrag = null;
  if (!isUserEdit(event) || takenEvents.has(event)) return;
  if (event.type === Blockly.Events.BLOCK_CREATE) {
    const count = countBlocks();
    if (count > BLOCK_LIMIT) {
      window._blockToRemoveAfterDrag = event.blockId;
      blocksToRemoveAfterDrag = event.ids ? [...event.ids] : [event.blockId];
      groupToRemoveAfterDrag = event.group || '';
    } else if (count === BLOCK_WARNING_THRESHOLD) {
      showBlockWarning();
    }
  } else if (event.type === Blockly.Events.BLOCK_MOVE && event.blockId === window._blockToRemoveAfterDrag) {
    // The removal's own deletion events refresh the preview.
    takeEvent(event);
    window._blockToRemoveAfterDrag = null;
    removeBlocksOverLimit(event.blockId);
    blocksToRemoveAfterDrag = [];
    groupToRemoveAfterDrag = '';
    showBlockLimitWarning();
    updateBlockCounter();
  }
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
    const event = /** @type {import('blockly').Events.BlockBase} */ (stack[i]);
    if ((group && event.group === group) || ids.has(event.blockId)) stack.splice(i, 1);
  }
  if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons(); // optional
}

// --- The unsaved-changes mark -------------------------------------------------------------------

// A block dragged out of the toolbox marks the project once it has settled after its drop; one put
// back on the toolbox (deleted before it settled) marks nothing. Any other move, deletion or field
// change marks it at once; a load marks it only when it says so.
function markUnsavedChanges(event) {
  if (!isWorkspaceEdit(event)) return;
  const change = programChangeOf(event);
  if (change) {
    handleProgramChange(event, change);
  } else if (event.type === Blockly.Events.BLOCK_CREATE) {
    // Every creation of the user's enters the map, a template block's too.
    newlyCreatedBlocks().set(event.blockId, null);
  } else if (!takenEvents.has(event)) {
    handleUserMarking(event);
  }
}

function handleProgramChange(event, change) {
  if (event.type === Blockly.Events.BLOCK_DELETE) {
    for (const id of event.ids || [event.blockId]) forgetNewBlock(id);
  }
  if (change.marksProject) markProjectDirty();
}

function handleUserMarking(event) {
  const map = newlyCreatedBlocks();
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

// --- The preview and the counter ----------------------------------------------------------------

// The preview of the prompt: every edit the jobs before it left alone hands it the new DSL text and
// the word positions, from one walk of the blocks. The editor reports its edits just after it has
// drawn the frame that shows them; the walk and the backend's answers wait until the next frame
// has begun, when that frame is on the screen, and the reports that come meanwhile are read by the
// same walk.
let previewRefreshQueued = false;

function onBlocklyChange(event) {
  if (!isUntakenEdit(event) || previewRefreshQueued) return;
  previewRefreshQueued = true;
  requestAnimationFrame(() => setTimeout(refreshPreviewFromBlocks, 0));
}

function refreshPreviewFromBlocks() {
  previewRefreshQueued = false;
  previewBlocks();
}

// The preview of the blocks as they stand: the DSL text and the word positions of one walk.
function previewBlocks() {
  if (typeof updatePreview !== 'function') return; // optional
  const reading = readWorkspace();
  updatePreview(reading.code, reading.positions);
}

function countBlocksOnChange(event) {
  if (isUntakenEdit(event)) updateBlockCounter();
}

// --- Block counter and warnings -----------------------------------------------------------------

function showBlockWarning() {
  const panel = window.validationUI;
  if (panel && typeof panel.showWarning === 'function') { // optional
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
/** @param {WorkspaceSvg} ws */
function releaseFocusFrom(ws) {
  ws.hideChaff();
  const active = document.activeElement;
  // A focused block is an SVG element, a field's editor an HTML one.
  if ((active instanceof HTMLElement || active instanceof SVGElement) && ws.getInjectionDiv().contains(active)) active.blur();
}

// Rebuilds the workspace in the current language, through the project's one way of replacing it.
function reinitializeBlockly() {
  if (!workspace) {
    console.warn('Workspace not initialized, cannot reinitialize');
    return;
  }
  const manager = window.projectManager;
  if (manager && typeof manager.replaceAllOrNothing === 'function') manager.replaceAllOrNothing(rebuildWorkspace); // optional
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
    initUndoRedoListener();
    loadSerializationInto(workspace, saved);
    unrestoredWorkspaceState = null;
    workspace.clearUndo();
    if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons(); // optional
    updateBlockCounter();
    centerWorkspaceOrigin();
    console.log('Blockly workspace reinitialized for locale: ' + currentLocaleCode());
    previewBlocks();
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
    initUndoRedoListener();
    loadSerializationInto(workspace, saved);
    unrestoredWorkspaceState = null;
    workspace.clearUndo();
    console.log('Blockly workspace restored after a failed rebuild');
  } catch (error) {
    console.error('Failed to restore the workspace after a failed rebuild:', error);
  }
  if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons(); // optional
  updateBlockCounter();
  if (workspace) previewBlocks();
}

// --- Template store and categories ---------------------------------------------------------------
//
// The two store objects; their tables, record rules and the reading and writing of the stored lists
// are in template-records.js.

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
    const opts = pageHelpers.isRecord(options) ? options : {};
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
    const changes = pageHelpers.isRecord(updates) ? updates : {};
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
    if (!pageHelpers.isRecord(data) || data.type !== 'moskel-template' || !data.template) {
      return { member: 'template', log: 'Invalid template file format' };
    }
    const template = data.template;
    if (!pageHelpers.isRecord(template) || !template.name || !template.blocks) {
      return { member: !pageHelpers.isRecord(template) ? 'template' : !template.name ? 'name' : 'blocks',
        log: 'Template missing required fields' };
    }
    const unusable = (member) => ({ member, log: 'Template member not usable: ' + member });
    if (typeof template.name !== 'string' || template.name.trim() === '') return unusable('name');
    if (!pageHelpers.isRecord(template.blocks)) return unusable('blocks');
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
    const toolbox = /** @type {import('blockly').Toolbox} */ (workspace.getToolbox());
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
    if (!pageHelpers.isRecord(state)) return 0;
    let count = 1;
    if (pageHelpers.isRecord(state.next) && state.next.block) count += this._countBlocks(state.next.block);
    if (pageHelpers.isRecord(state.inputs)) {
      for (const input of Object.values(state.inputs)) {
        if (pageHelpers.isRecord(input) && input.block) count += this._countBlocks(input.block);
      }
    }
    return count;
  },

  _collectTexts(state, texts) {
    if (!pageHelpers.isRecord(state)) return;
    if (pageHelpers.isRecord(state.fields)) {
      for (const value of Object.values(state.fields)) {
        if (typeof value === 'string' && value.trim() !== '') texts.push(value.trim());
      }
    }
    if (pageHelpers.isRecord(state.next)) this._collectTexts(state.next.block, texts);
    if (pageHelpers.isRecord(state.inputs)) {
      for (const input of Object.values(state.inputs)) {
        if (pageHelpers.isRecord(input)) this._collectTexts(input.block, texts);
      }
    }
  },

  _generatePreviewText(state) {
    if (!pageHelpers.isRecord(state)) return '';
    const texts = [];
    this._collectTexts(state, texts);
    const text = texts.join(' ').trim();
    if (text.length <= TEMPLATE_PREVIEW_LIMIT) return text;
    return cutUtf16(text, TEMPLATE_PREVIEW_LIMIT - 3) + '...';
  },

  _removeBlockIds(state) {
    if (!pageHelpers.isRecord(state)) return;
    delete state.id;
    if (pageHelpers.isRecord(state.next)) this._removeBlockIds(state.next.block);
    if (pageHelpers.isRecord(state.inputs)) {
      for (const input of Object.values(state.inputs)) {
        if (pageHelpers.isRecord(input)) this._removeBlockIds(input.block);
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
    const changes = pageHelpers.isRecord(updates) ? updates : {};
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

window.templateManager = templateManager;
window.categoryManager = categoryManager;
storedList(templateManager.STORAGE_KEY);
storedList(categoryManager.STORAGE_KEY);

if (typeof Blockly === 'undefined') {
  console.error('Blockly library failed to load: the block editor is unavailable');
} else {
  registerBlockDefinitions();
}
