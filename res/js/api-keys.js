// API-key dialog: which providers have a key, entering or replacing one, deleting one. The dialog
// builds its own markup at start-up, shows and hides itself through its display style and closes
// on Escape by a handler of its own. Keys typed here live only in the input they were typed in.

(() => {
  class ApiKeyManager {
    constructor() {
      this.modal = null;
      this.isInitialized = false;
      this.invoke = null;
    }

    async init() {
      if (this.isInitialized) return;
      this.invoke = pageHelpers.bridgeInvoke();
      if (!this.invoke) console.warn('ApiKeyManager: command bridge not found');
      this.createModal();
      this.bindEvents();
      this.isInitialized = true;
    }

    createModal() {
      const overlay = document.createElement('div');
      overlay.id = 'apiKeyModal';
      overlay.className = 'modal-overlay api-key-modal';
      overlay.style.display = 'none';

      const content = document.createElement('div');
      content.className = 'modal-content api-key-modal-content';

      const header = document.createElement('div');
      header.className = 'modal-header';
      const title = document.createElement('h2');
      title.setAttribute('data-i18n', 'kip.apiKey.title');
      title.textContent = t('kip.apiKey.title');
      const close = document.createElement('button');
      close.id = 'closeApiKeyModal';
      close.className = 'modal-close';
      close.textContent = '\u00d7';
      window.i18n.setTranslatedLabel(close, 'label.close.apiKey');
      header.append(title, close);

      const body = document.createElement('div');
      body.className = 'modal-body';
      const description = document.createElement('p');
      description.className = 'modal-description';
      description.setAttribute('data-i18n', 'kip.apiKey.description');
      description.textContent = t('kip.apiKey.description');
      const list = document.createElement('div');
      list.id = 'apiKeyList';
      list.className = 'api-key-list';
      body.append(description, list);

      const footer = document.createElement('div');
      footer.className = 'modal-footer';
      const closeButton = document.createElement('button');
      closeButton.id = 'closeApiKeyModalBtn';
      closeButton.className = 'btn-secondary';
      closeButton.setAttribute('data-i18n', 'kip.apiKey.close');
      closeButton.textContent = t('kip.apiKey.close');
      footer.append(closeButton);

      content.append(header, body, footer);
      overlay.append(content);
      document.body.append(overlay);
      this.modal = overlay;
    }

    bindEvents() {
      pageHelpers.wireDialog(this.modal, {
        closeApiKeyModal: () => this.hideModal(),
        closeApiKeyModalBtn: () => this.hideModal(),
      }, () => this.hideModal());
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape' && this.isShown()) this.hideModal();
      });
    }

    isShown() {
      return Boolean(this.modal) && this.modal.style.display !== 'none';
    }

    async showModal() {
      if (!this.modal) return;
      this.modal.style.display = 'flex';
      await this.loadApiKeys();
    }

    hideModal() {
      if (this.modal) this.modal.style.display = 'none';
    }

    async loadApiKeys() {
      const list = document.getElementById('apiKeyList');
      if (!list) return;
      try {
        const statuses = await this.invoke('list_api_keys');
        list.replaceChildren();
        for (const status of statuses) list.append(this.createApiKeyItem(status));
        this.bindApiKeyItemEvents();
      } catch (error) {
        console.error('Failed to load API keys:', error);
        const line = document.createElement('p');
        line.className = 'error-message';
        line.textContent = t('kip.apiKey.loadError') + pageHelpers.errorText(error);
        list.replaceChildren(line);
      }
    }

    getProviderDisplayName(provider) {
      if (typeof provider === 'string') return provider;
      if (provider && typeof provider === 'object' && 'Custom' in provider) return String(provider.Custom);
      return String(provider);
    }

    getProviderKey(provider) {
      return this.getProviderDisplayName(provider).toLowerCase();
    }

    createApiKeyItem(status) {
      const name = this.getProviderDisplayName(status.provider);
      const item = document.createElement('div');
      item.className = 'api-key-item';
      item.setAttribute('data-provider', this.getProviderKey(status.provider));

      const info = document.createElement('div');
      info.className = 'api-key-info';
      const provider = document.createElement('span');
      provider.className = 'api-key-provider';
      provider.textContent = name;
      const badge = document.createElement('span');
      badge.className = 'api-key-status ' + (status.is_set ? 'status-set' : 'status-not-set');
      badge.textContent = t(status.is_set ? 'kip.apiKey.status.set' : 'kip.apiKey.status.notSet');
      info.append(provider, badge);
      if (status.is_set) {
        const masked = document.createElement('span');
        masked.className = 'api-key-masked';
        masked.textContent = status.masked_key ? status.masked_key : '\u2022'.repeat(8);
        info.append(masked);
      }

      const actions = document.createElement('div');
      actions.className = 'api-key-actions';
      const input = document.createElement('input');
      input.type = 'password';
      input.className = 'api-key-input';
      input.placeholder = t('kip.apiKey.placeholder');
      input.autocomplete = 'off';
      input.spellcheck = false;
      input.style.display = 'none';
      actions.append(input);
      const button = (className, key, hidden) => {
        const element = document.createElement('button');
        element.className = className;
        element.textContent = t(key);
        element.title = t(key);
        if (hidden) element.style.display = 'none';
        actions.append(element);
        return element;
      };
      button('btn-edit-key', 'kip.apiKey.edit', false);
      button('btn-save-key', 'kip.apiKey.save', true);
      button('btn-cancel-key', 'kip.apiKey.cancel', true);
      if (status.is_set) button('btn-delete-key', 'kip.apiKey.delete', false);

      item.append(info, actions);
      return item;
    }

    bindApiKeyItemEvents() {
      for (const item of document.querySelectorAll('#apiKeyList .api-key-item')) {
        const on = (selector, action) => {
          const element = item.querySelector(selector);
          if (element) element.addEventListener('click', action);
        };
        on('.btn-edit-key', () => this.showEditMode(item));
        on('.btn-save-key', () => this.saveApiKey(item));
        on('.btn-cancel-key', () => this.hideEditMode(item));
        on('.btn-delete-key', () => this.deleteApiKey(item));
        const input = item.querySelector('.api-key-input');
        input.addEventListener('keydown', (/** @type {KeyboardEvent} */ event) => {
          if (event.key === 'Enter') this.saveApiKey(item);
          else if (event.key === 'Escape') this.hideEditMode(item);
        });
      }
    }

    static setShown(element, shown) {
      if (element) element.style.display = shown ? '' : 'none';
    }

    showEditMode(item) {
      const input = item.querySelector('.api-key-input');
      ApiKeyManager.setShown(input, true);
      input.value = '';
      input.focus();
      ApiKeyManager.setShown(item.querySelector('.btn-edit-key'), false);
      ApiKeyManager.setShown(item.querySelector('.btn-delete-key'), false);
      ApiKeyManager.setShown(item.querySelector('.btn-save-key'), true);
      ApiKeyManager.setShown(item.querySelector('.btn-cancel-key'), true);
    }

    hideEditMode(item) {
      const input = item.querySelector('.api-key-input');
      ApiKeyManager.setShown(input, false);
      input.value = '';
      ApiKeyManager.setShown(item.querySelector('.btn-edit-key'), true);
      ApiKeyManager.setShown(item.querySelector('.btn-delete-key'), true);
      ApiKeyManager.setShown(item.querySelector('.btn-save-key'), false);
      ApiKeyManager.setShown(item.querySelector('.btn-cancel-key'), false);
    }

    async saveApiKey(item) {
      const provider = item.getAttribute('data-provider');
      const apiKey = item.querySelector('.api-key-input').value.trim();
      if (!apiKey) {
        alert(t('kip.apiKey.enterKey'));
        return;
      }
      try {
        const result = await this.invoke('save_api_key', { provider, apiKey });
        if (result.success) {
          await this.loadApiKeys();
        } else {
          alert(t('kip.apiKey.saveFailed') + result.message);
        }
      } catch (error) {
        console.error('Failed to save API key:', error);
        alert(t('kip.apiKey.saveFailed') + pageHelpers.errorText(error));
      }
    }

    async deleteApiKey(item) {
      const provider = item.getAttribute('data-provider');
      const name = item.querySelector('.api-key-provider').textContent;
      const question = t('kip.apiKey.confirmDelete').replace('{provider}', () => name);
      if (!(await confirm(question))) return;
      try {
        const result = await this.invoke('delete_api_key', { provider });
        if (result.success) {
          await this.loadApiKeys();
        } else {
          alert(t('kip.apiKey.deleteFailed') + result.message);
        }
      } catch (error) {
        console.error('Failed to delete API key:', error);
        alert(t('kip.apiKey.deleteFailed') + pageHelpers.errorText(error));
      }
    }
  }

  // A stand-in that a test put on window before the page's scripts keeps its place.
  if (!window.apiKeyManager) window.apiKeyManager = new ApiKeyManager();
})();
