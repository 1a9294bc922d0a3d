// User colour themes: eleven of the stylesheet's design tokens replaced per display mode, edited in
// the colour-theme dialog with a live preview, kept in local storage, and applied to the page (inline
// custom properties on the root element) and to the block editor (an editor theme of their own).

(() => {
  // The eleven tokens, in the order of applying and of the dialog.
  //  token                     group      labelKey                         label                   light      dark
  const COLOR_TOKEN_TABLE = [
    ['--bg-primary',           'primary', 'colorTheme.bgPrimary',          'Background Primary',   '#f5f5f5', '#1a1a2e'],
    ['--bg-surface',           'primary', 'colorTheme.bgSurface',          'Background Surface',   '#ffffff', '#16213e'],
    ['--bg-header',            'primary', 'colorTheme.bgHeader',           'Header Background',    '#2c3e50', '#0f0f23'],
    ['--text-primary',         'primary', 'colorTheme.textPrimary',        'Text Primary',         '#333333', '#e0e0e0'],
    ['--accent-primary',       'primary', 'colorTheme.accentPrimary',      'Accent Primary',       '#2874a6', '#5dade2'],
    ['--blockly-workspace-bg', 'blockly', 'colorTheme.blocklyWorkspace',   'Workspace Background', '#ffffff', '#1a1a2e'],
    ['--blockly-toolbox-bg',   'blockly', 'colorTheme.blocklyToolbox',     'Toolbox Background',   '#f8f9fa', '#16213e'],
    ['--blockly-flyout-bg',    'blockly', 'colorTheme.blocklyFlyout',      'Flyout Background',    '#f5f5f5', '#0f0f1a'],
    ['--accent-success',       'accent',  'colorTheme.accentSuccess',      'Success Color',        '#28a745', '#58d68d'],
    ['--accent-error',         'accent',  'colorTheme.accentError',        'Error Color',          '#dc3545', '#ec7063'],
    ['--accent-warning',       'accent',  'colorTheme.accentWarning',      'Warning Color',        '#ffc107', '#f7dc6f'],
  ];

  const DEFAULT_COLORS = {
    light: Object.fromEntries(COLOR_TOKEN_TABLE.map((row) => [row[0], row[4]])),
    dark: Object.fromEntries(COLOR_TOKEN_TABLE.map((row) => [row[0], row[5]])),
  };

  const COLOR_METADATA = Object.fromEntries(
    COLOR_TOKEN_TABLE.map(([variable, group, labelKey, label]) => [variable, { group, labelKey, label }]));

  const COLOR_THEME_MODES = ['light', 'dark'];

  const colorThemeT = pageHelpers.text;

  function defaultColorRecord() {
    return { version: 1, light: { ...DEFAULT_COLORS.light }, dark: { ...DEFAULT_COLORS.dark } };
  }

  // Reads a record that came from outside (storage or an imported file). Whatever is wrong falls back
  // to the defaults for that part alone and is named in `problems`; entries for tokens the page does
  // not know are dropped and named in `ignored`.
  function readColorRecord(value) {
    const record = defaultColorRecord();
    const problems = [];
    const ignored = [];
    if (!pageHelpers.isRecord(value)) {
      problems.push('the record is not an object');
      return { record, problems, ignored };
    }
    if (value.version !== undefined && value.version !== 0) {
      if (Number.isInteger(value.version) && value.version > 0) {
        record.version = value.version;
      } else {
        problems.push('version is not a positive whole number');
      }
    }
    for (const mode of COLOR_THEME_MODES) {
      const colors = value[mode];
      if (colors === undefined) continue;
      if (!pageHelpers.isRecord(colors)) {
        problems.push(`${mode} is not an object`);
        continue;
      }
      for (const [variable, color] of Object.entries(colors)) {
        if (!Object.prototype.hasOwnProperty.call(COLOR_METADATA, variable)) {
          ignored.push(`${mode} ${variable}`);
        } else if (typeof color === 'string') {
          // Any text, kept as given: it is only ever set as a custom property's value, never written
          // into a style sheet, so it cannot add rules of its own.
          record[mode][variable] = color;
        } else {
          problems.push(`${mode} ${variable} is not a text`);
        }
      }
    }
    return { record, problems, ignored };
  }

  // { value, whole }: the colour record a stored text holds, defaults where it holds none or one
  // that cannot be used, and whether all of it was taken.
  function readStoredColorRecord(text) {
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch (error) {
      console.error('Failed to load color theme:', error);
      throw error;
    }
    const { record, problems, ignored } = readColorRecord(parsed);
    if (problems.length > 0) {
      console.warn('Failed to load color theme: defaults used where ' + problems.join('; '));
    }
    if (ignored.length > 0) console.warn('Color theme: unknown entries ignored: ' + ignored.join(', '));
    return { value: record, whole: problems.length === 0 && ignored.length === 0 };
  }

  function colorThemeStore() {
    return window.pageStore.open(ColorThemeManager.STORAGE_KEY, { read: readStoredColorRecord });
  }

  class ColorThemeManager {
    static STORAGE_KEY = 'moskel-vav-color-theme';

    constructor() {
      this.data = this.loadData();
      this.pendingChanges = null;
      this.currentEditMode = 'light';
      this.lastSelectedEditMode = null;
      // One editor theme per mode, updated in place: a new theme per colour change would register a
      // theme and inject a stylesheet each time a picker moves.
      this.blocklyThemes = {};
      this.observer = null;
    }

    loadData() {
      const { value } = colorThemeStore().load();
      return value === undefined ? defaultColorRecord() : value;
    }

    saveData() {
      try {
        const record = { version: this.data.version, light: this.data.light, dark: this.data.dark };
        colorThemeStore().save(JSON.stringify(record));
      } catch (error) {
        console.error('Failed to save color theme:', error);
      }
    }

    getCurrentMode() {
      return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
    }

    getColor(variable, mode) {
      const colors = this.data[mode || this.getCurrentMode()] || {};
      if (Object.prototype.hasOwnProperty.call(colors, variable)) return colors[variable];
      return DEFAULT_COLORS[mode || this.getCurrentMode()][variable];
    }

    setColor(variable, value, mode) {
      this.data[mode || this.getCurrentMode()][variable] = value;
    }

    getColorVariables() {
      return COLOR_TOKEN_TABLE.map(([variable, group, labelKey, label, lightDefault, darkDefault]) => (
        { variable, group, labelKey, label, lightDefault, darkDefault }));
    }

    getColorsByGroup(group) {
      return this.getColorVariables().filter((entry) => entry.group === group);
    }

    setInlineColors(colors) {
      const style = document.documentElement.style;
      for (const [variable, color] of Object.entries(colors)) style.setProperty(variable, color);
    }

    applyTheme() {
      const mode = this.getCurrentMode();
      this.setInlineColors(this.data[mode]);
      this.updateBlocklyTheme();
      console.log(`Color theme applied for ${mode} mode`);
    }

    applyPreview(colors, mode) {
      if (mode !== this.getCurrentMode()) return;
      this.setInlineColors(colors);
      this.updateBlocklyTheme();
    }

    blocklyThemeFor(mode) {
      if (!this.blocklyThemes[mode]) {
        this.blocklyThemes[mode] = Blockly.Theme.defineTheme('custom-' + mode, /** @type {import('blockly/core/theme').ITheme} */ ({
          base: Blockly.Themes.Classic,
          fontStyle: {
            family: fontStack('-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif'),
            weight: 'normal',
            size: 12,
          },
        }));
      }
      return this.blocklyThemes[mode];
    }

    // The editor theme of the current mode with the stored colours in it. The editor is created with
    // it, so that the start-up's `applyTheme` finds it in place.
    editorTheme() {
      const mode = this.getCurrentMode();
      const dark = mode === 'dark';
      const colors = this.data[mode];
      const theme = this.blocklyThemeFor(mode);
      const styles = {
        workspaceBackgroundColour: colors['--blockly-workspace-bg'],
        toolboxBackgroundColour: colors['--blockly-toolbox-bg'],
        toolboxForegroundColour: dark ? '#e0e0e0' : '#333333',
        flyoutBackgroundColour: colors['--blockly-flyout-bg'],
        flyoutForegroundColour: dark ? '#e0e0e0' : '#333333',
        flyoutOpacity: 1,
        scrollbarColour: dark ? '#404060' : '#888888',
        scrollbarOpacity: 0.8,
        insertionMarkerColour: '#fff',
        insertionMarkerOpacity: 0.3,
        cursorColour: dark ? '#d0d0d0' : '#333333',
      };
      const changed = Object.entries(styles).some(([name, value]) => theme.componentStyles[name] !== value);
      for (const [name, value] of Object.entries(styles)) theme.setComponentStyle(name, value);
      return { theme, changed };
    }

    updateBlocklyTheme() {
      if (typeof workspace === 'undefined' || !workspace) return;
      try {
        const { theme, changed } = this.editorTheme();
        // A new theme redraws the toolbox, the flyout and every block; the start-up and a closed
        // dialog ask again for the one already in place, colours and all, which needs no redraw.
        if (changed || workspace.getTheme() !== theme) workspace.setTheme(theme);
      } catch (error) {
        console.error('Failed to update Blockly theme:', error);
      }
    }

    dispatchChange(detail) {
      window.dispatchEvent(new CustomEvent('colorthemechange', { detail }));
    }

    resetToDefaults(mode) {
      const modes = mode ? [mode] : COLOR_THEME_MODES;
      for (const m of modes) this.data[m] = { ...DEFAULT_COLORS[m] };
      this.saveData();
      this.applyTheme();
      this.dispatchChange({ action: 'reset', mode: mode || null });
    }

    init() {
      this.applyTheme();
      this.observer = new MutationObserver((records) => {
        for (const record of records) {
          if (record.type === 'attributes' && record.attributeName === 'data-theme') this.applyTheme();
        }
      });
      this.observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
      console.log('ColorThemeManager initialized');
    }

    // --- The dialog -------------------------------------------------------------------------------

    showModal() {
      const modal = document.getElementById('colorThemeModal');
      if (!modal) return;
      this.pendingChanges = { light: { ...this.data.light }, dark: { ...this.data.dark } };
      this.currentEditMode = this.lastSelectedEditMode || this.getCurrentMode();
      this.updateModalUI();
      modal.classList.add('modal-visible');
    }

    hideModal(revert = true) {
      const modal = document.getElementById('colorThemeModal');
      if (!modal) return;
      modal.classList.remove('modal-visible');
      if (revert) {
        this.applyTheme();
        this.lastSelectedEditMode = null;
      }
      this.pendingChanges = null;
    }

    updateModalUI() {
      const lightTab = document.getElementById('colorThemeTabLight');
      const darkTab = document.getElementById('colorThemeTabDark');
      if (lightTab && darkTab) {
        lightTab.classList.toggle('active', this.currentEditMode === 'light');
        darkTab.classList.toggle('active', this.currentEditMode === 'dark');
      }
      if (!this.pendingChanges) return;
      for (const [variable, color] of Object.entries(this.pendingChanges[this.currentEditMode])) {
        const suffix = colorIdSuffix(variable);
        const input = document.getElementById('colorInput' + suffix);
        if (!input) continue;
        input.value = color;
        const label = document.getElementById('colorValue' + suffix);
        if (label) label.textContent = color.toUpperCase();
      }
    }

    handleColorChange(variable, value) {
      if (!this.pendingChanges) return;
      this.pendingChanges[this.currentEditMode][variable] = value;
      this.applyPreview(this.pendingChanges[this.currentEditMode], this.currentEditMode);
    }

    // Colours picked in the open dialog that Apply would keep.
    hasUnsavedChanges() {
      const pending = this.pendingChanges;
      if (!pending) return false;
      return COLOR_THEME_MODES.some((mode) => Object.keys(pending[mode]).some((name) => pending[mode][name] !== this.data[mode][name]));
    }

    switchEditMode(mode) {
      this.currentEditMode = mode;
      this.lastSelectedEditMode = mode;
      this.updateModalUI();
    }

    applyChanges() {
      if (!this.pendingChanges) return;
      this.data.light = { ...this.pendingChanges.light };
      this.data.dark = { ...this.pendingChanges.dark };
      this.saveData();
      this.switchSystemTheme(this.currentEditMode);
      this.applyTheme();
      this.dispatchChange({ action: 'apply' });
      this.hideModal(false);
    }

    switchSystemTheme(mode) {
      if (mode === this.getCurrentMode()) return;
      document.documentElement.setAttribute('data-theme', mode);
      try {
        window.pageStore.open('moskel-theme').save(mode);
      } catch (error) {
        console.warn('Cannot store the display mode:', error);
      }
      if (typeof window.updateThemeButton === 'function') window.updateThemeButton(); // optional
      console.log('System theme switched to:', mode);
    }

    resetCurrentMode() {
      if (this.pendingChanges) this.showResetConfirmDialog();
    }

    showResetConfirmDialog() {
      const overlay = document.getElementById('colorThemeResetConfirmDialog');
      if (!overlay) return;
      const modeName = this.currentEditMode === 'light'
        ? colorThemeT('colorTheme.lightMode', 'Light Mode')
        : colorThemeT('colorTheme.darkMode', 'Dark Mode');
      const question = colorThemeT('colorTheme.resetConfirm', 'Reset {mode} colors to defaults?')
        .replace('{mode}', () => modeName);
      const message = document.getElementById('colorThemeResetConfirmMessage');
      if (message) message.textContent = question;
      overlay.classList.add('visible');
    }

    hideResetConfirmDialog() {
      const overlay = document.getElementById('colorThemeResetConfirmDialog');
      if (overlay) overlay.classList.remove('visible');
    }

    executeReset() {
      if (!this.pendingChanges) return;
      const mode = this.currentEditMode;
      this.pendingChanges[mode] = { ...DEFAULT_COLORS[mode] };
      this.data[mode] = { ...DEFAULT_COLORS[mode] };
      this.saveData();
      this.updateModalUI();
      this.applyTheme();
      this.dispatchChange({ action: 'reset', mode });
      this.hideResetConfirmDialog();
    }

    // --- Moving a theme between machines ----------------------------------------------------------

    exportTheme() {
      return JSON.stringify({ version: this.data.version, light: this.data.light, dark: this.data.dark }, null, 2);
    }

    // Checked in full before anything changes: a file with any fault is refused as a whole.
    importTheme(jsonString) {
      try {
        const parsed = JSON.parse(jsonString);
        if (!pageHelpers.isRecord(parsed) || parsed.light === undefined || parsed.dark === undefined) {
          throw new Error('Invalid theme structure');
        }
        const { record, problems, ignored } = readColorRecord(parsed);
        if (problems.length > 0) throw new Error('Invalid theme: ' + problems.join('; '));
        if (ignored.length > 0) console.warn('Color theme: unknown entries ignored: ' + ignored.join(', '));
        this.data = record;
        this.saveData();
        this.applyTheme();
        this.dispatchChange({ action: 'import' });
        return true;
      } catch (error) {
        console.error('Failed to import theme:', error);
        return false;
      }
    }
  }

  // The id suffix of a token's input and value label: "--bg-primary" gives "bg_primary".
  function colorIdSuffix(variable) {
    return variable.replace(/^--/, '').replace(/-/g, '_');
  }

  window.ColorThemeManager = ColorThemeManager;
  window.colorThemeManager = new ColorThemeManager();
  // The colour table and the inputs' ids, which the shell's colour dialog reads too.
  window.COLOR_METADATA = COLOR_METADATA;
  window.colorIdSuffix = colorIdSuffix;
})();
