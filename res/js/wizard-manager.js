// Guided wizards: the wizard dialog that lists the built-in and the user's wizards, walks through the
// steps of one, previews the chain of blocks its answers select and builds that chain in the
// workspace; and the user's own wizards, kept by the wizard store (wizard-store.js), written to and
// read from a wizard file. `wizardManager` is the page's handle on the one `WizardManager`.
// Every text from a wizard (built-in, stored or imported) goes into the page as text, never markup.

(() => {
  const EXPORT_FILE_NAME = 'custom-wizards.json';
  const REFUSED_OUTLINE_MS = 1000;
  const CUSTOM_BADGE = 'Custom';

  const wt = pageHelpers.text;
  const isRecord = pageHelpers.isRecord;

  function currentLocale() {
    return window.i18n && typeof window.i18n.getLocale === 'function' ? window.i18n.getLocale() : 'ja';
  }

  function currentWorkspace() {
    return typeof workspace !== 'undefined' && workspace ? workspace : null;
  }

  function notify(message) {
    if (typeof window.alert === 'function') window.alert(message); // browser
  }

  // --- Reading records that may come from anywhere ----------------------------------------------

  function listOf(value) {
    return Array.isArray(value) ? value : [];
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  function isOptionalText(value) {
    return value === undefined || value === null || typeof value === 'string';
  }

  function isBlockList(value) {
    return Array.isArray(value) && value.every((block) => isRecord(block) && typeof block.block_type === 'string');
  }

  function isStep(step) {
    return isRecord(step) && typeof step.id === 'string' && Array.isArray(step.options) &&
      step.options.every((option) => isRecord(option) && typeof option.value === 'string' &&
        typeof option.label === 'string');
  }

  function isRule(rule) {
    return isRecord(rule) && isRecord(rule.conditions) &&
      Object.values(rule.conditions).every((value) => typeof value === 'string') && isBlockList(rule.blocks);
  }

  // Whether a record from a wizard file has everything the runner reads, of the right kinds.
  function isRunnableWizard(wizard) {
    return isRecord(wizard) && typeof wizard.name === 'string' && isOptionalText(wizard.description) &&
      isOptionalText(wizard.icon) && Array.isArray(wizard.steps) && wizard.steps.every(isStep) &&
      Array.isArray(wizard.block_rules) && wizard.block_rules.every(isRule) && isBlockList(wizard.fallback_blocks);
  }

  // Why the block editor may not have `chain`, a wizard's list of blocks: the page's one check of
  // block data from outside, on the chain as the runner would build it. Null when it may.
  function chainRefusal(chain) {
    return window.workspaceDoor.chainRefusal(chain.map((entry) => (isRecord(entry)
      ? { type: entry.block_type, text: defaultText(entry) || undefined } : entry)), { x: 50, y: 50 });
  }

  // Why a wizard record (from a file or the store) cannot be run, or null when it can: a record
  // nested deeper than the store can hold, one the runner cannot read, or a chain the editor may
  // not have. Answers { message } or null; `message` is null when the record is merely unreadable.
  function wizardProblem(wizard) {
    try {
      window.workspaceDoor.checkDepth(wizard);
    } catch (error) {
      return { message: error.message };
    }
    if (!isRunnableWizard(wizard)) return { message: null };
    for (const chain of [...wizard.block_rules.map((rule) => rule.blocks), wizard.fallback_blocks]) {
      if (chain.length === 0) continue;
      const refusal = chainRefusal(chain);
      if (refusal) return { message: refusal.message };
    }
    return null;
  }

  // --- Preview labels ---------------------------------------------------------------------------

  // The block's own face in the current language, or '' for a type without one.
  function wordLabel(blockType) {
    const block = wordBlockOf(blockType);
    if (!block || block.kind === 'punct') return '';
    const key = block.key + '.label';
    const label = wt(key, '');
    return label === key ? '' : label;
  }

  function defaultText(block) {
    return typeof block.default_value === 'string' ? block.default_value : '';
  }

  function firstText(...candidates) {
    return candidates.find((text) => text) || '';
  }

  // [kind class, label] of one block of the preview.
  function previewOf(block) {
    const type = textOf(block.block_type);
    const own = defaultText(block);
    if (type.includes('noun')) return ['block-noun', firstText(own, 'Noun')];
    if (type.includes('particle')) return ['block-particle', firstText(wordLabel(type), own, type)];
    if (type.includes('verb')) return ['block-verb', firstText(own, wordLabel(type), 'Verb')];
    if (type.includes('article')) return ['block-other', firstText(wordLabel(type), own, type)];
    if (type === 'moskel_other') return ['block-other', firstText(own, 'other')];
    return ['block-other', firstText(own, type)];
  }

  // --- Dialog markup ----------------------------------------------------------------------------

  function element(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      if (name === 'text') {
        node.textContent = value;
      } else if (name === 'i18n') {
        // Translated now and again by every pass of the translation module.
        node.setAttribute('data-i18n', value);
        node.textContent = wt(value, value);
      } else if (name === 'i18nTitle') {
        node.setAttribute('data-i18n-title', value);
        node.title = wt(value, value);
      } else if (name === 'i18nLabel') {
        // The name a screen reader says for a control whose face is a symbol alone.
        window.i18n.setTranslatedLabel(node, value);
      } else {
        node.setAttribute(name, value);
      }
    }
    node.append(...children);
    return node;
  }

  function buildDialog(modal) {
    const content = element('div', { class: 'modal-content wizard-modal' },
      element('div', { class: 'modal-header' },
        element('h3', { i18n: 'wizard.title' }),
        element('button', { id: 'btnCloseWizardModal', class: 'modal-close', type: 'button', text: '×', i18nLabel: 'label.close.wizard' })),
      element('div', { class: 'modal-body' },
        element('div', { id: 'wizardSelectScreen', class: 'wizard-select-screen' },
          element('p', { class: 'wizard-intro', i18n: 'wizard.intro' }),
          element('div', { id: 'wizardCardList', class: 'wizard-card-list' }),
          element('div', { class: 'wizard-io-buttons' },
            element('button', { id: 'btnWizardExport', class: 'btn-secondary btn-small', type: 'button', i18n: 'wizard.custom.export' }),
            element('button', { id: 'btnWizardImport', class: 'btn-secondary btn-small', type: 'button', i18n: 'wizard.custom.import' }))),
        element('div', { id: 'wizardStepContent', class: 'wizard-step-content', style: 'display: none' },
          element('h4', { id: 'wizardStepTitle', class: 'wizard-step-title' }),
          element('p', { id: 'wizardStepDescription', class: 'wizard-step-description' }),
          element('div', { id: 'wizardStepOptions', class: 'wizard-step-options' })),
        element('div', { id: 'wizardPreviewScreen', class: 'wizard-preview-screen', style: 'display: none' },
          element('h4', { class: 'wizard-preview-title', i18n: 'wizard.preview.title' }),
          element('div', { id: 'wizardPreviewBlocks', class: 'wizard-preview-blocks' })),
        element('div', { id: 'wizardStepIndicator', class: 'wizard-step-indicator', style: 'display: none' })),
      element('div', { class: 'modal-footer' },
        element('button', { id: 'btnWizardBack', class: 'btn-secondary', type: 'button', style: 'display: none', i18n: 'wizard.back' }),
        element('button', { id: 'btnWizardCancel', class: 'btn-secondary', type: 'button', i18n: 'wizard.cancel' }),
        element('button', { id: 'btnWizardNext', class: 'btn-primary', type: 'button', style: 'display: none', i18n: 'wizard.next' }),
        element('button', { id: 'btnWizardApply', class: 'btn-primary', type: 'button', style: 'display: none', i18n: 'wizard.apply' })));
    modal.replaceChildren(content);
  }

  // The import question as a dialog of the page: Merge, Replace or Cancel, and closing it in any
  // other way (Escape, a click beside it) cancels. A native OK/Cancel question cannot offer that:
  // its Cancel, closing and Escape all look alike.
  function buildImportQuestion() {
    const overlay = element('div', { id: 'wizardImportModeModal', class: 'modal-overlay' },
      element('div', { class: 'modal-content wizard-import-mode' },
        element('div', { class: 'modal-header' }, element('h3', { i18n: 'wizard.custom.import.mode' })),
        element('div', { class: 'modal-footer' },
          element('button', { id: 'btnWizardImportCancel', class: 'btn-secondary', type: 'button', i18n: 'wizard.cancel' }),
          element('button', { id: 'btnWizardImportReplace', class: 'btn-secondary wizard-import-replace', type: 'button',
            i18n: 'wizard.custom.import.replace' }),
          element('button', { id: 'btnWizardImportMerge', class: 'btn-primary', type: 'button', i18n: 'wizard.custom.import.merge' }))));
    document.body.appendChild(overlay);
    return overlay;
  }

  function askImportMode(overlay) {
    return new Promise((resolve) => {
      let answered = false;
      const finish = (mode) => {
        if (answered) return;
        answered = true;
        observer.disconnect();
        overlay.removeEventListener('click', onClick);
        overlay.classList.remove('modal-visible');
        resolve(mode);
      };
      const onClick = (event) => {
        if (event.target === overlay) return finish('cancel');
        const button = event.target.closest('button');
        if (!button) return;
        if (button.id === 'btnWizardImportMerge') finish('merge');
        else if (button.id === 'btnWizardImportReplace') finish('replace');
        else if (button.id === 'btnWizardImportCancel') finish('cancel');
      };
      // The page's Escape handling hides an overlay it does not own; hidden unanswered is Cancel.
      const observer = new MutationObserver(() => {
        if (!overlay.classList.contains('modal-visible')) finish('cancel');
      });
      overlay.addEventListener('click', onClick);
      overlay.classList.add('modal-visible');
      observer.observe(overlay, { attributes: true, attributeFilter: ['class'] });
      document.getElementById('btnWizardImportMerge')?.focus();
    });
  }

  // --- The manager ------------------------------------------------------------------------------

  class WizardManager {
    constructor() {
      this.modal = null;
      this.currentStep = -1;
      // No prototype: a step id such as "constructor" is not an answer until the user gives one.
      this.selections = Object.create(null);
      this.wizardTemplates = [];
      this.activeWizard = null;
      this.invoke = null;
      this.importQuestion = null;
      this.loadRequest = 0;
      this.importing = false;
    }

    async init() {
      this.modal = document.getElementById('wizardModal');
      if (!this.modal) {
        console.warn('Wizard modal not found');
        return;
      }
      if (!this.modal.querySelector('.wizard-modal')) buildDialog(this.modal);
      this.importQuestion = document.getElementById('wizardImportModeModal') || buildImportQuestion();
      this.invoke = pageHelpers.bridgeInvoke();
      this.bindControls();
      await this.loadWizardTemplates();
    }

    bindControls() {
      // Closing drops the answers: only a whole click on the overlay closes it.
      pageHelpers.wireDialog(this.modal, {
        btnCloseWizardModal: () => this.hideModal(),
        btnWizardCancel: () => this.hideModal(),
        btnWizardBack: () => this.handlePrevious(),
        btnWizardNext: () => this.handleNext(),
        btnWizardApply: () => this.applyToWorkspace(),
        btnWizardExport: () => this.exportCustomWizardsToFile(),
        btnWizardImport: () => this.importCustomWizardsFromFile(),
      }, () => this.hideModal(), { wholeClick: true });
      // A card is a Tab stop that Enter and Space use as a click does; the edit and delete buttons
      // inside it keep their own keys.
      document.getElementById('wizardCardList')?.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        if (event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return;
        if (!(event.target instanceof Element) || !event.target.classList.contains('wizard-card')) return;
        event.preventDefault();
        /** @type {HTMLElement} */ (event.target).click();
      });
    }

    // The built-in wizards of the current language followed by the user's. Of two loads that
    // overlap, the one asked for last sets the list, whichever answer comes first.
    async loadWizardTemplates() {
      if (!this.invoke) {
        console.warn('Wizard templates not loaded: no command bridge');
        return;
      }
      const request = ++this.loadRequest;
      try {
        const builtIn = await this.invoke('get_wizard_templates', { locale: currentLocale() });
        if (request !== this.loadRequest) return;
        const custom = this.loadCustomWizards();
        this.wizardTemplates = listOf(builtIn).filter(isRecord).concat(custom);
      } catch (error) {
        if (request !== this.loadRequest) return;
        console.error('Failed to load wizard templates:', error);
        this.wizardTemplates = this.loadCustomWizards();
      }
    }

    showModal() {
      if (!this.modal) return;
      this.resetState();
      this.renderWizardList();
      this.modal.classList.add('modal-visible');
      this.keepFocusInDialog();
    }

    hideModal() {
      if (!this.modal) return;
      this.modal.classList.remove('modal-visible');
      this.resetState();
    }

    resetState() {
      this.currentStep = -1;
      this.selections = Object.create(null);
      this.activeWizard = null;
      this.showScreen('select');
      this.updateButtons();
    }

    showScreen(name) {
      const screens = { select: 'wizardSelectScreen', step: 'wizardStepContent', preview: 'wizardPreviewScreen' };
      for (const [screen, id] of Object.entries(screens)) {
        const node = document.getElementById(id);
        if (node) node.style.display = screen === name ? '' : 'none';
      }
      const indicator = document.getElementById('wizardStepIndicator');
      if (indicator) indicator.style.display = name === 'select' ? 'none' : '';
    }

    stepCount() {
      return this.activeWizard ? listOf(this.activeWizard.steps).length : 0;
    }

    updateButtons() {
      const onList = this.currentStep < 0;
      const onPreview = !onList && this.currentStep >= this.stepCount();
      const show = (id, shown) => {
        const node = document.getElementById(id);
        if (node) node.style.display = shown ? '' : 'none';
      };
      show('btnWizardBack', !onList);
      show('btnWizardCancel', true);
      show('btnWizardNext', !onList && !onPreview);
      show('btnWizardApply', onPreview);
    }

    // --- The list -------------------------------------------------------------------------------

    renderWizardList() {
      const list = document.getElementById('wizardCardList');
      if (!list) return;
      list.replaceChildren(this.createCard(), ...this.wizardTemplates.map((wizard) => this.wizardCard(wizard)));
    }

    createCard() {
      const card = element('div', { class: 'wizard-card wizard-card-create', tabindex: '0' },
        element('div', { class: 'wizard-card-icon', text: '+' }),
        element('div', { class: 'wizard-card-info' },
          element('div', { class: 'wizard-card-name', text: wt('wizard.custom.create', 'Create New Wizard') }),
          element('div', { class: 'wizard-card-desc', text: wt('wizard.custom.createDesc', 'Create your own custom wizard') })));
      card.addEventListener('click', () => {
        this.hideModal();
        this.openEditor(null);
      });
      return card;
    }

    wizardCard(wizard) {
      const name = element('div', { class: 'wizard-card-name', text: textOf(wizard.name) });
      if (wizard.isSample) {
        name.append(' ', element('span', { class: 'wizard-custom-badge wizard-sample-badge', text: wt('wizard.sample', 'Sample') }));
      } else if (wizard.isCustom) {
        name.append(' ', element('span', { class: 'wizard-custom-badge', text: CUSTOM_BADGE }));
      }
      const card = element('div', { class: 'wizard-card', tabindex: '0' },
        element('div', { class: 'wizard-card-icon', text: textOf(wizard.icon) }),
        element('div', { class: 'wizard-card-info' }, name,
          element('div', { class: 'wizard-card-desc', text: textOf(wizard.description) })));
      if (wizard.isCustom) card.append(this.cardActions(wizard));
      card.addEventListener('click', () => this.startWizard(wizard.id));
      return card;
    }

    cardActions(wizard) {
      const edit = element('button', { class: 'wizard-card-edit', type: 'button', title: wt('wizard.custom.edit', 'Edit'), text: '✎',
        i18nLabel: 'wizard.custom.edit' });
      const remove = element('button', { class: 'wizard-card-delete', type: 'button', title: wt('wizard.custom.delete', 'Delete'), text: '✕',
        i18nLabel: 'wizard.custom.delete' });
      edit.addEventListener('click', (event) => {
        event.stopPropagation();
        this.hideModal();
        this.openEditor(wizard);
      });
      remove.addEventListener('click', async (event) => {
        event.stopPropagation();
        try {
          if (!(await confirm(wt('wizard.custom.deleteConfirm', 'Delete this wizard?')))) return;
          if (this.deleteCustomWizard(wizard.id)) this.renderWizardList();
        } catch (error) {
          console.error('Failed to delete wizard:', error);
        }
      });
      return element('div', { class: 'wizard-card-actions' }, edit, remove);
    }

    openEditor(wizard) {
      const editor = window.wizardEditor;
      if (editor && typeof editor.showEditor === 'function') editor.showEditor(wizard); // optional
    }

    // --- Running a wizard -----------------------------------------------------------------------

    startWizard(id) {
      const wizard = this.wizardTemplates.find((candidate) => candidate.id === id);
      if (!wizard) {
        console.error('Wizard not found:', id);
        return;
      }
      this.activeWizard = wizard;
      this.selections = Object.create(null);
      this.currentStep = 0;
      this.renderStepIndicator();
      if (this.stepCount() === 0) {
        // Only a wizard file can bring a wizard without questions: it goes straight to its chain.
        this.renderPreview();
        this.showScreen('preview');
      } else {
        this.renderStep(0);
        this.showScreen('step');
      }
      this.updateButtons();
      this.keepFocusInDialog();
    }

    currentStepRecord() {
      return this.activeWizard ? listOf(this.activeWizard.steps)[this.currentStep] : undefined;
    }

    renderStep(index) {
      const step = this.activeWizard ? listOf(this.activeWizard.steps)[index] : undefined;
      if (!isRecord(step)) return;
      document.getElementById('wizardStepTitle').textContent = textOf(step.title);
      document.getElementById('wizardStepDescription').textContent = textOf(step.description);
      const container = document.getElementById('wizardStepOptions');
      const stepId = textOf(step.id);
      const cards = listOf(step.options).filter(isRecord).map((option) => {
        const card = element('div', { class: 'wizard-option', role: 'radio' });
        if (this.selections[stepId] === option.value) card.classList.add('selected');
        if (textOf(option.icon)) card.append(element('div', { class: 'wizard-option-icon', text: option.icon }));
        const info = element('div', { class: 'wizard-option-info' },
          element('div', { class: 'wizard-option-label', text: textOf(option.label) }));
        if (textOf(option.description)) info.append(element('div', { class: 'wizard-option-desc', text: option.description }));
        card.append(info);
        card.addEventListener('click', () => {
          this.selections[stepId] = option.value;
          choiceCards.mark(cards, (other) => other === card);
        });
        return card;
      });
      container.setAttribute('role', 'radiogroup');
      container.replaceChildren(...cards);
      choiceCards.mark(cards, (card) => card.classList.contains('selected'));
      this.renderStepIndicator();
    }

    renderStepIndicator() {
      const indicator = document.getElementById('wizardStepIndicator');
      if (!indicator || !this.activeWizard) return;
      const dots = [];
      for (let i = 0; i <= this.stepCount(); i += 1) {
        if (i > 0) {
          dots.push(element('div', { class: 'wizard-step-connector' + (i <= this.currentStep ? ' completed' : '') }));
        }
        if (i < this.currentStep) {
          dots.push(element('div', { class: 'wizard-step-dot completed', text: '✓' }));
        } else if (i === this.currentStep) {
          dots.push(element('div', { class: 'wizard-step-dot active', text: String(i + 1) }));
        } else {
          dots.push(element('div', { class: 'wizard-step-dot', text: String(i + 1) }));
        }
      }
      indicator.replaceChildren(...dots);
    }

    handleNext() {
      if (!this.activeWizard) return;
      const step = this.currentStepRecord();
      if (isRecord(step) && step.required === true) {
        const answer = this.selections[textOf(step.id)];
        if (typeof answer !== 'string' || answer === '') {
          this.refuseNext();
          return;
        }
      }
      this.currentStep += 1;
      if (this.currentStep >= this.stepCount()) {
        this.renderPreview();
        this.showScreen('preview');
      } else {
        this.renderStep(this.currentStep);
      }
      this.renderStepIndicator();
      this.updateButtons();
      this.keepFocusInDialog();
    }

    refuseNext() {
      const options = document.getElementById('wizardStepOptions');
      if (!options) return;
      options.style.outline = '2px solid var(--accent-error)';
      clearTimeout(this.outlineTimer);
      this.outlineTimer = setTimeout(() => { options.style.outline = ''; }, REFUSED_OUTLINE_MS);
    }

    handlePrevious() {
      if (this.currentStep <= 0) {
        const left = this.activeWizard;
        this.resetState();
        this.renderWizardList();
        this.keepFocusInDialog(left);
        return;
      }
      this.currentStep = Math.min(this.currentStep, this.stepCount()) - 1;
      this.renderStep(this.currentStep);
      this.showScreen('step');
      this.renderStepIndicator();
      this.updateButtons();
      this.keepFocusInDialog();
    }

    // A change of screen hides the control that had the focus (the card that started the wizard,
    // Next once Apply replaces it, Back on the first step, the editor's button that led back to
    // the list), and the focus would fall to the page's body. It goes to the shown screen's first
    // control instead: the step's choice, Apply on the preview, on the list the card of the wizard
    // just left. Focus on a control still shown stays where it is.
    keepFocusInDialog(left = null) {
      if (!this.modal || !this.modal.classList.contains('modal-visible')) return;
      const active = document.activeElement;
      if (active && active !== document.body && active.getClientRects().length > 0) return;
      const shown = (id) => {
        const node = document.getElementById(id);
        return node && node.getClientRects().length > 0 ? node : null;
      };
      let target;
      if (this.currentStep < 0) {
        const cards = document.querySelectorAll('#wizardCardList .wizard-card');
        target = cards[this.wizardTemplates.indexOf(left) + 1] || cards[0];
      } else if (this.currentStep >= this.stepCount()) {
        target = shown('btnWizardApply');
      } else {
        target = document.querySelector('#wizardStepOptions [role="radio"][tabindex="0"]') || shown('btnWizardNext');
      }
      if (target && window.dialogFocus) window.dialogFocus.focus(target);
      else target?.focus();
    }

    // The chain the answers select: the first rule all of whose conditions equal their answers, or
    // the fallback chain.
    resolveBlocks() {
      if (!this.activeWizard) return [];
      for (const rule of listOf(this.activeWizard.block_rules)) {
        if (!isRecord(rule) || !isRecord(rule.conditions)) continue;
        const holds = Object.entries(rule.conditions).every(([stepId, value]) => this.selections[stepId] === value);
        if (holds) return listOf(rule.blocks);
      }
      return listOf(this.activeWizard.fallback_blocks);
    }

    renderPreview() {
      const container = document.getElementById('wizardPreviewBlocks');
      if (container) {
        container.replaceChildren(...this.resolveBlocks().filter(isRecord).map((block) => {
          const [kind, label] = previewOf(block);
          return element('span', { class: 'wizard-preview-block ' + kind, text: label });
        }));
      }
      this.renderStepIndicator();
    }

    // Why the chain cannot be built, or null when it can: checked before anything is cleared.
    // `shown` says whether the user is told; an empty chain is only logged.
    chainProblem(chain) {
      if (chain.length === 0) return { text: 'No blocks to apply', shown: false };
      const refusal = chainRefusal(chain);
      return refusal ? { text: refusal.message, shown: true } : null;
    }

    applyToWorkspace() {
      const ws = currentWorkspace();
      if (!ws) {
        console.warn('Workspace not available');
        return;
      }
      const chain = this.resolveBlocks();
      const problem = this.chainProblem(chain);
      if (problem) {
        console.warn(problem.text);
        if (problem.shown) notify(problem.text);
        return;
      }
      try {
        // All or nothing: a chain that fails halfway leaves the workspace and its history as they
        // were. One event group: a single undo brings back what the workspace held before. The
        // editor's own creation events drive the preview and mark the project.
        window.projectManager.replaceAllOrNothing(() => {
          const events = Blockly.Events;
          const outer = events.getGroup();
          if (!outer) events.setGroup(true);
          try {
            ws.clear();
            let previous = null;
            for (const entry of chain) {
              const block = ws.newBlock(entry.block_type);
              const text = defaultText(entry);
              if (text && block.getField('TEXT')) block.setFieldValue(text, 'TEXT');
              block.initSvg();
              block.render();
              if (!previous) {
                block.moveBy(50, 50);
              } else if (previous.nextConnection && block.previousConnection) {
                previous.nextConnection.connect(block.previousConnection);
              }
              previous = block;
            }
          } finally {
            if (!outer) events.setGroup(false);
          }
        });
        this.hideModal();
        console.log('Wizard blocks applied to workspace');
      } catch (error) {
        console.error('Failed to apply wizard blocks:', error);
        notify(wt('workspace.refused.notBuilt', 'The blocks could not be built; the workspace is as it was.'));
      }
    }

    // --- The user's wizards, kept by the wizard store --------------------------------------------

    loadCustomWizards() {
      return wizardStore.loadCustomWizards();
    }

    saveCustomWizards(wizards) {
      return wizardStore.saveCustomWizards(wizards);
    }

    refreshList(stored) {
      this.wizardTemplates = this.wizardTemplates.filter((wizard) => !wizard.isCustom).concat(stored);
    }

    // Each returns whether the change was stored; the list changes only when it was.
    addCustomWizard(wizard) {
      const stored = wizardStore.addCustomWizard(wizard);
      if (!stored) return false;
      this.refreshList(stored);
      return true;
    }

    updateCustomWizard(id, wizard) {
      const stored = wizardStore.updateCustomWizard(id, wizard);
      if (!stored) return false;
      this.refreshList(stored);
      return true;
    }

    deleteCustomWizard(id) {
      if (!wizardStore.deleteCustomWizard(id)) return false;
      this.wizardTemplates = this.wizardTemplates.filter((wizard) => wizard.id !== id);
      return true;
    }

    // --- The wizard file ------------------------------------------------------------------------

    async exportCustomWizardsToFile() {
      const wizards = this.loadCustomWizards();
      if (!this.invoke) {
        console.warn('Wizard export unavailable: no command bridge');
        return;
      }
      try {
        const path = await this.invoke('show_wizard_export_dialog', { defaultName: EXPORT_FILE_NAME });
        if (!path) return;
        const data = JSON.stringify({ version: 1, exportedAt: new Date().toISOString(), wizards }, null, 2);
        await this.invoke('export_custom_wizards', { path, data });
        notify(wt('wizard.custom.export.success', 'Custom wizards exported successfully'));
      } catch (error) {
        console.error('Failed to export wizards:', error);
        notify(wt('wizard.custom.export.error', 'Failed to export custom wizards'));
      }
    }

    async importCustomWizardsFromFile() {
      if (!this.invoke) {
        console.warn('Wizard import unavailable: no command bridge');
        return;
      }
      if (this.importing) return;
      this.importing = true;
      try {
        await this.importFromFile();
      } catch (error) {
        console.error('Failed to import wizards:', error);
        notify(wt('wizard.custom.import.error', 'Failed to read file'));
      } finally {
        this.importing = false;
      }
    }

    async importFromFile() {
      const path = await this.invoke('show_wizard_import_dialog');
      if (!path) return;
      const text = await this.invoke('import_custom_wizards', { path });
      let parsed;
      try {
        parsed = window.workspaceDoor.parseText(String(text).replace(/^\uFEFF/, ''));
      } catch (error) {
        const refusal = window.workspaceDoor.refusalOf(error);
        if (refusal && refusal.reason === 'tooDeep') notify(refusal.message);
        else if (refusal) notify(wt('wizard.custom.import.invalid', 'Invalid wizard data format') + ': ' + refusal.message);
        else notify(wt('wizard.custom.import.invalid', 'Invalid wizard data format'));
        return;
      }
      const entries = Array.isArray(parsed) ? parsed : isRecord(parsed) ? parsed.wizards : undefined;
      if (!Array.isArray(entries) || entries.length === 0) {
        notify(wt('wizard.custom.import.empty', 'No wizards to import'));
        return;
      }
      const problems = entries.map(wizardProblem);
      const usable = entries.filter((entry, index) => problems[index] === null);
      const skipped = entries.length - usable.length;
      // The first reason the check named, so that the user learns why a record was left out.
      const named = problems.find((problem) => problem && problem.message);
      const reason = named ? named.message : null;
      if (usable.length === 0) {
        notify(reason || wt('wizard.custom.import.invalid', 'Invalid wizard data format'));
        return;
      }

      const mode = await askImportMode(this.importQuestion || buildImportQuestion());
      if (mode === 'cancel') return;
      const stored = mode === 'merge' ? this.loadCustomWizards() : [];
      const imported = wizardStore.withUniqueIds(usable, stored);
      if (!wizardStore.storeChange(stored.concat(imported))) return;

      await this.loadWizardTemplates();
      this.renderWizardList();
      let message = wt('wizard.custom.import.count', `${imported.length} wizard(s) imported`, { count: imported.length });
      if (skipped > 0) {
        message += '\n' + wt('wizard.custom.import.skipped', `${skipped} invalid wizard(s) skipped`, { count: skipped });
        if (reason) message += '\n' + reason;
      }
      notify(message);
    }
  }

  const manager = new WizardManager();

  window.wizardManager = {
    init: () => manager.init(),
    showModal: () => manager.showModal(),
    hideModal: () => manager.hideModal(),
    loadWizardTemplates: () => manager.loadWizardTemplates(),
    addCustomWizard: (wizard) => manager.addCustomWizard(wizard),
    updateCustomWizard: (id, wizard) => manager.updateCustomWizard(id, wizard),
    deleteCustomWizard: (id) => manager.deleteCustomWizard(id),
    // The instance itself, for callers that need more than the operations above.
    instance: manager,
  };
})();
