// The template editor: changes one stored template's name, description, category, icon and colour,
// with a live preview, and can make a new category on the spot. Opened by the window event
// `showTemplateEditor`; every text that comes from a template goes in as text.

(() => {
  const tet = pageHelpers.text;

  class TemplateEditor {
    constructor() {
      this.modal = null;
      this.currentTemplate = null;
      this.selectedIcon = 'custom';
      this.selectedColor = 330;
      // What the dialog showed when it opened, to tell the user's edits from it.
      this.openedState = null;
    }

    init() {
      this.modal = document.getElementById('templateEditorModal');
      if (!this.modal) {
        console.warn('Template editor modal not found');
        return;
      }
      pageHelpers.wireDialog(this.modal, {
        btnCloseTemplateEditor: () => this.hideModal(),
        btnCancelTemplateEdit: () => this.hideModal(),
        btnSaveTemplateEdit: () => this.saveTemplate(),
        btnNewCategory: () => this.createNewCategory(),
      }, () => this.hideModal());
      const name = document.getElementById('templateName');
      if (name) name.addEventListener('input', () => this.updatePreview());
      this.renderChoices();
      window.addEventListener('showTemplateEditor', (event) => {
        if (event.detail && event.detail.template) this.showModal(event.detail.template);
      });
      console.log('Template Editor initialized');
    }

    renderChoices() {
      choiceCards.fill(document.getElementById('templateIconSelector'), 'icon-option', TEMPLATE_ICONS,
        (card, key, emoji) => {
          card.dataset.icon = key;
          card.textContent = emoji;
          window.i18n.setTranslatedLabel(card, `label.icon.${key}`);
        }, (key) => this.selectIcon(key));
      choiceCards.fill(document.getElementById('templateColorSelector'), 'color-option', TEMPLATE_COLORS,
        (card, colorName, hue) => {
          card.dataset.color = String(hue);
          card.dataset.colorName = colorName;
          window.i18n.setTranslatedLabel(card, `label.color.${colorName}`);
          card.style.backgroundColor = `hsl(${hue}, 65%, 50%)`;
        }, (colorName, hue) => this.selectColor(hue));
    }

    showModal(template) {
      if (!template || !this.modal) return;
      this.currentTemplate = template;
      this.field('templateName').value = typeof template.name === 'string' ? template.name : '';
      this.field('templateDescription').value = typeof template.description === 'string' ? template.description : '';
      this.selectedIcon = typeof template.icon === 'string' && template.icon !== '' ? template.icon : 'custom';
      this.selectedColor = template.color === undefined || template.color === null ? 330 : Number.parseInt(template.color, 10);
      if (!Number.isFinite(this.selectedColor)) this.selectedColor = 330;
      this.markChoices();
      this.renderCategorySelector();
      this.updatePreview();
      this.modal.classList.add('modal-visible');
      this.openedState = this.currentState();
      this.field('templateName').focus();
    }

    hideModal() {
      if (this.modal) this.modal.classList.remove('modal-visible');
      this.currentTemplate = null;
      this.openedState = null;
    }

    currentState() {
      const select = document.getElementById('templateCategory');
      return JSON.stringify([this.field('templateName').value, this.field('templateDescription').value,
        this.selectedIcon, this.selectedColor, select ? select.value : null]);
    }

    // Edits that Save would keep and closing the dialog drops.
    hasUnsavedChanges() {
      return this.currentTemplate !== null && this.openedState !== null && this.currentState() !== this.openedState;
    }

    // The element of `id`, or a stand-in so that a page without one of the fields still works.
    field(id) {
      return document.getElementById(id) || { value: '', textContent: '', style: {}, focus() {} };
    }

    markChoices() {
      choiceCards.mark(document.querySelectorAll('#templateIconSelector .icon-option'),
        (option) => option.dataset.icon === this.selectedIcon);
      choiceCards.mark(document.querySelectorAll('#templateColorSelector .color-option'),
        (option) => Number.parseInt(option.dataset.color, 10) === this.selectedColor);
    }

    selectIcon(icon) {
      this.selectedIcon = icon;
      this.markChoices();
      this.updatePreview();
    }

    selectColor(hue) {
      this.selectedColor = Number.parseInt(hue, 10);
      this.markChoices();
      this.updatePreview();
    }

    renderCategorySelector(selectId) {
      const select = document.getElementById('templateCategory');
      if (!select) return;
      select.replaceChildren();
      for (const category of categoryManager.getSortedCategories()) {
        const option = document.createElement('option');
        option.value = category.id;
        option.textContent = categoryManager.getCategoryDisplayName(category);
        select.appendChild(option);
      }
      // A category this page does not know (a file from another page) is shown as the default one,
      // the category the template is listed under.
      let wanted = selectId;
      if (wanted === undefined) {
        const category = this.currentTemplate && this.currentTemplate.category;
        wanted = typeof category === 'string' && category !== '' && categoryManager.isKnownCategory(category) ? category : 'default';
      }
      select.value = wanted;
    }

    updatePreview() {
      const icon = templateIconEmoji(this.selectedIcon);
      this.field('templatePreviewIcon').textContent = icon;
      const name = this.field('templateName').value;
      this.field('templatePreviewName').textContent = name || tet('template.editor.name', 'Template Name');
      const template = this.currentTemplate;
      if (template) {
        const count = Number.isFinite(template.blockCount) ? template.blockCount : 0;
        this.field('templatePreviewBlocks').textContent = `(${count} ${tet('blocks.counter.label', 'blocks')})`;
        this.field('templatePreviewText').textContent = typeof template.previewText === 'string' ? template.previewText : '';
      }
      const box = document.querySelector('#templateEditorModal .template-preview-box');
      if (box) box.style.borderLeftColor = `hsl(${this.selectedColor}, 65%, 50%)`;
    }

    saveTemplate() {
      const template = this.currentTemplate;
      if (!template) return;
      const nameField = this.field('templateName');
      const name = nameField.value.trim();
      if (!name) {
        alert(tet('template.editor.nameRequired', 'Please enter a template name.'));
        nameField.focus();
        return;
      }
      const select = document.getElementById('templateCategory');
      const category = select && select.selectedIndex >= 0 && select.value ? select.value : 'default';
      const updates = {
        name,
        description: this.field('templateDescription').value.trim(),
        icon: this.selectedIcon,
        color: this.selectedColor,
        category,
      };
      let updated = null;
      try {
        updated = templateManager.updateTemplate(template.id, updates);
      } catch (error) {
        console.error('Failed to save template:', error);
      }
      if (updated) {
        console.log('Template updated:', updated);
        this.hideModal();
      } else {
        alert(tet('template.editor.saveFailed', 'Failed to save template.'));
      }
    }

    createNewCategory() {
      const answer = window.prompt(tet('category.enterName', 'Enter category name:'));
      if (answer === null || answer === undefined) return;
      const name = String(answer).trim();
      if (!name) return;
      let category;
      try {
        category = categoryManager.createCategory(name, this.selectedColor);
      } catch (error) {
        console.error('Failed to create category:', error);
        return;
      }
      this.renderCategorySelector(category.id);
    }
  }

  const templateEditorInstance = new TemplateEditor();
  window.TemplateEditor = TemplateEditor;
  window.templateEditor = {
    init: () => templateEditorInstance.init(),
    showModal: (template) => templateEditorInstance.showModal(template),
    hideModal: () => templateEditorInstance.hideModal(),
    hasUnsavedChanges: () => templateEditorInstance.hasUnsavedChanges(),
  };
  // The editor's state, for a look from outside at the icon and colour it has chosen.
  window.templateEditorInstance = templateEditorInstance;
})();
