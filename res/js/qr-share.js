// The QR dialog: turns the workspace into a QR code image (shown, or saved as a PNG file) and opens
// such an image to apply the workspace it carries. Also `applyReceivedWorkspace`, the one careful
// way a workspace from elsewhere (a QR code, another computer) replaces the user's, all or nothing:
// the LAN dialog uses it too. Everything read from a record goes into the page as text, never as markup.

(() => {
  // The page's block workspace, or null before the editor exists.
  function currentBlockWorkspace() {
    return typeof workspace !== 'undefined' && workspace && typeof Blockly !== 'undefined' ? workspace : null;
  }

  // The reason a received serialization is refused, or null when the editor may have it.
  function refusalOf(state) {
    try {
      window.workspaceDoor.checkWorkspace(state);
      return null;
    } catch (error) {
      return error.message || String(error);
    }
  }

  // Whether the workspace may be replaced: at once without unsaved changes (text still being typed
  // into a block among them), else when the user agrees.
  async function mayReplaceWorkspace() {
    const manager = window.projectManager;
    const unsaved = manager && typeof manager.settleUnsavedChanges === 'function' && (await manager.settleUnsavedChanges()); // optional
    return !unsaved || Boolean(await confirm(t('share.apply.confirmReplace')));
  }

  // Applies a workspace received from elsewhere in place of the current one.
  //   received.workspace: the serialization, as JSON text or as an already parsed object;
  //   received.locale: the sender's interface language, switched to first when it differs;
  //   received.replaceConfirmed: the user has already agreed to replace unsaved work.
  // The serialization is checked before anything changes; when the project has unsaved changes the
  // user is asked first; a failure while applying puts back the previous workspace and language.
  // Resolves { applied: true }, { applied: false, cancelled: true } or { applied: false, error }.
  async function applyReceivedWorkspace(received) {
    const target = currentBlockWorkspace();
    if (!target) return { applied: false, error: t('share.apply.noWorkspace') };

    let state = received.workspace;
    if (typeof state === 'string') {
      try {
        state = window.workspaceDoor.parseText(state);
      } catch (error) {
        return { applied: false, error: error.message || String(error) };
      }
    }
    const refusal = refusalOf(state);
    if (refusal) return { applied: false, error: refusal };

    if (!received.replaceConfirmed && !(await mayReplaceWorkspace())) return { applied: false, cancelled: true };

    const previousLocale = window.i18n.getLocale();
    const locale = received.locale;
    try {
      // The language goes back before the blocks do, so that they come back in the language they
      // were made in.
      window.projectManager.replaceAllOrNothing(() => {
        if (typeof locale === 'string' && locale !== '' && locale !== previousLocale) window.i18n.setLocale(locale);
        loadWorkspaceState(state);
      }, () => {
        if (window.i18n.getLocale() !== previousLocale) window.i18n.setLocale(previousLocale);
      });
      return { applied: true };
    } catch (error) {
      console.error('Applying the received workspace failed, the previous one is back:', error);
      return { applied: false, error: error.message || String(error) };
    }
  }

  window.applyReceivedWorkspace = applyReceivedWorkspace;
  window.mayReplaceWorkspace = mayReplaceWorkspace;

  const QR_MESSAGE_MS = 5000;

  class QrShareManager {
    constructor() {
      this.invoke = null;
      this.currentQrImage = null;
    }

    async init() {
      this.invoke = pageHelpers.bridgeInvoke();
      if (!this.invoke) {
        console.error('QrShareManager: the backend bridge is missing; QR sharing is unavailable');
        return;
      }
      this.setupEventListeners();
      console.log('QrShareManager initialized');
    }

    setupEventListeners() {
      pageHelpers.wireDialog(document.getElementById('qrShareModal'), {
        btnQrShare: () => this.showModal(),
        btnCloseQrModal: () => this.hideModal(),
        qrTabGenerate: () => this.switchTab('generate'),
        qrTabImport: () => this.switchTab('import'),
        btnGenerateQr: () => this.generateQr(),
        btnSaveQr: () => this.saveQr(),
        btnImportQr: () => this.importQr(),
      }, () => this.hideModal());
    }

    showModal() {
      const modal = document.getElementById('qrShareModal');
      if (modal) modal.classList.add('modal-visible');
      this.switchTab('generate');
    }

    hideModal() {
      const modal = document.getElementById('qrShareModal');
      if (modal) modal.classList.remove('modal-visible');
    }

    switchTab(tab) {
      const generate = tab === 'generate';
      document.getElementById('qrTabGenerate').classList.toggle('active', generate);
      document.getElementById('qrTabImport').classList.toggle('active', !generate);
      document.getElementById('qrPanelGenerate').style.display = generate ? 'block' : 'none';
      document.getElementById('qrPanelImport').style.display = generate ? 'none' : 'block';
    }

    getCurrentDsl() {
      return typeof getWorkspaceCode === 'function' ? getWorkspaceCode() : ''; // optional
    }

    getProjectName() {
      const manager = window.projectManager;
      const project = manager && typeof manager.getCurrentProject === 'function' ? manager.getCurrentProject() : null; // optional
      return project && project.metadata && typeof project.metadata.name === 'string' ? project.metadata.name : 'Untitled';
    }

    getWorkspaceState() {
      // The project manager's serialization of the whole workspace ({} without one).
      return JSON.stringify(getWorkspaceState());
    }

    currentLocale() {
      return window.getLocale();
    }

    async generateQr() {
      if (!this.invoke) return;
      if (this.getCurrentDsl().trim() === '') {
        this.showQrMessage(t('qr.noDsl'), 'error');
        return;
      }
      try {
        const result = await this.invoke('generate_qr_code', {
          name: this.getProjectName(),
          workspaceState: this.getWorkspaceState(),
          locale: this.currentLocale(),
        });
        if (result && result.success && result.imageData) {
          this.currentQrImage = result.imageData;
          const image = document.getElementById('qrPreviewImage');
          image.src = result.imageData;
          image.style.display = 'block';
          window.i18n.setTranslatedText(document.getElementById('qrDataSize'), 'qr.dataSize', { size: result.dataSize });
          document.getElementById('btnSaveQr').disabled = false;
          this.showQrMessage(t('qr.generated'), 'success');
        } else {
          this.showQrMessage((result && result.error) || t('qr.generateFailed'), 'error');
        }
      } catch (error) {
        console.error('QR generation failed:', error);
        this.showQrMessage(String(error && error.message ? error.message : error), 'error');
      }
    }

    // The project name as a file name: anything but ASCII letters, digits, "_" and "-" becomes "_",
    // one per UTF-16 code unit.
    static defaultFileName(name) {
      return name.replace(/[^A-Za-z0-9_-]/g, '_');
    }

    async saveQr() {
      if (!this.invoke || this.currentQrImage === null) return;
      // A fresh encoding of the workspace as it is now, not the image on display.
      const name = this.getProjectName();
      const workspaceState = this.getWorkspaceState();
      const locale = this.currentLocale();
      try {
        const path = await this.invoke('show_qr_save_dialog', { defaultName: QrShareManager.defaultFileName(name) });
        if (!path) return;
        const result = await this.invoke('save_qr_code', { name, workspaceState, locale, path });
        if (result && result.success) this.showQrMessage(t('qr.saved'), 'success');
        else this.showQrMessage((result && result.error) || t('qr.saveFailed'), 'error');
      } catch (error) {
        console.error('QR save failed:', error);
        this.showQrMessage(String(error && error.message ? error.message : error), 'error');
      }
    }

    async importQr() {
      if (!this.invoke) return;
      try {
        const path = await this.invoke('show_qr_open_dialog');
        if (!path) return;
        const result = await this.invoke('decode_qr_code', { path });
        if (result && result.success && result.data) this.showImportPreview(result.data);
        else this.showQrMessage((result && result.error) || t('qr.decodeFailed'), 'error');
      } catch (error) {
        console.error('QR import failed:', error);
        this.showQrMessage(String(error && error.message ? error.message : error), 'error');
      }
    }

    showImportPreview(data) {
      const applicable = data.v === 2 && typeof data.ws === 'string' && data.ws !== '';
      const make = (tag, className, text) => {
        const node = document.createElement(tag);
        if (className) node.className = className;
        if (text !== undefined) node.textContent = String(text);
        return node;
      };
      const field = (labelKey, value) => {
        const row = make('div', 'qr-import-field');
        row.appendChild(make('strong', null, t(labelKey) + ':'));
        row.appendChild(document.createTextNode(' ' + String(value)));
        return row;
      };

      const info = make('div', 'qr-import-info');
      info.appendChild(field('qr.import.name', data.name));
      info.appendChild(field('qr.import.locale', data.locale));
      if (!applicable && typeof data.dsl === 'string') {
        const row = make('div', 'qr-import-field');
        row.appendChild(make('strong', null, t('qr.import.dsl') + ':'));
        row.appendChild(make('pre', 'qr-import-dsl', data.dsl));
        info.appendChild(row);
      }

      const preview = document.getElementById('qrImportPreview');
      preview.replaceChildren(info);
      if (applicable) {
        const apply = make('button', 'btn-primary', t('qr.import.apply'));
        apply.id = 'btnApplyImport';
        apply.addEventListener('click', () => this.applyImport(data));
        preview.appendChild(apply);
      } else {
        const notice = make('div', 'qr-message qr-message-error', t('qr.import.legacyFormat'));
        notice.style.display = 'block';
        preview.appendChild(notice);
      }
      preview.style.display = 'block';
    }

    async applyImport(data) {
      const outcome = await applyReceivedWorkspace({ workspace: data.ws, locale: data.locale });
      if (outcome.cancelled) return;
      if (!outcome.applied) {
        console.error('Failed to parse QR workspace data:', outcome.error);
        this.showQrMessage(outcome.error, 'error');
        return;
      }
      this.hideModal();
      this.showQrMessage(t('qr.imported'), 'success');
    }

    showQrMessage(message, type) {
      const line = document.getElementById('qrMessage');
      if (!line) return;
      line.textContent = String(message);
      line.className = 'qr-message qr-message-' + type;
      line.style.display = 'block';
      setTimeout(() => {
        line.style.display = 'none';
      }, QR_MESSAGE_MS);
    }
  }

  window.QrShareManager = QrShareManager;
  window.qrShareManager = new QrShareManager();
})();
