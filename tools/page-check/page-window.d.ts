// What the page's scripts publish for each other: the names they share at the top level and the
// module objects each script puts on `window`. The scripts find each other only through these at
// run time, so these are the contracts a rename has to keep. Each module's own members are read
// from its script; a module lists here what the other scripts use of it, and the assignment that
// publishes it is checked against that list.
import type * as BlocklyModule from 'blockly';

type Fn = (...args: any[]) => any;
/** The names of the members of T that are functions. */
type MethodName<T> = { [K in keyof T]-?: T[K] extends Fn ? K : never }[keyof T] & string;

declare global {
  const Blockly: typeof BlocklyModule;
  type WorkspaceSvg = BlocklyModule.WorkspaceSvg;
  type BlockSvg = BlocklyModule.BlockSvg;
  type BlocklyEvent = BlocklyModule.Events.Abstract;
  /** A block of the template category: it knows the template it expands to. */
  type TemplateBlock = BlockSvg & { _templateId?: string };

  /** Text of the current locale's table for `key`, with `{name}` parameters filled in. */
  function t(key: string, params?: Record<string, unknown>): string;
  function getLocale(): string;

  /**
   * The page's elements by id. Which kind of element an id names is written in index.html, which
   * the checker does not read: a form control's members are allowed on any of them.
   */
  type PageElement = HTMLElement & Partial<Pick<HTMLInputElement, 'value' | 'checked' | 'disabled' | 'files'>>
    & Partial<Pick<HTMLSelectElement, 'selectedIndex'>> & Partial<Pick<HTMLImageElement, 'src'>>;
  interface Document {
    getElementById(elementId: string): PageElement | null;
  }
  interface FocusOptions {
    focusVisible?: boolean;
  }
  interface ParentNode {
    querySelector(selectors: string): PageElement | null;
    querySelectorAll(selectors: string): NodeListOf<PageElement>;
  }


  /** The bridge's call function. */
  type Invoke = (command: string, args?: Record<string, unknown>) => Promise<any>;

  interface PageStoreEntry {
    load(): { value: any; readable: boolean; present: boolean };
    save(value: unknown): boolean;
    [member: string]: unknown;
  }

  interface PageHelpers {
    text(key: string, fallback?: string, params?: Record<string, unknown>): string;
    isRecord(value: unknown): boolean;
    errorText(error: unknown): string;
    bridgeInvoke(): Invoke | null;
    sendReadsAhead(reads: Array<[string, Record<string, unknown>?] | string[]>): void;
    dropReadsAhead(): void;
    wireDialog(overlay: HTMLElement, buttons: Record<string, () => void>, close: () => void,
               options?: { wholeClick?: boolean }): void;
    addBlockMenuItem(item: { id: string; weight: number; label: () => string; offered: (block: BlocklyModule.BlockSvg) => boolean;
                             run: (block: BlocklyModule.BlockSvg) => void; what: string }): void;
  }

  interface I18n {
    t: typeof t;
    getLocale: typeof getLocale;
    setLocale(lang: string): void;
    toggleLocale(): void;
    updateUIText(): void;
    setTranslatedText<E extends Element>(element: E, key: string, params?: Record<string, unknown>): E;
    translatedSpan(key: string, params?: Record<string, unknown>): HTMLSpanElement;
    setPlainText(element: Element, text: string): void;
    setTranslatedTitle(element: Element, key: string): void;
    setTranslatedLabel(element: Element, key: string, params?: Record<string, unknown>): void;
    TRANSLATIONS: Record<string, Record<string, string>>;
  }

  interface ProjectManager {
    init(): Promise<void>;
    newProject(askFirst?: boolean): Promise<unknown>;
    saveProject(saveAs?: boolean): Promise<unknown>;
    loadProject(): Promise<unknown>;
    getWorkspaceState(): any;
    loadWorkspaceState(state: any): void;
    replaceAllOrNothing<T>(change: () => T, beforeRestore?: () => void): T;
    whenReplacementsQuiet(): Promise<void>;
    markDirty(): void;
    resetDirtyState(): void;
    hasUnsavedChanges(): boolean;
    endEditInProgress(): boolean;
    settleUnsavedChanges(): Promise<boolean>;
    getCurrentProject(): any;
    getCurrentFilePath(): string | null;
    setCurrentProject(project: any, filePath?: string | null): void;
    applyOpenedProject(project: any, filePath: string): any;
    updateWindowTitle(): void;
  }

  /** A module's class, published beside its one instance for a look from outside. */
  type PublishedClass = abstract new (...args: any[]) => object;

  /** The page's own window events and what they carry. */
  interface WindowEventMap {
    localechange: CustomEvent<{ locale: string }>;
    showTemplateEditor: CustomEvent<any>;
    blockfavoritechange: CustomEvent<any>;
  }

  interface ModalModule {
    init(): unknown;
    showModal(...args: any[]): unknown;
    hideModal(): unknown;
  }
  interface EditorModule extends ModalModule {
    hasUnsavedChanges(): boolean;
  }

  /**
   * The module objects the page's scripts publish, by their name on `window`. A name that is
   * missing on a page makes the step or button that uses it do nothing.
   */
  interface PageModules {
    i18n: I18n;
    pageHelpers: PageHelpers;
    pageStore: { open(key: string, options?: Record<string, unknown>): PageStoreEntry;
                 openList(key: string, options?: Record<string, unknown>): PageStoreEntry; all(): string[] };
    editorMessages: Readonly<{ apply(locale: string): boolean }>;
    editorAudio: { release(): void };
    fontStack(value: string, isInstalled?: (family: string) => boolean): string;
    choiceCards: { fill(container: Element, className: string, choices: Record<string, unknown>, dress: Fn, choose: Fn): void;
                   mark(cards: Iterable<Element> | ArrayLike<Element>, isChosen: (card: any) => boolean): void; install(): void };
    dialogFocus: { holdsTypedText(dialogId: string, fieldId: string): boolean; focus(node: Element | null): void; install(): void };
    jsonTextCheck: { check(text: string, maxDepth: number): void; JsonTextFault: new (...args: any[]) => Error & { tooDeep: boolean } };
    workspaceDoor: {
      MAX_DEPTH: number;
      WorkspaceRefusal: new (...args: any[]) => Error;
      checkWorkspace(state: any, options?: { present?: number }): number;
      fileFailureText(error: unknown): string;
      checkView(settings: any): void;
      parseText(text: string): any;
      chainRefusal(items: any[], options?: { x?: number; y?: number; present?: number }): any;
      checkDepth(value: unknown): void;
      refusalOf(error: unknown): Error & { reason?: string };
      checkBlock(block: any, options?: Record<string, unknown>): void;
      chainWorkspace(items: any[], options?: Record<string, unknown>): any;
      fileRejection(error: unknown): unknown;
    };
    templateManager: typeof templateManager;
    categoryManager: typeof categoryManager;
    templateNameDialog: { hasUnsavedChanges(): boolean };
    projectManager: ProjectManager;
    getWorkspaceState(): any;
    loadWorkspaceState(state: any): void;
    replaceWorkspaceContent(state: any, marksProject?: boolean): void;
    validationUI: {
      clear(): void;
      showWarning(message: string): void;
      showError(message: string): void;
      displayResult(result: any): void;
      highlightBlocks(result: any, positions: any): void;
      buildBlockPositions(): any;
    };
    patternUI: {
      loadPatterns(): Promise<void>;
      clearSuggestions(): void;
      requestAnalysis(dslText: string): Promise<any> | null;
      analyzeCurrent(dslText: string, isCurrent: () => boolean, pending?: Promise<unknown>): Promise<void>;
    };
    apiKeyManager: ModalModule;
    aiSendManager: { init(): Promise<void>; updateSendButton(): void; getRawPrompt(): Promise<string | null> };
    aiCompareManager: { init(): Promise<void>; updateCompareButton(): void };
    aiImportManager: { init(): unknown; updateImportButton(): void };
    exportManager: ModalModule & {
      generateMarkdown(content: string): string; generatePromptJson(content: string): string; getCurrentPrompt(): string;
    };
    projectIndex: {
      toggleFavorite(filePath: string): boolean;
      addToIndex(project: any, filePath: string): void;
      mergeScannedProjects(summaries: any[]): void;
      getProject(filePath: string): any;
      updateTags(filePath: string, tags: string[]): void;
      getFavoriteProjects(): any[];
      getRecentProjects(limit?: number): any[];
      getAllTags(): string[];
      search(query: string, ...rest: any[]): any[];
      isFavorite(filePath: string): boolean;
    };
    ProjectIndexManager: PublishedClass;
    ProjectSidebar: PublishedClass;
    projectSidebar: { init(): unknown; toggle(): void; render(): void; hasUnsavedChanges(): boolean };
    colorThemeManager: ModalModule & {
      applyTheme(): void; updateBlocklyTheme(): void; editorTheme?(): any;
      handleColorChange(variable: string, value: string): void;
      applyChanges(): void; resetCurrentMode(): void; switchEditMode(mode: string): void;
      executeReset(): void; hideResetConfirmDialog(): void; hasUnsavedChanges(): boolean;
    };
    ColorThemeManager: PublishedClass;
    COLOR_METADATA: Record<string, { group: string; labelKey: string; label: string }>;
    colorIdSuffix(variable: string): string;
    blockFavoritesManager: {
      addFavorite(block: BlocklyModule.BlockSvg, name?: string): unknown;
      removeFavorite(id: string): unknown;
      getFavorites(): any[];
      getChainNames(favorite: any): string[];
      insertFavorite(id: string, ...rest: any[]): unknown;
      getPaletteState(): { isVisible: boolean; [member: string]: unknown };
      updatePaletteState(state: Record<string, unknown>): void;
    };
    BlockFavoritesManager: PublishedClass;
    registerFavoritesContextMenu(): void;
    registerBlockFavoritesContextMenu(): void;
    FloatingPalette: new () => { toggle(): void };
    floatingPaletteInstance: { toggle(): void };
    templateEditor: EditorModule;
    TemplateEditor: PublishedClass;
    /** The template editor itself, for a look from outside at its choices. */
    templateEditorInstance: object;
    templateExportManager: { init(): void; exportTemplate(id: string): Promise<void>; importTemplate(): Promise<void>;
                             sanitizeFileName(name: string): string };
    TemplateExportManager: PublishedClass;
    categoryEditor: EditorModule;
    CategoryEditor: PublishedClass;
    applyReceivedWorkspace(received: any): Promise<{ applied: boolean; error?: any; cancelled?: boolean }>;
    mayReplaceWorkspace(): Promise<boolean>;
    qrShareManager: ModalModule;
    QrShareManager: PublishedClass;
    lanShareManager: ModalModule;
    LanShareManager: PublishedClass;
    wizardStore: {
      SAMPLE_ID: string;
      loadCustomWizards(): any[];
      saveCustomWizards(wizards: any[]): boolean;
      addCustomWizard(wizard: any): any;
      updateCustomWizard(id: string, wizard: any): any;
      deleteCustomWizard(id: string): any;
      withUniqueIds(records: any[], kept: any[]): any[];
      storeChange(wizards: any[]): boolean;
    };
    wizardManager: ModalModule & {
      loadWizardTemplates(): Promise<void>;
      addCustomWizard(wizard: any): any;
      updateCustomWizard(id: string, wizard: any): any;
      deleteCustomWizard(id: string): any;
      instance: object;
    };
    wizardEditor: {
      init(): void; showEditor(wizard?: any): void; hideEditor(): unknown; hasUnsavedChanges(): boolean;
      BLOCK_CATEGORIES: unknown; getCategories(): any[]; getBlockTypes(...args: any[]): any[];
      findCategoryForValue(value: string): any; instance: object;
    };
    TEMPLATE_ICONS: typeof TEMPLATE_ICONS;
    TEMPLATE_COLORS: typeof TEMPLATE_COLORS;
    TEMPLATE_DEFAULTS: typeof TEMPLATE_DEFAULTS;
    updateThemeButton(): void;
    initColorThemeModal(): void;
  }

  /** A member function of the module published as `name`, or null when the page lacks it. */
  type ModuleMethod<N extends keyof PageModules, M extends MethodName<PageModules[N]>> =
    PageModules[N][M] extends Fn ? PageModules[N][M] : never;
  type ModuleMethodName<N extends keyof PageModules> = MethodName<PageModules[N]>;
  /** The modules the page's start-up starts. */
  type StartedModule = { [N in keyof PageModules]: PageModules[N] extends { init(): unknown } ? N : never }[keyof PageModules];
  /** The modules that can hold edits not yet kept. */
  type UnsavedWorkHolder = { [N in keyof PageModules]: PageModules[N] extends { hasUnsavedChanges(): boolean } ? N : never }[keyof PageModules];

  interface Window extends PageModules {
    __HOST_INTERNALS__?: { invoke?: Invoke };
    /** The editor's change-handler state, kept across rebuilds of the workspace. */
    _newlyCreatedBlocks?: Map<string, ReturnType<typeof setTimeout>>;
    _blockToRemoveAfterDrag?: string | null;
    _pendingTemplateExpansion: string | null;
    /** Present only while Blockly's message scripts load. */
    define?: ((...args: any[]) => void) & { amd?: boolean };
  }

  var pageHelpers: PageHelpers;
  var pageStore: PageModules['pageStore'];
  var choiceCards: PageModules['choiceCards'];
  var dialogFocus: PageModules['dialogFocus'];
  var workspaceDoor: PageModules['workspaceDoor'];
  var wizardStore: PageModules['wizardStore'];
  var fontStack: PageModules['fontStack'];
  var COLOR_METADATA: PageModules['COLOR_METADATA'];
  var colorIdSuffix: PageModules['colorIdSuffix'];
  var getWorkspaceState: PageModules['getWorkspaceState'];
  var loadWorkspaceState: PageModules['loadWorkspaceState'];
}
export {};
