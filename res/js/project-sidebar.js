// The project sidebar: favourites and recent projects from the project index, search and tag
// filters, one-click opening, the tag editor and the folder scan; collapsible, the state kept in
// local storage. Runs on the page's script thread.

(() => {
  const SIDEBAR_OPEN_KEY = 'moskel-sidebar-open';

  // A long result list is drawn in parts so that typing stays smooth: the first items (more than the
  // tallest sidebar shows) at once, the rest a part per animation frame.
  const LIST_FIRST_ITEMS = 40;
  const LIST_ITEMS_PER_FRAME = 100;

  const sidebarT = pageHelpers.text;

  function sidebarElement(tag, className, text) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  function readSidebarOpen() {
    try {
      return window.pageStore.open(SIDEBAR_OPEN_KEY).load().value !== 'false';
    } catch (error) {
      return true;
    }
  }

  class ProjectSidebar {
    constructor() {
      this.isOpen = readSidebarOpen();
      this.searchQuery = '';
      this.selectedTags = [];
      this.editingProject = null;
      this.sidebar = null;
      this.searchInput = null;
      this.tagContainer = null;
      this.projectList = null;
      this.favoritesList = null;
      // Counts the redraws of the project list; a part still to be drawn belongs to one redraw and
      // is dropped once a later redraw has started.
      this.listRedraws = 0;
    }

    init() {
      this.sidebar = document.getElementById('projectSidebar');
      if (!this.sidebar) {
        console.log('Project sidebar element not found');
        return;
      }
      this.searchInput = document.getElementById('projectSearch');
      this.tagContainer = document.getElementById('tagFilterContainer');
      this.projectList = document.getElementById('recentProjectsList');
      this.favoritesList = document.getElementById('favoriteProjectsList');
      if (!this.isOpen) {
        this.sidebar.classList.add('collapsed');
        const button = document.getElementById('btnToggleSidebar');
        if (button) button.textContent = '▶';
      }
      this.bindEvents();
      this.render();
    }

    bindEvents() {
      const on = (id, type, handler) => {
        const element = document.getElementById(id);
        if (element) element.addEventListener(type, handler);
      };
      on('projectSearch', 'input', (event) => this.onSearch(event.target.value));
      on('btnToggleSidebar', 'click', () => this.toggle());
      on('btnScanFolder', 'click', () => this.scanFolder());
      on('btnCloseTagEditor', 'click', () => this.hideTagEditor());
      on('btnAddTag', 'click', () => this.addNewTag());
      on('newTagInput', 'keydown', (event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          this.addNewTag();
        }
      });
      on('btnSaveTagsEdit', 'click', () => this.saveTagEdits());
      window.addEventListener('localechange', () => this.render());
    }

    toggle() {
      this.isOpen = !this.isOpen;
      try {
        window.pageStore.open(SIDEBAR_OPEN_KEY).save(this.isOpen ? 'true' : 'false');
      } catch (error) {
        console.error('Failed to store the sidebar state:', error);
      }
      if (this.sidebar) this.sidebar.classList.toggle('collapsed', !this.isOpen);
      const button = document.getElementById('btnToggleSidebar');
      if (button) button.textContent = this.isOpen ? '◀' : '▶';
      this.resizeWorkspaceAfterTransition();
    }

    // The editor measures its container once the width transition has ended; a sidebar with no
    // transition (reduced motion, a hidden page) ends at once, hence the timer as well.
    resizeWorkspaceAfterTransition() {
      if (typeof Blockly === 'undefined' || typeof workspace === 'undefined' || !workspace) return;
      setTimeout(() => {
        if (typeof workspace !== 'undefined' && workspace) Blockly.svgResize(workspace);
      }, 300);
    }

    onSearch(query) {
      this.searchQuery = typeof query === 'string' ? query : '';
      this.renderProjectList();
    }

    onTagFilter(tag) {
      const at = this.selectedTags.indexOf(tag);
      if (at < 0) this.selectedTags.push(tag);
      else this.selectedTags.splice(at, 1);
      this.renderTags();
      this.renderProjectList();
    }

    clearTagFilters() {
      this.selectedTags = [];
      this.renderTags();
      this.renderProjectList();
    }

    render() {
      this.renderFavorites();
      this.renderTags();
      this.renderProjectList();
    }

    renderFavorites() {
      const section = document.getElementById('favoritesSidebarSection');
      const index = window.projectIndex;
      const favorites = this.favoritesList && index ? index.getFavoriteProjects() : [];
      if (favorites.length === 0) {
        if (section) section.style.display = 'none';
        if (this.favoritesList) this.favoritesList.replaceChildren();
        return;
      }
      if (section) section.style.display = '';
      this.favoritesList.replaceChildren(...favorites.map((entry) => this.projectItem(entry, true, true)));
    }

    renderTags() {
      const container = this.tagContainer;
      const index = window.projectIndex;
      if (!container || !index) return;
      const tags = index.getAllTags();
      if (tags.length === 0) {
        container.replaceChildren();
        return;
      }
      const header = sidebarElement('div', 'tag-filter-header');
      header.append(sidebarElement('span', 'tag-filter-title', sidebarT('sidebar.tags', 'Tags')));
      if (this.selectedTags.length > 0) {
        const clear = sidebarElement('button', 'tag-clear-btn', sidebarT('sidebar.clearFilters', 'Clear'));
        clear.type = 'button';
        clear.addEventListener('click', () => this.clearTagFilters());
        header.append(clear);
      }
      const chips = sidebarElement('div', 'tag-chips');
      for (const tag of tags) {
        const chip = sidebarElement('button', 'tag-chip', tag);
        chip.type = 'button';
        if (this.selectedTags.includes(tag)) chip.classList.add('active');
        chip.addEventListener('click', () => this.onTagFilter(tag));
        chips.append(chip);
      }
      container.replaceChildren(header, chips);
    }

    renderProjectList() {
      const list = this.projectList;
      const index = window.projectIndex;
      if (!list || !index) return;
      const redraw = ++this.listRedraws;
      const searching = this.searchQuery !== '' || this.selectedTags.length > 0;
      const entries = searching ? index.search(this.searchQuery, this.selectedTags) : index.getRecentProjects(10);
      if (entries.length === 0) {
        const text = searching
          ? sidebarT('sidebar.noResults', 'No matching projects')
          : sidebarT('sidebar.noProjects', 'No recent projects');
        list.replaceChildren(sidebarElement('li', 'sidebar-empty', text));
        return;
      }
      const items = (from, to) => entries.slice(from, to).map((entry) => this.projectItem(entry, index.isFavorite(entry.path), false));
      list.replaceChildren(...items(0, LIST_FIRST_ITEMS));
      let drawn = LIST_FIRST_ITEMS;
      const drawMore = () => {
        if (redraw !== this.listRedraws || drawn >= entries.length) return;
        list.append(...items(drawn, drawn + LIST_ITEMS_PER_FRAME));
        drawn += LIST_ITEMS_PER_FRAME;
        requestAnimationFrame(drawMore);
      };
      if (drawn < entries.length) requestAnimationFrame(drawMore);
    }

    // One listed project. Its texts go in as text and its handlers hold the entry's own path, so
    // any character in a name, tag or path stays what it is.
    projectItem(entry, favorite, inFavorites) {
      const path = entry.path;
      const item = sidebarElement('li', inFavorites ? 'project-item project-item-favorite' : 'project-item');
      item.title = path;
      item.addEventListener('click', () => this.openProject(path));

      const header = sidebarElement('div', 'project-item-header');
      header.append(sidebarElement('span', 'project-item-name', typeof entry.name === 'string' ? entry.name : ''));
      const actions = sidebarElement('div', 'project-item-actions');
      const starred = inFavorites || favorite;
      const fav = sidebarElement('button', 'project-item-fav-btn' + (starred ? ' favorite-active' : ''), starred ? '★' : '☆');
      fav.type = 'button';
      fav.title = starred
        ? sidebarT('favorites.remove', 'Remove from favorites')
        : sidebarT('favorites.add', 'Add to favorites');
      fav.addEventListener('click', (event) => {
        event.stopPropagation();
        this.toggleFavorite(path);
      });
      const tagsButton = sidebarElement('button', 'project-item-tags-btn', '📌');
      tagsButton.type = 'button';
      tagsButton.title = sidebarT('tags.edit', 'Edit Tags');
      tagsButton.addEventListener('click', (event) => {
        event.stopPropagation();
        this.showTagEditor(path);
      });
      actions.append(fav, tagsButton);
      header.append(actions);
      item.append(header);

      if (typeof entry.description === 'string' && entry.description !== '') {
        item.append(sidebarElement('div', 'project-item-desc', entry.description));
      }
      const tags = Array.isArray(entry.tags) ? entry.tags : [];
      if (tags.length > 0) {
        const row = sidebarElement('div', 'project-item-tags');
        for (const tag of tags) row.append(sidebarElement('span', 'project-tag', tag));
        item.append(row);
      }
      return item;
    }

    toggleFavorite(path) {
      if (window.projectIndex) window.projectIndex.toggleFavorite(path);
      this.render();
    }

    async openProject(path) {
      const manager = window.projectManager;
      try {
        if (await manager.settleUnsavedChanges()) {
          const confirmed = await invoke('show_confirm_dialog', {
            title: sidebarT('project.unsaved.title', 'Unsaved Changes'),
            message: sidebarT('project.unsaved.message', 'You have unsaved changes. Do you want to discard them?'),
          });
          if (confirmed !== true) return;
        }
        const project = await invoke('load_project', { path });
        // Puts the previous project, path, flag and workspace back when the workspace is refused.
        manager.applyOpenedProject(project, path);
        if (window.projectIndex) window.projectIndex.addToIndex(project, path);
        this.render();
        console.log('Opened project from sidebar:', path);
      } catch (error) {
        console.error('Failed to open project from sidebar:', error);
        alert(sidebarT('project.load.failed', 'Failed to load project') + ': ' + workspaceDoor.fileFailureText(error));
      }
    }

    async scanFolder() {
      try {
        const folder = await invoke('show_folder_dialog');
        if (!folder) {
          console.log('Folder selection cancelled');
          return;
        }
        const summaries = await invoke('scan_projects_folder', { folderPath: folder });
        if (!Array.isArray(summaries) || summaries.length === 0) {
          alert(sidebarT('scan.noProjects', 'No projects found'));
          return;
        }
        window.projectIndex.mergeScannedProjects(summaries);
        this.render();
        console.log(sidebarT('scan.found', 'Found {count} projects').replace('{count}', String(summaries.length)));
      } catch (error) {
        console.error('Folder scan error:', error);
        alert(sidebarT('scan.error', 'Scan failed') + ': ' + workspaceDoor.fileFailureText(error));
      }
    }

    showTagEditor(path) {
      const index = window.projectIndex;
      const entry = index ? index.getProject(path) : null;
      if (!entry) return;
      this.editingProject = path;
      const tags = Array.isArray(entry.tags) ? entry.tags : [];

      const current = document.getElementById('currentTagsList');
      if (current) {
        if (tags.length === 0) {
          current.replaceChildren(sidebarElement('span', 'no-tags', sidebarT('tags.noTags', 'No tags')));
        } else {
          current.replaceChildren(...tags.map((tag) => {
            const chip = sidebarElement('span', 'tag-removable');
            chip.append(sidebarElement('span', 'tag-removable-text', tag));
            const remove = sidebarElement('button', 'tag-remove-btn', '×');
            remove.type = 'button';
            remove.title = sidebarT('tags.remove', 'Remove tag');
            window.i18n.setTranslatedLabel(remove, 'label.removeTag', { tag });
            remove.addEventListener('click', () => this.removeEditingTag(tag));
            chip.append(remove);
            return chip;
          }));
        }
      }

      const suggested = document.getElementById('suggestedTagsList');
      if (suggested) {
        const others = index.getAllTags().filter((tag) => !tags.includes(tag));
        if (others.length === 0) {
          suggested.replaceChildren();
        } else {
          const chips = sidebarElement('div', 'suggested-chips');
          for (const tag of others) {
            const chip = sidebarElement('button', 'tag-chip suggested', tag);
            chip.type = 'button';
            chip.addEventListener('click', () => this.addEditingTag(tag));
            chips.append(chip);
          }
          suggested.replaceChildren(
            sidebarElement('div', 'suggested-header', sidebarT('tags.suggested', 'Existing tags') + ':'), chips);
        }
      }

      const input = document.getElementById('newTagInput');
      if (input) input.value = '';
      const modal = document.getElementById('tagEditorModal');
      if (modal) modal.classList.add('modal-visible');
      // The dialog is there to type a tag in.
      if (input) input.focus();
    }

    hideTagEditor() {
      const modal = document.getElementById('tagEditorModal');
      if (modal) modal.classList.remove('modal-visible');
      this.editingProject = null;
    }

    // Every tag added or removed is stored at once; only a tag typed into the open tag editor and not
    // yet added is still to be kept.
    hasUnsavedChanges() {
      return dialogFocus.holdsTypedText('tagEditorModal', 'newTagInput');
    }

    addNewTag() {
      const input = document.getElementById('newTagInput');
      const tag = input ? input.value.trim() : '';
      if (tag === '') return;
      this.addEditingTag(tag);
      input.value = '';
    }

    editingEntry() {
      if (this.editingProject === null || !window.projectIndex) return null;
      return window.projectIndex.getProject(this.editingProject);
    }

    addEditingTag(tag) {
      const entry = this.editingEntry();
      if (!entry) return;
      const tags = Array.isArray(entry.tags) ? entry.tags : [];
      if (tags.includes(tag)) return;
      window.projectIndex.updateTags(this.editingProject, [...tags, tag]);
      this.showTagEditor(this.editingProject);
    }

    removeEditingTag(tag) {
      const entry = this.editingEntry();
      if (!entry) return;
      const tags = Array.isArray(entry.tags) ? entry.tags : [];
      window.projectIndex.updateTags(this.editingProject, tags.filter((item) => item !== tag));
      this.showTagEditor(this.editingProject);
    }

    saveTagEdits() {
      this.hideTagEditor();
      this.render();
    }
  }

  window.ProjectSidebar = ProjectSidebar;
  window.projectSidebar = new ProjectSidebar();
})();
