// Wizard editor: the dialog in which the user makes a wizard of their own or changes one (name,
// description, icon, steps with options, block rules with conditions and chains, the default chain)
// and hands it to the custom wizard store. `wizardEditor` is the page's handle on the one
// `WizardEditor`. Everything taken from a wizard enters the dialog as text or attribute value.

(() => {
  const DEFAULT_ICON = '🧙';
  const ICONS = ['🧙', '🔎', '🌐', '📋', '⚡', '🛠', '🚀', '⭐'];
  // What a screen reader says for each icon choice (the translation key's last part).
  const ICON_NAMES = { '🧙': 'wizard', '🔎': 'search', '🌐': 'globe', '📋': 'clipboard', '⚡': 'lightning', '🛠': 'tool',
    '🚀': 'rocket', '⭐': 'star' };
  // The sample is rewritten in the current language at every read of the store, so an edit of it
  // is stored as a wizard of its own.
  const SAMPLE_ID = wizardStore.SAMPLE_ID;

  const same = (label) => ({ ja: label, en: label, fr: label });
  // The fixed words of `kind` that the editor offers, and a word block's face in each language.
  const wizardWords = (kind) => wordBlocksOf(kind).filter((block) => block.inWizardEditor);
  const faces = (block) => ({ ja: wordLabelIn('ja', block), en: wordLabelIn('en', block), fr: wordLabelIn('fr', block) });

  // Block choices: category, then type. `jaOnly` categories are offered only in Japanese,
  // `articleOnly` ones only outside it.
  const BLOCK_CATEGORIES = [
    { id: 'noun', labels: { ja: '名詞', en: 'Noun', fr: 'Nom' },
      items: [{ value: 'moskel_noun', labels: { ja: '名詞', en: 'Noun', fr: 'Nom' }, hasDefault: true }] },
    { id: 'particle', labels: { ja: '助詞', en: 'Particle', fr: 'Particule' }, jaOnly: true,
      items: wizardWords('particle').map((block) => ({ value: block.type, labels: same(`${wordLabelIn('ja', block)} (${block.word})`) })) },
    { id: 'verb', labels: { ja: '動詞', en: 'Verb', fr: 'Verbe' },
      items: [
        ...wizardWords('verb').map((block) => ({ value: block.type, labels: faces(block) })),
        { value: 'moskel_verb_custom', labels: { ja: 'カスタム動詞', en: 'Custom Verb', fr: 'Verbe perso.' }, hasDefault: true },
      ] },
    { id: 'other', labels: { ja: 'その他', en: 'Other', fr: 'Autre' },
      items: [{ value: 'moskel_other', labels: { ja: 'その他', en: 'Other', fr: 'Autre' }, hasDefault: true }] },
    { id: 'article', labels: same('Articles'), articleOnly: true,
      items: wizardWords('article').map((block) => ({ value: block.type, labels: faces(block) })) },
  ];

  function editorLocale() {
    return (document.documentElement.getAttribute('lang') || '').slice(0, 2) || 'ja';
  }

  function labelIn(labels, locale) {
    return labels[locale] || labels.en;
  }

  function getCategories() {
    const locale = editorLocale();
    const japanese = locale === 'ja';
    return BLOCK_CATEGORIES
      .filter((category) => !(category.jaOnly && !japanese) && !(category.articleOnly && japanese))
      .map((category) => ({
        id: category.id,
        label: labelIn(category.labels, locale),
        items: category.items.map((item) => ({ value: item.value, label: labelIn(item.labels, locale), hasDefault: item.hasDefault === true })),
      }));
  }

  function getBlockTypes() {
    return getCategories().flatMap((category) => category.items);
  }

  function findCategoryForValue(blockType) {
    const found = BLOCK_CATEGORIES.find((category) => category.items.some((item) => item.value === blockType));
    return found ? found.id : 'noun';
  }

  const et = pageHelpers.text;
  const isRecord = pageHelpers.isRecord;

  function notify(message) {
    if (typeof window.alert === 'function') window.alert(message); // browser
  }

  function records(value) {
    return Array.isArray(value) ? value.filter(isRecord) : [];
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  function deepCopy(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  }

  // Conditions keyed by step ids from the wizard: without a prototype, an id such as "__proto__"
  // is an ordinary key.
  function conditionsOf(value) {
    return Object.assign(Object.create(null), isRecord(value) ? value : {});
  }

  function newBlock() {
    return { block_type: 'moskel_noun', default_value: '' };
  }

  // Builds an element: `text` as text, `i18n`/`i18nTitle`/`i18nPlaceholder` as keys the translation
  // module fills now and after every change of language, anything else as an attribute.
  function node(tag, props = {}, children = []) {
    const made = document.createElement(tag);
    for (const [name, value] of Object.entries(props)) {
      if (name === 'text') made.textContent = value;
      else if (name === 'i18n') { made.dataset.i18n = value; made.textContent = et(value, value); }
      else if (name === 'i18nTitle') { made.dataset.i18nTitle = value; made.title = et(value, value); }
      else if (name === 'i18nPlaceholder') { made.dataset.i18nPlaceholder = value; made.placeholder = et(value, value); }
      else if (name === 'i18nLabel') window.i18n.setTranslatedLabel(made, value);
      else made.setAttribute(name, value);
    }
    made.append(...children);
    return made;
  }

  function button(props, onClick) {
    const made = node('button', { type: 'button', ...props });
    made.addEventListener('click', onClick);
    return made;
  }

  function input(props, value, onInput) {
    const made = node('input', { type: 'text', ...props });
    made.value = value;
    made.addEventListener('input', () => onInput(made.value));
    return made;
  }

  function section(children) {
    return node('div', { class: 'wizard-editor-section' }, children);
  }

  function buildDialog(modal) {
    const field = (key, control) => node('div', { class: 'wizard-editor-field' }, [node('label', { i18n: key }), control]);
    // The icons work from the keyboard as the template editor's pickers do: one Tab stop, arrows.
    const picker = node('div', { id: 'wizardEditorIconPicker', class: 'wizard-icon-picker', role: 'radiogroup' },
      ICONS.map((icon) => node('button', { type: 'button', class: 'wizard-icon-option', role: 'radio', 'data-icon': icon, text: icon,
        i18nLabel: `label.icon.${ICON_NAMES[icon]}` })));
    const heading = (key, props = {}) => node('h4', { class: 'wizard-editor-section-title', i18n: key, ...props });
    const addButton = (id, key) => node('button', { id, type: 'button', class: 'btn-small btn-secondary', i18n: key });
    const content = node('div', { class: 'modal-content wizard-editor-modal' }, [
      node('div', { class: 'modal-header' }, [
        node('h3', { i18n: 'wizard.editor.title' }),
        node('button', { id: 'btnCloseWizardEditor', type: 'button', class: 'modal-close', text: '×', i18nLabel: 'label.close.wizardEditor' })]),
      node('div', { class: 'modal-body wizard-editor-body' }, [
        section([
          field('wizard.editor.name', node('input', { id: 'wizardEditorName', type: 'text', placeholder: 'My Wizard' })),
          field('wizard.editor.description', node('input', { id: 'wizardEditorDescription', type: 'text', placeholder: 'Description' })),
          field('wizard.editor.icon', picker)]),
        section([
          node('div', { class: 'wizard-editor-section-header' }, [heading('wizard.editor.steps'),
            addButton('btnAddWizardStep', 'wizard.editor.addStep')]),
          node('div', { id: 'wizardEditorSteps', class: 'wizard-editor-steps' })]),
        section([
          node('div', { class: 'wizard-editor-section-header' }, [heading('wizard.editor.blockRules'),
            addButton('btnAddBlockRule', 'wizard.editor.addBlock')]),
          node('div', { id: 'wizardEditorBlockRules', class: 'wizard-editor-block-rules' })]),
        section([
          node('div', { class: 'wizard-editor-section-header' }, [
            heading('wizard.editor.fallbackBlocks', { i18nTitle: 'wizard.editor.fallbackBlocks.tooltip' }),
            addButton('btnAddFallbackBlock', 'wizard.editor.addBlock')]),
          node('div', { id: 'wizardEditorFallbackBlocks', class: 'wizard-editor-fallback-blocks' })])]),
      node('div', { class: 'modal-footer' }, [
        node('button', { id: 'btnWizardEditorCancel', type: 'button', class: 'btn-secondary', i18n: 'wizard.editor.cancel' }),
        node('button', { id: 'btnWizardEditorSave', type: 'button', class: 'btn-primary', i18n: 'wizard.editor.save' })])]);
    modal.replaceChildren(content);
  }

  class WizardEditor {
    constructor() {
      this.modal = null;
      this.editingWizard = null;
      this.steps = [];
      this.blockRules = [];
      this.fallbackBlocks = [];
      this.selectedIcon = DEFAULT_ICON;
      // What the editor held when it was opened: closing asks first only when it differs.
      this.openedState = null;
      this.closing = null;
      this.lastStepTime = 0;
      this.stepSerial = 0;
    }

    init() {
      this.modal = document.getElementById('wizardEditorModal');
      if (!this.modal) {
        console.warn('Wizard editor modal not found');
        return;
      }
      if (!this.modal.querySelector('.wizard-editor-modal')) buildDialog(this.modal);
      pageHelpers.wireDialog(this.modal, {
        btnCloseWizardEditor: () => this.hideEditor(),
        btnWizardEditorCancel: () => this.hideEditor(),
        btnWizardEditorSave: () => this.saveWizard(),
        btnAddWizardStep: () => this.addStep(),
        btnAddBlockRule: () => this.addBlockRule(),
        btnAddFallbackBlock: () => this.addFallbackBlock(),
      }, () => this.hideEditor(), { wholeClick: true });
      document.getElementById('wizardEditorIconPicker')?.addEventListener('click', (event) => {
        const choice = /** @type {HTMLElement} */ (/** @type {Element} */ (event.target).closest('.wizard-icon-option'));
        if (choice) this.selectIcon(choice.dataset.icon);
      });
      // Drawn rows name categories and types in the current language.
      window.addEventListener('localechange', () => {
        if (this.isOpen()) this.renderAll();
      });
    }

    isOpen() {
      return Boolean(this.modal && this.modal.classList.contains('modal-visible'));
    }

    nameInput() {
      return document.getElementById('wizardEditorName');
    }

    descriptionInput() {
      return document.getElementById('wizardEditorDescription');
    }

    showEditor(wizard) {
      if (!this.modal) return;
      if (isRecord(wizard)) {
        this.editingWizard = wizard;
        this.populateFromWizard(wizard);
      } else {
        this.editingWizard = null;
        this.resetEditor();
      }
      this.openedState = this.currentState();
      this.modal.classList.add('modal-visible');
      this.nameInput()?.focus();
    }

    currentState() {
      return JSON.stringify([this.nameInput()?.value, this.descriptionInput()?.value, this.selectedIcon,
        this.steps, this.blockRules, this.fallbackBlocks]);
    }

    hasUnsavedChanges() {
      return this.openedState !== null && this.currentState() !== this.openedState;
    }

    // Closes the editor and returns to the wizard list; with unsaved edits only once the user agrees
    // to drop them. Resolves whether it closed.
    hideEditor() {
      if (!this.isOpen()) return Promise.resolve(true);
      if (!this.hasUnsavedChanges()) {
        this.close();
        return Promise.resolve(true);
      }
      // Escape or a second click while the question is open asks nothing more.
      if (!this.closing) {
        this.closing = this.askToDiscard()
          .then((discard) => {
            if (discard && this.isOpen()) this.close();
            return discard;
          })
          .finally(() => { this.closing = null; });
      }
      return this.closing;
    }

    async askToDiscard() {
      try {
        return (await window.confirm(et('wizard.editor.discardConfirm', 'Discard the unsaved changes to this wizard?'))) === true;
      } catch (error) {
        console.error('Failed to ask about unsaved wizard changes:', error);
        return false;
      }
    }

    close() {
      this.modal.classList.remove('modal-visible');
      this.openedState = null;
      const manager = window.wizardManager;
      if (manager && typeof manager.showModal === 'function') manager.showModal(); // optional
    }

    populateFromWizard(wizard) {
      this.nameInput().value = textOf(wizard.name);
      this.descriptionInput().value = textOf(wizard.description);
      this.selectIcon(textOf(wizard.icon) || DEFAULT_ICON);
      this.steps = records(deepCopy(wizard.steps)).map((step) => ({ ...step, options: records(step.options) }));
      this.blockRules = records(deepCopy(wizard.block_rules))
        .map((rule) => ({ ...rule, conditions: conditionsOf(rule.conditions), blocks: records(rule.blocks) }));
      this.fallbackBlocks = records(deepCopy(wizard.fallback_blocks));
      this.renderAll();
    }

    resetEditor() {
      this.nameInput().value = '';
      this.descriptionInput().value = '';
      this.selectIcon(DEFAULT_ICON);
      this.steps = [];
      this.blockRules = [];
      this.fallbackBlocks = [];
      this.renderAll();
    }

    renderAll() {
      this.renderSteps();
      this.renderBlockRules();
      this.renderFallbackBlocks();
    }

    selectIcon(icon) {
      this.selectedIcon = icon;
      choiceCards.mark(this.modal.querySelectorAll('.wizard-icon-option'), (choice) => choice.dataset.icon === icon);
    }

    // --- Steps ----------------------------------------------------------------------------------

    // "step_" and the time; steps added within one millisecond get a serial behind it, and an id
    // some step already has is never given again.
    newStepId() {
      const now = Date.now();
      this.stepSerial = now === this.lastStepTime ? this.stepSerial + 1 : 0;
      this.lastStepTime = now;
      const taken = new Set(this.steps.map((step) => step.id));
      let id = this.stepSerial === 0 ? `step_${now}` : `step_${now}_${this.stepSerial}`;
      while (taken.has(id)) {
        this.stepSerial += 1;
        id = `step_${now}_${this.stepSerial}`;
      }
      return id;
    }

    addStep() {
      this.steps.push({ id: this.newStepId(), title: '', description: '', input_type: 'radio',
        options: [{ value: '', label: '' }], required: true });
      this.renderSteps();
    }

    removeStep(index) {
      const [removed] = this.steps.splice(index, 1);
      this.renderSteps();
      if (removed) this.dropStaleConditions(removed.id);
    }

    addOption(stepIndex) {
      this.steps[stepIndex]?.options.push({ value: '', label: '' });
      this.renderSteps();
    }

    removeOption(stepIndex, optionIndex) {
      const step = this.steps[stepIndex];
      if (!step) return;
      step.options.splice(optionIndex, 1);
      this.renderSteps();
      this.dropStaleConditions(step.id);
    }

    // A condition on a step that is gone, or on a value no option of it has any longer, would keep
    // its rule from ever matching: such conditions go, and the rules are drawn with the steps as
    // they are now. A rule left without conditions says so, as it now matches every answer.
    dropStaleConditions(stepId) {
      const steps = this.steps.filter((step) => step.id === stepId);
      const values = new Set(steps.flatMap((step) => step.options.map((option) => option.value)));
      for (const rule of this.blockRules) {
        if (!(stepId in rule.conditions)) continue;
        if (steps.length === 0 || !values.has(rule.conditions[stepId])) delete rule.conditions[stepId];
      }
      this.renderBlockRules();
    }

    // The rules whose condition on the step names this option alone: they follow the option's value
    // while it is typed. One that shares its value with another option leaves them with that one.
    rulesFollowing(step, option) {
      if (step.options.some((other) => other !== option && other.value === option.value)) return [];
      return this.blockRules.filter((rule) => step.id in rule.conditions && rule.conditions[step.id] === option.value);
    }

    // Renaming an option carries the rules' conditions with it, keystroke by keystroke, so a rule
    // never loses its condition (and turns into one that matches every answer) on the way. Which
    // rules follow is fixed when the typing starts, so passing through an empty value or another
    // option's value changes no other rule.
    optionValueInput(step, option) {
      let followers = null;
      const field = input({ class: 'wizard-editor-option-value', i18nPlaceholder: 'wizard.editor.optionValue' }, textOf(option.value), (text) => {
        if (followers === null) followers = this.rulesFollowing(step, option);
        option.value = text;
        for (const rule of followers) rule.conditions[step.id] = text;
        // The condition choices list the options' values as they are now.
        this.renderBlockRules();
      });
      field.addEventListener('blur', () => { followers = null; });
      return field;
    }

    renderSteps() {
      const list = document.getElementById('wizardEditorSteps');
      if (!list) return;
      list.replaceChildren(...this.steps.map((step, index) => {
        const options = step.options.map((option, optionIndex) => node('div', { class: 'wizard-editor-option' }, [
          this.optionValueInput(step, option),
          input({ class: 'wizard-editor-option-label', i18nPlaceholder: 'wizard.editor.optionLabel' }, textOf(option.label),
            (text) => { option.label = text; }),
          button({ class: 'btn-delete btn-small', i18n: 'wizard.editor.deleteOption' }, () => this.removeOption(index, optionIndex)),
        ]));
        return node('div', { class: 'wizard-editor-step' }, [
          node('div', { class: 'wizard-editor-step-header' }, [
            node('span', { class: 'wizard-editor-step-label' }, [node('span', { i18n: 'wizard.step' }), ' ',
              node('span', { class: 'wizard-editor-step-number', text: String(index + 1) })]),
            button({ class: 'btn-delete btn-small', i18n: 'wizard.editor.deleteStep' }, () => this.removeStep(index))]),
          input({ class: 'wizard-editor-step-title', i18nPlaceholder: 'wizard.editor.stepTitle' }, textOf(step.title),
            (text) => { step.title = text; }),
          input({ class: 'wizard-editor-step-description', i18nPlaceholder: 'wizard.editor.stepDescription' },
            textOf(step.description), (text) => { step.description = text; }),
          node('div', { class: 'wizard-editor-options' }, [
            node('div', { class: 'wizard-editor-options-header' }, [node('span', { i18n: 'wizard.editor.options' }),
              button({ class: 'btn-small btn-secondary', i18n: 'wizard.editor.addOption' }, () => this.addOption(index))]),
            ...options]),
        ]);
      }));
    }

    // --- Block rules ----------------------------------------------------------------------------

    addBlockRule() {
      this.blockRules.push({ conditions: Object.create(null), blocks: [newBlock()] });
      this.renderBlockRules();
    }

    removeBlockRule(index) {
      this.blockRules.splice(index, 1);
      this.renderBlockRules();
    }

    addBlockToRule(ruleIndex) {
      this.blockRules[ruleIndex]?.blocks.push(newBlock());
      this.renderBlockRules();
    }

    removeBlockFromRule(ruleIndex, blockIndex) {
      this.blockRules[ruleIndex]?.blocks.splice(blockIndex, 1);
      this.renderBlockRules();
    }

    conditionRow(rule, step, index, onChange) {
      const title = textOf(step.title);
      const label = title ? node('span', { class: 'wizard-editor-condition-step', text: title })
        : node('span', { class: 'wizard-editor-condition-step' }, [node('span', { i18n: 'wizard.step' }), ' ' + (index + 1)]);
      const select = node('select', { class: 'wizard-editor-condition-select' }, [node('option', { value: '', text: '--' }),
        ...step.options.map((option) => node('option', { value: textOf(option.value), text: textOf(option.label) || textOf(option.value) }))]);
      const chosen = rule.conditions[step.id];
      const match = [...select.options].findIndex((entry, i) => i > 0 && entry.value === chosen);
      select.selectedIndex = match > 0 ? match : 0;
      select.addEventListener('change', () => {
        if (select.selectedIndex <= 0) delete rule.conditions[step.id];
        else rule.conditions[step.id] = select.value;
        onChange();
      });
      return node('div', { class: 'wizard-editor-condition' }, [label, select]);
    }

    renderBlockRules() {
      const list = document.getElementById('wizardEditorBlockRules');
      if (!list) return;
      list.replaceChildren(...this.blockRules.map((rule, index) => {
        // The first rule whose conditions all hold picks the chain: one without conditions takes
        // every answer from the rules after it and from the default chain, and says so.
        const matchesAll = node('div', { class: 'wizard-editor-rule-matches-all', i18n: 'wizard.editor.matchesEveryAnswer' });
        const showMatchesAll = () => { matchesAll.hidden = Object.keys(rule.conditions).length > 0; };
        showMatchesAll();
        return node('div', { class: 'wizard-editor-rule' }, [
          node('div', { class: 'wizard-editor-rule-header' }, [
            node('span', {}, [node('span', { i18n: 'wizard.editor.rule' }), ' ' + (index + 1)]),
            button({ class: 'btn-delete btn-small', i18n: 'wizard.editor.deleteRule' }, () => this.removeBlockRule(index))]),
          node('div', { class: 'wizard-editor-conditions' }, [
            node('div', { class: 'wizard-editor-subheading', i18n: 'wizard.editor.conditions' }),
            matchesAll,
            ...this.steps.map((step, stepIndex) => this.conditionRow(rule, step, stepIndex, showMatchesAll))]),
          node('div', { class: 'wizard-editor-blocks' }, [
            node('div', { class: 'wizard-editor-subheading' }, [node('span', { i18n: 'wizard.editor.blocks' }),
              button({ class: 'btn-small btn-primary wizard-editor-add-block', text: '+', i18nTitle: 'wizard.editor.addBlock' },
                () => this.addBlockToRule(index))]),
            ...rule.blocks.map((block, blockIndex) => this.blockRow(block, () => this.removeBlockFromRule(index, blockIndex), false))]),
        ]);
      }));
    }

    // --- The default chain ----------------------------------------------------------------------

    addFallbackBlock() {
      this.fallbackBlocks.push(newBlock());
      this.renderFallbackBlocks();
    }

    removeFallbackBlock(index) {
      this.fallbackBlocks.splice(index, 1);
      this.renderFallbackBlocks();
    }

    renderFallbackBlocks() {
      const list = document.getElementById('wizardEditorFallbackBlocks');
      if (!list) return;
      list.replaceChildren(...this.fallbackBlocks.map((block, index) => this.blockRow(block, () => this.removeFallbackBlock(index), true)));
    }

    // One block: category, type (only when the category has several), default text (only for types
    // with a text field) and a delete button.
    blockRow(block, onRemove, atBottom) {
      const categories = getCategories();
      const withDefault = new Set(getBlockTypes().filter((item) => item.hasDefault).map((item) => item.value));
      const categorySelect = node('select', { class: 'wizard-editor-block-category' },
        categories.map((category) => node('option', { value: category.id, text: category.label })));
      const typeSelect = node('select', { class: 'wizard-editor-block-type' });
      const defaultInput = input({ class: 'wizard-editor-block-default', i18nPlaceholder: 'wizard.editor.defaultValue' },
        textOf(block.default_value), (text) => { block.default_value = text === '' ? null : text; });
      const fillTypes = (category) => {
        typeSelect.replaceChildren(...category.items.map((item) => node('option', { value: item.value, text: item.label })));
        typeSelect.hidden = category.items.length <= 1;
      };
      const showDefault = (shown) => {
        defaultInput.hidden = !shown;
        if (!shown) defaultInput.value = '';
      };

      const own = categories.find((category) => category.id === findCategoryForValue(block.block_type));
      // A category the current language does not offer shows the first one; the block keeps its type
      // until the user picks another.
      if (own) categorySelect.value = own.id;
      fillTypes(own || categories[0]);
      if (own) typeSelect.value = block.block_type;
      defaultInput.hidden = !withDefault.has(block.block_type);

      categorySelect.addEventListener('change', () => {
        const category = categories.find((entry) => entry.id === categorySelect.value);
        if (!category) return;
        block.block_type = category.items[0].value;
        block.default_value = null;
        fillTypes(category);
        defaultInput.value = '';
        showDefault(category.items[0].hasDefault);
      });
      typeSelect.addEventListener('change', () => {
        block.block_type = typeSelect.value;
        const shown = withDefault.has(typeSelect.value);
        showDefault(shown);
        if (!shown) block.default_value = null;
      });
      if (atBottom) {
        const toBottom = () => {
          const body = this.modal.querySelector('.wizard-editor-body');
          if (body) body.scrollTop = body.scrollHeight;
        };
        categorySelect.addEventListener('focus', toBottom);
        typeSelect.addEventListener('focus', toBottom);
      }
      return node('div', { class: 'wizard-editor-block' }, [categorySelect, typeSelect, defaultInput,
        button({ class: 'btn-delete btn-small', text: '✕', i18nTitle: 'wizard.editor.deleteBlock' }, onRemove)]);
    }

    // --- Saving ---------------------------------------------------------------------------------

    buildRecord(name, description) {
      const blockOf = (block) => ({
        block_type: block.block_type,
        default_value: typeof block.default_value === 'string' && block.default_value !== '' ? block.default_value : null,
        value_from_step: block.value_from_step || null,
      });
      return {
        name,
        description,
        icon: this.selectedIcon,
        steps: this.steps.map((step) => ({
          id: step.id,
          title: step.title ?? '',
          description: step.description ?? '',
          input_type: step.input_type || 'radio',
          options: step.options.filter((option) => textOf(option.value) !== '' || textOf(option.label) !== '')
            .map((option) => ({ ...option })),
          required: step.required !== false,
        })),
        block_rules: this.blockRules.map((rule) => ({
          conditions: conditionsOf(rule.conditions),
          blocks: rule.blocks.map(blockOf),
        })),
        fallback_blocks: this.fallbackBlocks.map(blockOf),
      };
    }

    // Whether the wizard was stored; on a refusal the editor stays open with everything kept.
    saveWizard() {
      const name = this.nameInput().value.trim();
      const description = this.descriptionInput().value.trim();
      if (!name) {
        notify(et('wizard.editor.nameRequired', 'Please enter a wizard name'));
        this.nameInput().focus();
        return false;
      }
      if (this.steps.length === 0) {
        notify(et('wizard.editor.stepRequired', 'At least one step is required'));
        return false;
      }
      const manager = window.wizardManager;
      if (!manager || typeof manager.addCustomWizard !== 'function') { // optional
        console.error('Failed to save the wizard: the wizard store is not available');
        return false;
      }
      const record = this.buildRecord(name, description);
      const editing = this.editingWizard;
      const id = editing && editing.isCustom === true && typeof editing.id === 'string' && editing.id !== '' && editing.id !== SAMPLE_ID ? editing.id : null;
      const stored = id ? manager.updateCustomWizard(id, record) : manager.addCustomWizard(record);
      if (stored !== true) return false;
      this.close();
      return true;
    }
  }

  const editor = new WizardEditor();

  window.wizardEditor = {
    init: () => editor.init(),
    showEditor: (wizard) => editor.showEditor(wizard),
    hideEditor: () => editor.hideEditor(),
    hasUnsavedChanges: () => editor.hasUnsavedChanges(),
    BLOCK_CATEGORIES,
    getCategories,
    getBlockTypes,
    findCategoryForValue,
    // The instance itself, for callers that need more than the operations above.
    instance: editor,
  };
})();
