// Text import: has the backend split the send panel's answer into typed words and appends one
// chain of word blocks to the workspace, one block per word.

(() => {
  const IMPORT_PREVIEW_DELAY_MS = 100;

  // A word of the answer becomes the block whose Japanese label it is; the verbs also answer to their
  // English word, the articles to theirs in any case.
  /** @type {(kind: string) => Array<[string, string]>} */
  const importLabels = (kind) => wordBlocksOf(kind).map((block) => [wordLabelIn('ja', block), block.type]);

  const IMPORT_PARTICLE_BLOCKS = Object.fromEntries([
    ...importLabels('particle'),
    // No block of their own: the nearest one.
    ['の', 'moskel_particle_ni'],
    ['も', 'moskel_particle_to'],
    ['は', 'moskel_particle_ga'],
    ['か', 'moskel_particle_to'],
  ]);

  const IMPORT_ARTICLE_BLOCKS = Object.fromEntries(wordBlocksOf('article').map((block) => [block.word, block.type]));

  const IMPORT_VERB_BLOCKS = {
    ja: new Map(importLabels('verb')),
    en: new Map(wordBlocksOf('verb').map((block) => [block.word, block.type])),
  };

  // The blocks whose text is the word itself.
  const IMPORT_TEXT_BLOCKS = new Set(TEXT_BLOCKS.map(([type]) => type));

  function importOwnEntry(table, key) {
    return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : null;
  }

  class AiImportManager {
    constructor() {
      this.isAnalyzing = false;
    }

    init() {
      const button = document.getElementById('btnImportAsBlocks');
      if (button) button.addEventListener('click', () => this.importAsBlocks());
      console.log('AiImportManager started');
    }

    getCurrentResponse() {
      const content = document.getElementById('aiResponseContent');
      if (!content || content.querySelector('.error-text')) return null;
      return content.textContent.trim();
    }

    getCurrentProvider() {
      const select = document.getElementById('aiProviderSelect');
      return select ? select.value : '';
    }

    async analyzeText(provider, text, locale) {
      const invoke = pageHelpers.bridgeInvoke();
      if (!invoke) throw new Error('Command bridge not found');
      return invoke('analyze_text_with_ai', { provider, text, locale });
    }

    setAnalyzingState(isAnalyzing) {
      this.isAnalyzing = isAnalyzing;
      const button = document.getElementById('btnImportAsBlocks');
      if (!button) return;
      button.disabled = isAnalyzing;
      button.classList.toggle('analyzing', isAnalyzing);
      window.i18n.setTranslatedTitle(button, isAnalyzing ? 'vav.import.analyzing' : 'vav.import.title');
    }

    updateImportButton() {
      const button = document.getElementById('btnImportAsBlocks');
      if (button) button.disabled = !this.getCurrentResponse() || this.isAnalyzing;
    }

    async importAsBlocks() {
      const text = this.getCurrentResponse();
      if (!text) {
        alert(t('vav.import.noResponse'));
        return;
      }
      const provider = this.getCurrentProvider();
      if (!provider) {
        alert(t('kip.sendAi.selectProviderError'));
        return;
      }
      this.setAnalyzingState(true);
      try {
        const locale = getLocale();
        const answer = await this.analyzeText(provider, text, locale);
        if (answer && answer.success) {
          if (Array.isArray(answer.tokens) && answer.tokens.length > 0) {
            this.generateBlocks(answer.tokens, locale);
          } else {
            alert(t('vav.import.noTokens'));
          }
        } else {
          alert(t('vav.import.error') + ': ' + ((answer && answer.error) || 'Analysis failed'));
        }
      } catch (error) {
        console.error('Text import failed:', error);
        alert(t('vav.import.error') + ': ' + pageHelpers.errorText(error));
      } finally {
        this.setAnalyzingState(false);
      }
    }

    mapTokenToBlockType(token, locale) {
      const text = token && typeof token.text === 'string' ? token.text : '';
      switch (token && token.type) {
        case 'noun': return 'moskel_noun';
        case 'particle': return this.mapParticleToBlockType(text);
        case 'article': return this.mapArticleToBlockType(text);
        case 'verb': return this.mapVerbToBlockType(text, locale);
        default: return 'moskel_other';
      }
    }

    mapParticleToBlockType(text) {
      return importOwnEntry(IMPORT_PARTICLE_BLOCKS, text) || 'moskel_other';
    }

    mapArticleToBlockType(text) {
      return importOwnEntry(IMPORT_ARTICLE_BLOCKS, text.toLowerCase()) || 'moskel_other';
    }

    mapVerbToBlockType(text, locale) {
      const table = IMPORT_VERB_BLOCKS[locale === 'ja' ? 'ja' : 'en'];
      return table.get(text) || table.get(text.toLowerCase()) || 'moskel_verb_custom';
    }

    // The answer is block data from outside: the chain it would add goes through the page's one check
    // of such data (the block limit counts the blocks already there) before any block is made.
    chainRefusal(ws, tokens, locale, x, y) {
      const door = window.workspaceDoor;
      if (!door) return null;
      const items = tokens.map((token) => ({
        type: this.mapTokenToBlockType(token, locale),
        text: token && typeof token.text === 'string' ? token.text : '',
      }));
      const present = window.updateBlockCounter();
      return door.chainRefusal(items, { x, y, present });
    }

    generateBlocks(tokens, locale) {
      const ws = typeof workspace !== 'undefined' ? workspace : null;
      if (!ws) {
        console.error('AiImportManager: no workspace');
        return 0;
      }
      const metrics = ws.getMetrics();
      const scale = ws.scale || 1;
      const x = (metrics.viewLeft + 50) / scale;
      const y = (metrics.viewTop + 50) / scale;
      const refusal = this.chainRefusal(ws, tokens, locale, x, y);
      if (refusal) {
        console.error('Text import refused:', refusal.message);
        alert(refusal.message);
        return 0;
      }
      let previous = null;
      let count = 0;
      for (const token of tokens) {
        const text = token && typeof token.text === 'string' ? token.text : '';
        try {
          const type = this.mapTokenToBlockType(token, locale);
          const block = ws.newBlock(type);
          if (IMPORT_TEXT_BLOCKS.has(type)) block.setFieldValue(text, 'TEXT');
          block.initSvg();
          if (previous) {
            if (previous.nextConnection && block.previousConnection) {
              previous.nextConnection.connect(block.previousConnection);
            }
          } else {
            block.moveBy(x, y);
          }
          block.render();
          previous = block;
          count += 1;
        } catch (error) {
          console.error('Could not make a block for the word', text, error);
        }
      }
      setTimeout(previewBlocks, IMPORT_PREVIEW_DELAY_MS);
      return count;
    }
  }

  if (!window.aiImportManager) window.aiImportManager = new AiImportManager();
})();
