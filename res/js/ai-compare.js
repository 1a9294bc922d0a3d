// Compare dialog: send the current prompt to two or more providers at once, each with its own
// model, and read the answers side by side with each one's time and the total time.
// Every opening starts afresh: a comparison still running from an earlier opening has its answer
// dropped, and the start button is ready again.

(() => {
  const COMPARE_COPY_FEEDBACK_MS = 1500;

  class AiCompareManager {
    constructor() {
      this.isInitialized = false;
      this.invoke = null;
      this.providers = [];
      this.selectedProviders = new Map();
      // Counts openings; an answer belongs to the opening it was asked in.
      this.openRun = 0;
      this.results = [];
      // True while a comparison's prompt is being made, before the start button turns busy.
      this.preparingRun = false;
    }

    async init() {
      if (this.isInitialized) return;
      this.bindEvents();
      this.invoke = pageHelpers.bridgeInvoke();
      if (!this.invoke) {
        console.warn('AiCompareManager: command bridge not found');
        this.isInitialized = true;
        return;
      }
      await this.loadProviders();
      this.isInitialized = true;
    }

    async loadProviders() {
      try {
        const providers = await this.invoke('get_ai_providers');
        if (Array.isArray(providers)) this.providers = providers;
      } catch (error) {
        console.error('Failed to load AI providers:', error);
      }
    }

    bindEvents() {
      pageHelpers.wireDialog(document.getElementById('aiCompareModal'), {
        btnCompareAi: () => this.showCompareModal().catch((e) => console.error('Compare dialog failed:', e)),
        btnCloseCompareModal: () => this.hideCompareModal(),
        btnCancelCompare: () => this.hideCompareModal(),
        btnStartCompare: () => this.startComparison().catch((e) => console.error('Comparison failed:', e)),
      }, () => this.hideCompareModal());
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') this.hideCompareModal();
      });
    }

    hasPrompt() {
      const preview = document.getElementById('promptPreview');
      return Boolean(preview) && preview.textContent.trim() !== '' && !preview.querySelector('.placeholder');
    }

    updateCompareButton() {
      const button = document.getElementById('btnCompareAi');
      if (button) button.disabled = !this.hasPrompt();
    }

    async showCompareModal() {
      if (!this.hasPrompt()) {
        alert(t('vav.compare.noPrompt'));
        return;
      }
      const run = ++this.openRun;
      this.setLoading(false);
      const promptText = document.getElementById('comparePromptText');
      if (promptText) promptText.textContent = document.getElementById('promptPreview').textContent.trim();
      if (this.providers.length === 0 && this.invoke) await this.loadProviders();
      await this.loadProviderCheckboxes();
      if (run !== this.openRun) return;
      this.clearResults();
      document.getElementById('aiCompareModal')?.classList.add('modal-visible');
    }

    hideCompareModal() {
      document.getElementById('aiCompareModal')?.classList.remove('modal-visible');
    }

    clearResults() {
      this.results = [];
      document.getElementById('compareResultsContainer')?.replaceChildren();
      const section = document.getElementById('compareResultsSection');
      if (section) section.style.display = 'none';
      const total = document.getElementById('compareTotalTime');
      if (total) total.textContent = '';
    }

    async hasKey(providerId) {
      if (!this.invoke) return false;
      try {
        return (await this.invoke('has_api_key', { provider: providerId })) === true;
      } catch (error) {
        console.error('Failed to check the API key:', error);
        return false;
      }
    }

    async loadProviderCheckboxes() {
      const list = document.getElementById('compareProviderList');
      this.selectedProviders = new Map();
      if (!list) return;
      list.replaceChildren();
      const cards = [];
      for (const provider of this.providers) cards.push(this.buildCard(provider, await this.hasKey(provider.id)));
      list.replaceChildren(...cards);
    }

    buildCard(provider, hasKey) {
      const card = document.createElement('div');
      card.className = 'compare-provider-item' + (hasKey ? '' : ' disabled');
      card.dataset.providerId = provider.id;
      const header = document.createElement('div');
      header.className = 'provider-header';
      const checkbox = document.createElement('input');
      checkbox.type = 'checkbox';
      checkbox.id = 'compare_' + provider.id;
      checkbox.disabled = !hasKey;
      const label = document.createElement('label');
      label.className = 'provider-name';
      label.htmlFor = checkbox.id;
      label.textContent = provider.name;
      header.append(checkbox, label);
      card.append(header);

      if (!hasKey) {
        const line = document.createElement('div');
        line.className = 'provider-no-key';
        const link = document.createElement('a');
        link.className = 'configure-key-link';
        link.href = '#';
        window.i18n.setTranslatedText(link, 'vav.compare.configureKey');
        line.append(window.i18n.translatedSpan('vav.compare.noApiKey'), ' - ', link);
        card.append(line);
        link.addEventListener('click', (event) => {
          event.preventDefault();
          event.stopPropagation();
          this.hideCompareModal();
          if (window.apiKeyManager && typeof window.apiKeyManager.showModal === 'function') { // optional
            window.apiKeyManager.showModal();
          }
        });
        // The label would otherwise reach for the disabled checkbox; nothing here reacts.
        label.addEventListener('click', (event) => event.preventDefault());
        return card;
      }

      let select = null;
      const models = Array.isArray(provider.models) ? provider.models : [];
      if (models.length > 0) {
        select = document.createElement('select');
        select.className = 'compare-model-select';
        window.i18n.setTranslatedLabel(select, 'label.compareModel', { provider: provider.name });
        for (const model of models) {
          const option = document.createElement('option');
          option.value = model;
          option.textContent = model;
          select.append(option);
        }
        select.value = provider.defaultModel;
        card.append(select);
        select.addEventListener('change', () => {
          if (this.selectedProviders.has(provider.id)) this.selectedProviders.get(provider.id).model = select.value;
        });
      }
      checkbox.addEventListener('change', () => {
        if (checkbox.checked) {
          this.selectedProviders.set(provider.id, { model: select ? select.value : provider.defaultModel });
          card.classList.add('selected');
        } else {
          this.selectedProviders.delete(provider.id);
          card.classList.remove('selected');
        }
      });
      card.addEventListener('click', (event) => {
        const target = /** @type {Element} */ (event.target);
        if (target === checkbox || (select && select.contains(target)) || target.closest('a')) return;
        // The label's own activation would toggle a second time.
        event.preventDefault();
        checkbox.click();
      });
      return card;
    }

    async startComparison() {
      if (this.selectedProviders.size < 2) {
        alert(t('vav.compare.noProviders'));
        return;
      }
      // A second click while the prompt is still being made would send every request twice, and each
      // one costs the user money; the button only turns busy once the prompt is there.
      if (this.preparingRun) return;
      const sender = window.aiSendManager;
      let prompt = null;
      this.preparingRun = true;
      try {
        prompt = sender && typeof sender.getRawPrompt === 'function' ? await sender.getRawPrompt() : null; // optional
      } finally {
        this.preparingRun = false;
      }
      if (!prompt) {
        alert(t('vav.compare.noPrompt'));
        return;
      }
      const requests = [];
      for (const [provider, entry] of this.selectedProviders) requests.push({ provider, model: entry.model || null });
      const run = this.openRun;
      this.setLoading(true);
      const section = document.getElementById('compareResultsSection');
      if (section) section.style.display = '';
      const container = document.getElementById('compareResultsContainer');
      if (container) {
        const loading = document.createElement('div');
        loading.className = 'compare-loading';
        const spinner = document.createElement('span');
        spinner.className = 'loading-spinner';
        const text = document.createElement('span');
        window.i18n.setTranslatedText(text, 'vav.compare.sending');
        loading.append(spinner, text);
        container.replaceChildren(loading);
      }
      try {
        const response = await this.invoke('send_to_multiple_ai', { prompt, requests });
        if (run === this.openRun) this.displayResults(response);
      } catch (error) {
        console.error('Comparison was refused:', error);
        if (run === this.openRun) this.showRejection(pageHelpers.errorText(error));
      } finally {
        if (run === this.openRun) this.setLoading(false);
      }
    }

    showRejection(message) {
      const container = document.getElementById('compareResultsContainer');
      if (!container) return;
      const column = document.createElement('div');
      column.className = 'compare-result-column';
      const header = document.createElement('div');
      header.className = 'compare-result-header';
      window.i18n.setTranslatedText(header, 'vav.compare.error');
      const content = document.createElement('div');
      content.className = 'compare-result-content error-content';
      const line = document.createElement('span');
      line.className = 'error-text';
      line.textContent = message;
      content.append(line);
      column.append(header, content);
      container.replaceChildren(column);
    }

    displayResults(response) {
      const container = document.getElementById('compareResultsContainer');
      if (!container) return;
      this.results = Array.isArray(response && response.results) ? response.results : [];
      const grid = document.createElement('div');
      grid.className = 'compare-results-grid';
      this.results.forEach((result, index) => grid.append(this.buildColumn(result, index)));
      container.replaceChildren(grid);
      const total = document.getElementById('compareTotalTime');
      if (total) window.i18n.setTranslatedText(total, 'vav.compare.totalTime', { ms: response.totalElapsedMs });
    }

    buildColumn(result, index) {
      const column = document.createElement('div');
      column.className = 'compare-result-column';
      const header = document.createElement('div');
      header.className = 'compare-result-header';
      const provider = document.createElement('span');
      provider.className = 'result-provider';
      provider.textContent = result.provider;
      const model = document.createElement('span');
      model.className = 'result-model';
      model.textContent = result.model;
      header.append(provider, model);

      const content = document.createElement('div');
      content.className = 'compare-result-content';
      // An answer without text has nothing to read or compare: it shows as the error line.
      if (result.success && typeof result.content === 'string' && result.content !== '') {
        content.textContent = result.content;
      } else {
        content.classList.add('error-content');
        const line = document.createElement('span');
        line.className = 'error-text';
        line.append(window.i18n.translatedSpan('vav.compare.error'), ': ' + (result.error || 'Unknown error'));
        content.append(line);
      }

      const footer = document.createElement('div');
      footer.className = 'compare-result-footer';
      const time = document.createElement('span');
      time.className = 'compare-result-time';
      window.i18n.setTranslatedText(time, 'vav.compare.elapsed', { ms: result.elapsedMs });
      const copy = document.createElement('button');
      copy.type = 'button';
      copy.className = 'btn-copy-result';
      copy.dataset.index = String(index);
      window.i18n.setTranslatedText(copy, 'vav.compare.copy');
      copy.addEventListener('click', () => this.copyResult(result, copy));
      footer.append(time, copy);
      column.append(header, content, footer);
      return column;
    }

    async copyResult(result, button) {
      try {
        await navigator.clipboard.writeText(result.content || result.error || '');
      } catch (error) {
        console.error('Failed to copy the result:', error);
        return;
      }
      window.i18n.setTranslatedText(button, 'vav.compare.copied');
      clearTimeout(button.copyTimer);
      button.copyTimer = setTimeout(() => {
        window.i18n.setTranslatedText(button, 'vav.compare.copy');
      }, COMPARE_COPY_FEEDBACK_MS);
    }

    setLoading(isLoading) {
      const button = document.getElementById('btnStartCompare');
      if (!button) return;
      button.disabled = isLoading;
      window.i18n.setTranslatedText(button, isLoading ? 'vav.compare.sending' : 'vav.compare.compare');
    }
  }

  // A stand-in that a test put on window before the page's scripts keeps its place.
  if (!window.aiCompareManager) window.aiCompareManager = new AiCompareManager();
})();
