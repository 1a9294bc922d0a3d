// The page's start-up and its shell: bridge discovery, the start order of the page modules, the
// toolbar, light and dark mode, the preview pipeline from blocks to prompt, undo and redo, keyboard
// shortcuts, Escape on dialogs, the reaction to a change of language and the unload warning.
// Loaded last, so that every module object already exists when `init` runs.

// The bridge's call function; unset (and so throwing when called) when the page found no bridge.
/** @type {Invoke | undefined} */
let invoke;

const UNSAVED_CHANGES_WARNING = 'You have unsaved changes. Are you sure you want to leave?';
const THEME_STORAGE_KEY = 'moskel-theme';

/**
 * @template {keyof PageModules} N
 * @template {ModuleMethodName<N>} M
 * @param {N} name
 * @param {M} method
 * @returns {ModuleMethod<N, M> | null}
 */
function moduleMethod(name, method) {
  /** @type {Record<string, any>} */
  const module = window[name];
  // absent: a module the page lacks makes its step or button do nothing
  return module && typeof module[method] === 'function' ? module[method].bind(module) : null;
}

/**
 * @template {keyof PageModules} N
 * @template {ModuleMethodName<N>} M
 * @param {N} name
 * @param {M} method
 * @param {Parameters<ModuleMethod<N, M>>} args
 * @returns {ReturnType<ModuleMethod<N, M>> | undefined}
 */
function callModule(name, method, ...args) {
  const fn = moduleMethod(name, method);
  return fn ? fn(...args) : undefined;
}

// --- Light and dark mode ------------------------------------------------------------------------

function readStoredTheme() {
  try {
    return window.pageStore.open(THEME_STORAGE_KEY).load().value || null;
  } catch (error) {
    console.warn('Cannot read the stored display mode:', error);
    return null;
  }
}

function initTheme() {
  const stored = readStoredTheme();
  let mode = stored;
  if (!mode) {
    mode = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  }
  document.documentElement.setAttribute('data-theme', mode);
  updateThemeButton();
}

function toggleTheme() {
  const current = document.documentElement.getAttribute('data-theme') || 'light';
  const next = current === 'dark' ? 'light' : 'dark';
  document.documentElement.setAttribute('data-theme', next);
  try {
    window.pageStore.open(THEME_STORAGE_KEY).save(next);
  } catch (error) {
    console.warn('Cannot store the display mode:', error);
  }
  updateThemeButton();
  // The colour themes set the editor's theme of the new mode once, and their watch of the mode
  // finds it in place; the plain theme of the mode only stands in when they are missing. Each theme
  // set redraws the whole editor.
  const applyColours = moduleMethod('colorThemeManager', 'applyTheme');
  if (applyColours) applyColours();
  else if (typeof updateBlocklyTheme === 'function') updateBlocklyTheme(); // optional
  console.log('Theme switched to:', next);
}

function updateThemeButton() {
  const button = document.getElementById('btnTheme');
  if (!button) return;
  const dark = (document.documentElement.getAttribute('data-theme') || 'light') === 'dark';
  const icon = button.querySelector('.toolbar-icon');
  if (icon) icon.textContent = dark ? '🌙' : '☀️';
  const key = dark ? 'toolbar.theme.title.toLight' : 'toolbar.theme.title.toDark';
  button.title = t(key);
  // In a narrow window the button shows its icon alone: its name says what a press does.
  window.i18n.setTranslatedLabel(button, key);
}
window.updateThemeButton = updateThemeButton;

// --- Preview pipeline ---------------------------------------------------------------------------

// Runs are numbered: an answer that arrives after a newer run has started is dropped, so an older
// run never overwrites what a newer one shows.
let previewRun = 0;

// Settles once the backend has answered every question of the run that asked last; null while no
// answer is outstanding.
let previewQuestions = null;

async function generatePrompt(dslText) {
  try {
    const prompt = await invoke('generate_prompt_from_text', { input: dslText });
    console.log('Generated prompt:', prompt);
    return prompt;
  } catch (error) {
    console.error('Failed to generate prompt:', error);
    throw error;
  }
}

async function validateDsl(dslText) {
  const locale = window.i18n ? window.i18n.getLocale() : 'ja';
  try {
    const result = await invoke('validate_dsl_sequence', { input: dslText, locale });
    console.log('Validation result:', result);
    return result;
  } catch (error) {
    console.error('Failed to validate DSL:', error);
    throw error;
  }
}

function refreshAiButtons() {
  callModule('aiSendManager', 'updateSendButton');
  callModule('aiCompareManager', 'updateCompareButton');
}

function showPreviewPlaceholder(pane) {
  const placeholder = document.createElement('p');
  placeholder.className = 'placeholder';
  placeholder.setAttribute('data-i18n', 'preview.placeholder');
  placeholder.textContent = t('preview.placeholder');
  pane.replaceChildren(placeholder);
}

function showPreviewError(pane, error) {
  const line = document.createElement('p');
  line.className = 'preview-error';
  line.style.color = 'var(--accent-error)';
  line.textContent = 'Error: ' + pageHelpers.errorText(error);
  pane.replaceChildren(line);
}

// Blank by the backend's measure: nothing but Unicode White_Space.
function isBlankText(text) {
  return trimWhiteSpace(text) === '';
}

// An answer that nobody may wait for any more (its run has failed or been overtaken) must not end
// as an unhandled rejection; awaiting the promise itself still sees the failure.
function settledQuietly(promise) {
  if (promise && typeof promise.catch === 'function') promise.catch(() => {});
  return promise;
}

// `positions`, when given, is the word-position map of the walk of the blocks that wrote `dslText`;
// without it the findings panel reads the blocks again.
async function updatePreview(dslText, positions) {
  const run = ++previewRun;
  const isCurrent = () => run === previewRun;
  const pane = document.getElementById('promptPreview');
  if (!dslText || isBlankText(dslText)) {
    if (pane) showPreviewPlaceholder(pane);
    callModule('validationUI', 'clear');
    callModule('patternUI', 'clearSuggestions');
    refreshAiButtons();
    return;
  }
  // While the backend still answers an earlier run, the text waits for those answers; a newer text
  // that comes meanwhile takes its place, so that changes in quick succession are asked about once.
  while (previewQuestions) {
    await previewQuestions;
    if (!isCurrent()) return;
  }
  // The three questions go out together, so the backend's answers do not wait on one another; they
  // are shown in the pipeline's order all the same: prompt, findings, patterns.
  const patterns = window.patternUI;
  const promptAnswer = settledQuietly(generatePrompt(dslText));
  const checkAnswer = settledQuietly(validateDsl(dslText));
  const patternAnswer = patterns && typeof patterns.requestAnalysis === 'function' // optional
    ? settledQuietly(patterns.requestAnalysis(dslText)) : undefined;
  const questions = Promise.allSettled([promptAnswer, checkAnswer, patternAnswer]).then(() => {
    if (previewQuestions === questions) previewQuestions = null;
  });
  previewQuestions = questions;
  try {
    const prompt = await promptAnswer;
    if (!isCurrent()) return;
    if (pane) pane.textContent = prompt;

    const result = await checkAnswer;
    if (!isCurrent()) return;
    const panel = window.validationUI;
    if (panel) {
      panel.displayResult(result);
      panel.highlightBlocks(result, positions || panel.buildBlockPositions());
    }

    // The pattern panel writes its own results; it gets the run's freshness test so that it drops a
    // stale answer too.
    if (patterns) {
      await patterns.analyzeCurrent(dslText, isCurrent, patternAnswer);
    }
    if (!isCurrent()) return;
    refreshAiButtons();
  } catch (error) {
    if (!isCurrent()) return;
    if (pane) showPreviewError(pane, error);
  }
}

// --- Undo and redo on the workspace's own stacks ------------------------------------------------

function undoAction() {
  if (!workspace || workspace.getUndoStack().length === 0) return;
  workspace.undo(false);
  updateUndoRedoButtons();
}

function redoAction() {
  if (!workspace || workspace.getRedoStack().length === 0) return;
  workspace.undo(true);
  updateUndoRedoButtons();
}

function updateUndoRedoButtons() {
  if (!workspace) return;
  const undo = document.getElementById('btnUndo');
  const redo = document.getElementById('btnRedo');
  if (undo) undo.disabled = workspace.getUndoStack().length === 0;
  if (redo) redo.disabled = workspace.getRedoStack().length === 0;
}

// Workspaces that already carry the history listener: the rebuild and the language listener both
// attach it, and one listener per workspace is enough.
const workspacesWithHistoryListener = new WeakSet();

function initUndoRedoListener() {
  if (!workspace) return;
  if (!workspacesWithHistoryListener.has(workspace)) {
    workspacesWithHistoryListener.add(workspace);
    workspace.addChangeListener((event) => {
      if (!event.isUiEvent) updateUndoRedoButtons();
    });
    console.log('Undo/Redo listener initialized');
  }
  updateUndoRedoButtons();
}

function disableBlocklyUndoShortcuts() {
  if (typeof Blockly === 'undefined' || !Blockly.ShortcutRegistry || !Blockly.ShortcutRegistry.registry) return;
  const registry = Blockly.ShortcutRegistry.registry;
  for (const name of ['undo', 'redo']) {
    try {
      if (!registry.unregister(name)) throw new Error('not registered');
      console.log(`Disabled Blockly native ${name} shortcut`);
    } catch (error) {
      console.log(`Blockly ${name} shortcut not found or already disabled`);
    }
  }
}

// --- Keyboard -----------------------------------------------------------------------------------

// Ctrl must be down; the letter is compared in lower case; Shift as stated; Alt and Meta are not
// looked at.
const SHORTCUTS = [
  { key: 'z', shift: false, history: true, run: () => undoAction() },
  { key: 'y', shift: false, history: true, run: () => redoAction() },
  { key: 'z', shift: true, history: true, run: () => redoAction() },
  { key: 'n', shift: false, run: () => callModule('projectManager', 'newProject') },
  { key: 'o', shift: false, run: () => callModule('projectManager', 'loadProject') },
  { key: 's', shift: false, run: () => callModule('projectManager', 'saveProject', false) },
  { key: 's', shift: true, run: () => callModule('projectManager', 'saveProject', true) },
  { key: 'e', shift: false, run: () => callModule('exportManager', 'showModal') },
  { key: 'p', shift: false, run: () => callModule('projectSidebar', 'toggle') },
];

function findShortcut(event) {
  if (!event.ctrlKey || typeof event.key !== 'string') return null;
  const key = event.key.toLowerCase();
  return SHORTCUTS.find((row) => row.key === key && row.shift === event.shiftKey) || null;
}

async function runLogged(action, what) {
  try {
    await action();
  } catch (error) {
    console.error(what + ' failed:', error);
  }
}

// Whether a key was pressed in the block editor's own text editor, which lies in its widget area.
function inBlockTextEditor(event) {
  const area = typeof Blockly !== 'undefined' && Blockly.WidgetDiv ? Blockly.WidgetDiv.getDiv() : null;
  return Boolean(area) && event.target instanceof Node && area.contains(event.target);
}

// Undo and redo from inside a block's text editor: the edit ends first, as a click elsewhere would
// end it, so that the typed text becomes the last workspace edit, and the step runs once its report
// is in the history (the editor delivers it on a later frame).
async function afterBlockEditEnds(run) {
  callModule('projectManager', 'endEditInProgress');
  await afterChangeReports();
  return run();
}

function initKeyboardShortcuts() {
  // Before the page's elements: the block editor's text editor keeps every key from going further
  // up, and Ctrl+S, Ctrl+N or Ctrl+O there must still save or ask.
  document.addEventListener('keydown', (event) => {
    const row = findShortcut(event);
    if (!row) return;
    event.preventDefault();
    const action = row.history && inBlockTextEditor(event) ? () => afterBlockEditEnds(row.run) : row.run;
    runLogged(action, 'Shortcut Ctrl+' + (row.shift ? 'Shift+' : '') + row.key.toUpperCase());
  }, true);
  console.log('Keyboard shortcuts initialized');
}

// How Escape closes the topmost dialog, by its id; any other dialog loses `modal-visible`.
const ESCAPE_CLOSERS = {
  wizardEditorModal: () => callModule('wizardEditor', 'hideEditor'),
  wizardModal: () => callModule('wizardManager', 'hideModal'),
  colorThemeModal: () => callModule('colorThemeManager', 'hideModal'),
  exportModal: () => callModule('exportManager', 'hideModal'),
  templateEditorModal: () => callModule('templateEditor', 'hideModal'),
  categoryEditorModal: () => callModule('categoryEditor', 'hideModal'),
  qrShareModal: () => callModule('qrShareManager', 'hideModal'),
  lanShareModal: () => callModule('lanShareManager', 'hideModal'),
  templateNameModal: () => {
    const cancel = document.getElementById('btnCancelTemplateName');
    if (cancel) cancel.click();
  },
};

function initEscapeKeyHandler() {
  let composing = false;
  document.addEventListener('compositionstart', () => { composing = true; });
  document.addEventListener('compositionend', () => { composing = false; });
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || composing || event.isComposing) return;
    const open = document.querySelectorAll('.modal-overlay.modal-visible');
    if (open.length === 0) return;
    event.preventDefault();
    const topmost = open[open.length - 1];
    const close = ESCAPE_CLOSERS[topmost.id];
    if (close) {
      close();
    } else {
      topmost.classList.remove('modal-visible');
    }
  });
  console.log('Escape key handler initialized');
}

// --- Toolbar, language change and unload --------------------------------------------------------

const TOOLBAR_ACTIONS = {
  btnUndo: () => undoAction(),
  btnRedo: () => redoAction(),
  btnNew: () => callModule('projectManager', 'newProject'),
  btnOpen: () => callModule('projectManager', 'loadProject'),
  btnSave: () => callModule('projectManager', 'saveProject', false),
  btnSaveAs: () => callModule('projectManager', 'saveProject', true),
  btnExport: () => callModule('exportManager', 'showModal'),
  btnBlockFavorites: () => callModule('floatingPaletteInstance', 'toggle'),
  btnWizard: () => callModule('wizardManager', 'showModal'),
  btnTheme: () => toggleTheme(),
  btnColorTheme: () => callModule('colorThemeManager', 'showModal'),
  btnSettings: () => callModule('apiKeyManager', 'showModal'),
  btnLang: () => callModule('i18n', 'toggleLocale'),
};

function initToolbarButtons() {
  for (const [id, action] of Object.entries(TOOLBAR_ACTIONS)) {
    const button = document.getElementById(id);
    if (button) button.addEventListener('click', () => runLogged(action, 'Toolbar button ' + id));
  }
  console.log('Toolbar buttons initialized');
}

function initLocaleChangeListener() {
  window.addEventListener('localechange', (event) => {
    console.log('Locale changed to:', event.detail.locale);
    const before = workspace;
    if (typeof reinitializeBlockly === 'function') reinitializeBlockly(); // optional
    if (workspace && workspace !== before) {
      initUndoRedoListener();
      // The rebuilt editor starts from the plain mode theme; the user's colour theme goes back on.
      callModule('colorThemeManager', 'updateBlocklyTheme');
    }
    callModule('patternUI', 'clearSuggestions');
    const patterns = callModule('patternUI', 'loadPatterns');
    if (patterns && typeof patterns.catch === 'function') patterns.catch((e) => console.warn('Pattern reload failed:', e));
    updateThemeButton();
    const wizards = callModule('wizardManager', 'loadWizardTemplates');
    if (wizards && typeof wizards.catch === 'function') wizards.catch((e) => console.warn('Wizard reload failed:', e));
  });
  console.log('Locale change listener initialized');
}

// What leaving the page would drop, asked of every editor in this one place: the project's unsaved
// changes, text still being typed into a block among them (its editor is ended first, as a click
// elsewhere would end it), and whatever an editor dialog holds that its own Save or Add would keep.
// Each of them answers `hasUnsavedChanges`; an editor that keeps edits of its own joins this list.
/** @type {UnsavedWorkHolder[]} */
const UNSAVED_WORK_HOLDERS = ['projectManager', 'wizardEditor', 'templateEditor', 'templateNameDialog', 'categoryEditor',
  'projectSidebar', 'colorThemeManager'];

function hasUnsavedWork() {
  const typed = callModule('projectManager', 'endEditInProgress') === true;
  return typed || UNSAVED_WORK_HOLDERS.some((name) => {
    try {
      return callModule(name, 'hasUnsavedChanges') === true;
    } catch (error) {
      // An editor that cannot say may hold edits: asking is the safe side.
      console.error('Cannot ask ' + name + ' about unsaved edits:', error);
      return true;
    }
  });
}

function initBeforeUnload() {
  window.addEventListener('beforeunload', (event) => {
    if (!hasUnsavedWork()) return undefined;
    event.preventDefault();
    event.returnValue = UNSAVED_CHANGES_WARNING;
    return UNSAVED_CHANGES_WARNING;
  });
}

// --- Header on one row --------------------------------------------------------------------------

// The header takes the first of these levels at which its buttons fit in one row: labels under the
// icons, then less room around them, then the icons alone (each named by its tooltip). Labels differ
// in length from language to language, so the fit is measured, not assumed per window width.
const HEADER_LEVELS = [[], ['header-tight'], ['header-icons'], ['header-icons', 'header-tight']];

function fitHeader() {
  const header = document.querySelector('.app-header');
  const row = header && header.querySelector('.header-content');
  if (!row) return;
  // The buttons' transitions would otherwise leave the sizes of the level before in place while
  // they are measured.
  header.classList.add('header-fitting');
  try {
    for (const level of HEADER_LEVELS) {
      header.classList.remove('header-tight', 'header-icons');
      header.classList.add(...level);
      if (row.scrollWidth <= row.clientWidth) break;
    }
  } finally {
    header.classList.remove('header-fitting');
  }
}

function initHeaderFit() {
  const header = document.querySelector('.app-header');
  // Fitted at once, the start-up would pay for a layout of the whole page of its own before the
  // editor is even made. The observer's first report comes right after the first layout, before
  // anything is painted; later ones follow the header's width. It watches the whole document, not
  // the header: a fit changes the header's height, and an observed element that its own report
  // resizes leaves a report undelivered, which the browser logs as an error at every resize.
  let width = null;
  if (header && typeof ResizeObserver === 'function') { // browser
    new ResizeObserver(() => {
      const now = header.getBoundingClientRect().width;
      if (now === width) return;
      width = now;
      fitHeader();
    }).observe(document.documentElement);
  } else {
    fitHeader();
    width = 0;
    window.addEventListener('resize', fitHeader);
  }
  // Labels change with the language; the icon font may arrive after the first fit.
  window.addEventListener('localechange', fitHeader);
  if (document.fonts && document.fonts.ready) {
    document.fonts.ready.then(() => {
      if (width !== null) fitHeader();
    }, () => {});
  }
}

// --- Colour-theme dialog -----------------------------------------------------------------------

function initColorThemeModal() {
  const manager = window.colorThemeManager;
  if (!manager) return;
  const modal = document.getElementById('colorThemeModal');
  pageHelpers.wireDialog(modal, {
    btnCloseColorThemeModal: () => manager.hideModal(),
    btnCancelColorTheme: () => manager.hideModal(),
    btnApplyColorTheme: () => manager.applyChanges(),
    btnResetColorTheme: () => manager.resetCurrentMode(),
    colorThemeTabLight: () => manager.switchEditMode('light'),
    colorThemeTabDark: () => manager.switchEditMode('dark'),
  }, () => manager.hideModal());
  pageHelpers.wireDialog(document.getElementById('colorThemeResetConfirmDialog'), {
    btnResetConfirmOK: () => manager.executeReset(),
    btnResetConfirmCancel: () => manager.hideResetConfirmDialog(),
  }, () => manager.hideResetConfirmDialog());
  for (const variable of Object.keys(COLOR_METADATA)) {
    const input = document.getElementById('colorInput' + colorIdSuffix(variable));
    if (!input) continue;
    input.addEventListener('input', () => {
      manager.handleColorChange(variable, input.value);
      const label = document.getElementById(input.id.replace('colorInput', 'colorValue'));
      if (label) label.textContent = input.value.toUpperCase();
    });
  }
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && modal && modal.classList.contains('modal-visible')) manager.hideModal();
  });
  console.log('Color Theme modal event listeners initialized');
}
window.initColorThemeModal = initColorThemeModal;

// --- Start-up -----------------------------------------------------------------------------------

function discoverBridge() {
  const found = pageHelpers.bridgeInvoke();
  if (found) {
    invoke = found;
    console.log('Command bridge found');
  } else {
    console.error('Command bridge not found: backend commands are unavailable');
  }
}

// The backend reads of the steps below that wait for an answer, one row per call, as each module
// makes it. They go out together before the editor is made, and their answers come in meanwhile, so
// that a step finds its answer there instead of waiting a round trip and the frames drawn in it;
// each step still takes its answer in its own turn.
/** @returns {Array<[string, Record<string, unknown>?]>} */
function startUpReads() {
  const locale = window.i18n && typeof window.i18n.getLocale === 'function' ? window.i18n.getLocale() : 'ja';
  return [
    ['create_new_project', { name: 'Untitled' }],  // the first project
    ['get_patterns', { locale }],  // the pattern list
    ['get_ai_providers'],  // the send section's providers
    ['get_ai_providers'],  // the compare dialog's
    ['get_lan_sharing_status'],  // whether the backend still shares, after a reload
    ['get_wizard_templates', { locale }],  // the built-in wizards
  ];
}

// One module's start: skipped silently when its object or `init` is missing.
/** @param {StartedModule} name @param {string} [logLine] */
async function startModule(name, logLine, { wait = true } = {}) {
  const start = moduleMethod(name, 'init');
  if (!start) return;
  const started = start();
  if (wait) await started;
  if (logLine) console.log(logLine);
}

function refreshState() {
  updateUndoRedoButtons();
  refreshAiButtons();
  if (!window.floatingPaletteInstance && typeof window.FloatingPalette === 'function') { // optional
    try {
      window.floatingPaletteInstance = new window.FloatingPalette();
    } catch (error) {
      console.error('Failed to create the floating palette:', error);
    }
  }
  const palette = document.getElementById('floatingPalette');
  const paletteState = callModule('blockFavoritesManager', 'getPaletteState');
  if (palette && paletteState && paletteState.isVisible) palette.style.display = 'flex';
  callModule('colorThemeManager', 'applyTheme');
}

let initStarted = false;

async function init() {
  if (initStarted) return;
  initStarted = true;
  try {
    await runStartUp();
  } finally {
    // The editor's sounds load once the steps have run, or stopped at a failing one; from then on
    // every call asks the backend.
    pageHelpers.dropReadsAhead();
    callModule('editorAudio', 'release');
  }
}

async function runStartUp() {
  // Shown also when the translations failed to start.
  document.documentElement.classList.add('translated');
  console.log('Moskel Vav initialized');
  initTheme();
  initHeaderFit();
  discoverBridge();
  pageHelpers.sendReadsAhead(startUpReads());
  if (typeof initBlockly === 'function') { // optional
    // Without the editor the rest of the page (theme, language, colours) still starts.
    try {
      initBlockly();
      disableBlocklyUndoShortcuts();
      initUndoRedoListener();
    } catch (error) {
      console.error('Block editor failed to start:', error);
    }
  } else {
    console.error('initBlockly function not found');
  }
  await startModule('projectManager');
  initKeyboardShortcuts();
  initToolbarButtons();
  initLocaleChangeListener();
  initEscapeKeyHandler();
  callModule('dialogFocus', 'install');
  callModule('choiceCards', 'install');
  initBeforeUnload();
  const loadPatterns = moduleMethod('patternUI', 'loadPatterns');
  if (loadPatterns) {
    await loadPatterns();
    console.log('Pattern templates loaded');
  }
  await startModule('apiKeyManager');
  await startModule('aiSendManager');
  try {
    await startModule('aiCompareManager');
  } catch (error) {
    console.error('AiCompareManager init failed:', error);
  }
  refreshState();
  await startModule('exportManager', 'Export manager initialized');
  await startModule('projectSidebar', 'Project sidebar initialized', { wait: false });
  if (moduleMethod('colorThemeManager', 'init')) {
    window.colorThemeManager.init();
    if (typeof window.initColorThemeModal === 'function') window.initColorThemeModal(); // optional
    console.log('Color Theme manager initialized');
  }
  await startModule('templateEditor', 'Template editor initialized', { wait: false });
  await startModule('templateExportManager', 'Template export manager initialized', { wait: false });
  await startModule('categoryEditor', 'Category editor initialized', { wait: false });
  await startModule('qrShareManager', 'QR Share manager initialized');
  await startModule('lanShareManager', 'LAN Share manager initialized');
  await startModule('wizardManager', 'Wizard manager initialized');
  await startModule('wizardEditor', 'Wizard editor initialized', { wait: false });
  // Every step has run: the one line that says the page is fully started, whichever modules it has.
  console.log('Start-up complete');
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', init);
} else {
  init();
}
