// Send panel: pick one AI provider, send the current prompt to it and read (and copy) the answer.
// One send at a time: while a send is pending the button stays disabled and the loading state
// stays until that send has ended; an answer that is no longer the newest is not shown.

(() => {
  const COPY_FEEDBACK_MS = 1500;
  // An answer longer than this goes into the answer box in pieces of about this length.
  const ANSWER_PIECE_CHARS = 16384;

  // The nodes that show an answer's text. A long answer is cut into pieces that the browser lays out
  // only as they scroll into view (the stylesheet's content-visibility): laid out whole, an answer
  // of 4 MiB held the page for about a minute. The pieces end after a line break where one is near,
  // never inside a character, and together hold the text exactly as it came.
  function answerNodes(text) {
    if (text.length <= ANSWER_PIECE_CHARS) return [document.createTextNode(text)];
    const pieces = [];
    for (let start = 0; start < text.length;) {
      let end = Math.min(text.length, start + ANSWER_PIECE_CHARS);
      if (end < text.length) {
        const lineEnd = text.lastIndexOf('\n', end - 1);
        if (lineEnd >= start + ANSWER_PIECE_CHARS / 2) end = lineEnd + 1;
        const last = text.charCodeAt(end - 1);
        if (last >= 0xd800 && last <= 0xdbff) end -= 1;
      }
      const piece = document.createElement('div');
      piece.className = 'ai-response-piece';
      piece.textContent = text.slice(start, end);
      pieces.push(piece);
      start = end;
    }
    return pieces;
  }

  class AiSendManager {
    constructor() {
      this.isInitialized = false;
      this.invoke = null;
      this.providers = [];
      this.selectedProvider = null;
      this.pendingSends = 0;
      this.copyButtonContent = null;
      this.copyTimer = null;
    }

    async init() {
      if (this.isInitialized) return;
      this.invoke = pageHelpers.bridgeInvoke();
      if (!this.invoke) {
        console.warn('AiSendManager: command bridge not found');
        return;
      }
      await this.loadProviders();
      this.bindEvents();
      this.isInitialized = true;
    }

    async loadProviders() {
      try {
        this.providers = await this.invoke('get_ai_providers');
        this.populateProviderSelect();
      } catch (error) {
        console.error('Failed to load AI providers:', error);
        this.providers = [];
      }
    }

    populateProviderSelect() {
      const select = document.getElementById('aiProviderSelect');
      if (!select) return;
      const placeholder = document.createElement('option');
      placeholder.value = '';
      window.i18n.setTranslatedText(placeholder, 'kip.sendAi.selectProvider');
      const options = [placeholder];
      for (const provider of this.providers) {
        const option = document.createElement('option');
        option.value = provider.id;
        option.textContent = provider.name;
        options.push(option);
      }
      select.replaceChildren(...options);
      this.selectedProvider = null;
    }

    bindEvents() {
      const select = document.getElementById('aiProviderSelect');
      if (select) {
        select.addEventListener('change', () => {
          this.selectedProvider = select.value || null;
          this.updateSendButton();
        });
      }
      const send = document.getElementById('btnSendToAi');
      if (send) send.addEventListener('click', () => this.sendToAi());
      const copy = document.getElementById('btnCopyResponse');
      if (copy) copy.addEventListener('click', () => this.copyResponse());
    }

    updateSendButton() {
      const button = document.getElementById('btnSendToAi');
      if (!button) return;
      button.disabled = !(this.selectedProvider && this.hasPrompt()) || this.pendingSends > 0;
    }

    hasPrompt() {
      const preview = document.getElementById('promptPreview');
      return Boolean(preview) && preview.textContent.trim() !== '' && !preview.querySelector('.placeholder');
    }

    getCurrentPrompt() {
      return this.hasPrompt() ? document.getElementById('promptPreview').textContent.trim() : '';
    }

    async getRawPrompt() {
      if (typeof getWorkspaceCode !== 'function') { // optional
        console.error('getWorkspaceCode is not available');
        return null;
      }
      const dsl = getWorkspaceCode();
      if (!dsl || !dsl.trim()) return null;
      try {
        const raw = await this.invoke('generate_raw_prompt_from_text', { input: dsl });
        return typeof raw === 'string' ? raw.trim() : null;
      } catch (error) {
        console.error('Failed to generate the raw prompt:', error);
        return null;
      }
    }

    async sendToAi() {
      if (this.pendingSends > 0) return;
      if (!this.selectedProvider) {
        alert(t('kip.sendAi.selectProviderError'));
        return;
      }
      if (!this.getCurrentPrompt()) {
        alert(t('kip.sendAi.createPromptFirst'));
        return;
      }
      const provider = this.selectedProvider;
      this.pendingSends += 1;
      this.setLoading(true);
      this.hideResponse();
      try {
        const prompt = await this.getRawPrompt();
        if (!prompt) {
          this.showError('Failed to generate prompt for AI');
          return;
        }
        let response;
        try {
          response = await this.invoke('send_to_ai', { provider, prompt, model: null });
        } catch (error) {
          console.error('Send to AI failed:', error);
          this.showError(pageHelpers.errorText(error));
          return;
        }
        if (response && response.success) {
          this.showResponse(response);
        } else {
          this.showError((response && response.error) || 'Unknown error occurred');
        }
      } finally {
        this.pendingSends -= 1;
        this.setLoading(false);
      }
    }

    setLoading(isLoading) {
      const indicator = document.getElementById('aiLoadingIndicator');
      if (indicator) indicator.style.display = isLoading ? 'flex' : 'none';
      const button = document.getElementById('btnSendToAi');
      if (button) {
        button.disabled = isLoading;
        button.replaceChildren(window.i18n.translatedSpan(isLoading ? 'kip.sendAi.sending' : 'kip.sendAi.send'));
      }
    }

    responseElements() {
      const area = document.getElementById('aiResponseArea');
      const label = document.getElementById('aiResponseProvider');
      const content = document.getElementById('aiResponseContent');
      return area && label && content ? { area, label, content } : null;
    }

    showResponse(response) {
      const elements = this.responseElements();
      if (!elements) return;
      window.i18n.setPlainText(elements.label, `${response.provider} (${response.model})`);
      elements.content.replaceChildren(...answerNodes(String(response.content ?? '')));
      this.showArea(elements.area, true);
      this.refreshImportButton();
    }

    hideResponse() {
      const area = document.getElementById('aiResponseArea');
      if (area) this.showArea(area, false);
      this.refreshImportButton();
    }

    // Shows or hides the answer area. While it shows, the pane beside it says so: the findings and
    // the suggestions then keep their own height and the pane scrolls as one, where they would
    // otherwise shrink to strips in a short window.
    showArea(area, shown) {
      area.style.display = shown ? '' : 'none';
      const pane = area.closest('.preview-pane');
      if (pane) pane.classList.toggle('answer-shown', shown);
    }

    showError(message) {
      const elements = this.responseElements();
      if (!elements) return;
      window.i18n.setTranslatedText(elements.label, 'kip.sendAi.error');
      const line = document.createElement('span');
      line.className = 'error-text';
      line.textContent = message;
      elements.content.replaceChildren(line);
      this.showArea(elements.area, true);
    }

    refreshImportButton() {
      const importer = window.aiImportManager;
      if (importer && typeof importer.updateImportButton === 'function') importer.updateImportButton(); // unloaded
    }

    async copyResponse() {
      const content = document.getElementById('aiResponseContent');
      const button = document.getElementById('btnCopyResponse');
      if (!content) return;
      try {
        await navigator.clipboard.writeText(content.textContent);
      } catch (error) {
        console.error('Failed to copy the response:', error);
        return;
      }
      if (!button) return;
      // A second copy within the feedback time keeps the button's own content to come back to.
      if (this.copyButtonContent === null) this.copyButtonContent = button.textContent;
      button.textContent = '\u2713';
      clearTimeout(this.copyTimer);
      this.copyTimer = setTimeout(() => {
        button.textContent = this.copyButtonContent;
        this.copyButtonContent = null;
      }, COPY_FEEDBACK_MS);
    }
  }

  // A stand-in that a test put on window before the page's scripts keeps its place.
  if (!window.aiSendManager) window.aiSendManager = new AiSendManager();
})();
