// The category editor: lists the template categories and adds, renames and deletes the user's own.
// Every change refreshes the toolbox so that the My Templates flyout follows at its next opening.

(() => {
  const cet = pageHelpers.text;

  class CategoryEditor {
    constructor() {
      this.modal = null;
    }

    init() {
      this.modal = document.getElementById('categoryEditorModal');
      if (!this.modal) {
        console.warn('Category editor modal not found');
        return;
      }
      pageHelpers.wireDialog(this.modal, {
        btnCloseCategoryEditor: () => this.hideModal(),
        btnCloseCategoryEditorFooter: () => this.hideModal(),
        btnAddCategory: () => this.addCategory(),
      }, () => this.hideModal());
      const field = document.getElementById('newCategoryName');
      if (field) {
        field.addEventListener('keydown', (event) => {
          if (event.key === 'Enter' && !event.isComposing) {
            event.preventDefault();
            this.addCategory();
          }
        });
      }
      console.log('Category Editor initialized');
    }

    showModal() {
      if (!this.modal) return;
      this.renderCategoryList();
      const field = document.getElementById('newCategoryName');
      if (field) field.value = '';
      this.modal.classList.add('modal-visible');
      if (field) field.focus();
    }

    hideModal() {
      if (this.modal) this.modal.classList.remove('modal-visible');
    }

    // A name typed into the open dialog that Add would keep as a category.
    hasUnsavedChanges() {
      return dialogFocus.holdsTypedText('categoryEditorModal', 'newCategoryName');
    }

    renderCategoryList() {
      const list = document.getElementById('categoryList');
      if (!list) return;
      list.replaceChildren();
      for (const category of categoryManager.getCategories()) {
        list.appendChild(this.categoryRow(category));
      }
    }

    categoryRow(category) {
      const row = document.createElement('div');
      row.className = 'category-item';
      row.dataset.categoryId = category.id;
      const dot = document.createElement('span');
      dot.className = 'category-item-color';
      dot.style.backgroundColor = `hsl(${templateHue(category.color)}, 65%, 50%)`;
      const name = document.createElement('span');
      name.className = 'category-item-name';
      name.textContent = categoryManager.getCategoryDisplayName(category);
      const actions = document.createElement('span');
      actions.className = 'category-item-actions';
      if (category.id === 'default') {
        const badge = document.createElement('span');
        badge.className = 'category-item-badge';
        badge.textContent = cet('category.system', 'System');
        actions.appendChild(badge);
      } else {
        actions.append(
          this.rowButton('category-btn-edit', '✏️', cet('category.edit', 'Edit'), () => this.editCategory(category.id)),
          this.rowButton('category-btn-delete', '🗑️', cet('category.delete', 'Delete'), () => this.deleteCategory(category.id)),
        );
      }
      row.append(dot, name, actions);
      return row;
    }

    rowButton(kind, symbol, tooltip, action) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = `category-btn ${kind}`;
      button.textContent = symbol;
      button.title = tooltip;
      // Its face is a symbol alone: the tooltip's text is also what a screen reader says.
      button.setAttribute('aria-label', tooltip);
      button.addEventListener('click', action);
      return button;
    }

    // The store operations below may meet a full or refused local storage: that is logged and the
    // list keeps showing what is really stored.
    runStoreChange(what, change) {
      try {
        return change();
      } catch (error) {
        console.error(`Failed to ${what} category:`, error);
        return null;
      }
    }

    addCategory() {
      const field = document.getElementById('newCategoryName');
      if (!field) return;
      const name = field.value.trim();
      if (!name) {
        field.focus();
        return;
      }
      if (!this.runStoreChange('add', () => categoryManager.createCategory(name, 330))) return;
      field.value = '';
      this.renderCategoryList();
      templateManager.refreshToolbox();
    }

    editCategory(id) {
      const category = categoryManager.getCategoryById(id);
      if (!category) return;
      const stored = typeof category.name === 'string' ? category.name : '';
      const current = stored.startsWith('category.') ? categoryManager.getCategoryDisplayName(category) : stored;
      const answer = window.prompt(cet('category.enterName', 'Enter category name:'), current);
      if (answer === null || answer === undefined) return;
      const name = String(answer).trim();
      if (!name || name === current) return;
      if (this.runStoreChange('rename', () => categoryManager.updateCategory(id, { name }))) {
        this.renderCategoryList();
        templateManager.refreshToolbox();
      }
    }

    async deleteCategory(id) {
      const category = categoryManager.getCategoryById(id);
      if (!category) return;
      let ok = false;
      try {
        ok = await confirm(cet('category.deleteConfirm', 'Delete this category?') + '\n' +
          categoryManager.getCategoryDisplayName(category));
      } catch (error) {
        console.error('Cannot ask before deleting the category:', error);
        return;
      }
      if (!ok) return;
      if (this.runStoreChange('delete', () => categoryManager.deleteCategory(id))) {
        this.renderCategoryList();
        templateManager.refreshToolbox();
      }
    }
  }

  const categoryEditorInstance = new CategoryEditor();
  window.CategoryEditor = CategoryEditor;
  window.categoryEditor = {
    init: () => categoryEditorInstance.init(),
    showModal: () => categoryEditorInstance.showModal(),
    hideModal: () => categoryEditorInstance.hideModal(),
    hasUnsavedChanges: () => categoryEditorInstance.hasUnsavedChanges(),
  };
})();
