// The page's own index of project files (opened, saved or found by a folder scan), kept in local
// storage: entries per path, the recent order, every tag in use and the favourites' order. Runs on
// the page's script thread.

(() => {
  function textList(value) {
    return Array.isArray(value) ? value.filter((item) => typeof item === 'string') : [];
  }

  function emptyProjectIndex() {
    return { projects: Object.create(null), recentOrder: [], allTags: [], favoriteOrder: [] };
  }

  function copyEntry(entry) {
    return { ...entry };
  }

  // { value, whole }: the index a stored text holds, with members of the wrong kind left out (an
  // empty member in their place), and whether nothing was left out.
  function readStoredIndex(text) {
    if (text === '') return { value: emptyProjectIndex(), whole: true };
    let parsed;
    try {
      parsed = JSON.parse(text);
      if (parsed === null) throw new Error('stored index is null');
    } catch (error) {
      console.error('Failed to load project index:', error);
      throw error;
    }
    if (!pageHelpers.isRecord(parsed)) throw new Error('the stored index is not an object');
    const lists = ['recentOrder', 'allTags', 'favoriteOrder'];
    let whole = (parsed.projects === undefined || pageHelpers.isRecord(parsed.projects)) &&
      lists.every((name) => parsed[name] === undefined || (Array.isArray(parsed[name]) && textList(parsed[name]).length === parsed[name].length));
    // Without a prototype, a path such as __proto__ is an entry like any other.
    const projects = Object.create(null);
    if (pageHelpers.isRecord(parsed.projects)) {
      for (const [path, entry] of Object.entries(parsed.projects)) {
        if (!pageHelpers.isRecord(entry)) {
          whole = false;
          continue;
        }
        projects[path] = {
          ...entry,
          path,
          tags: textList(entry.tags),
          isFavorite: entry.isFavorite === true,
        };
      }
    }
    const value = {
      projects,
      recentOrder: textList(parsed.recentOrder),
      allTags: textList(parsed.allTags),
      favoriteOrder: textList(parsed.favoriteOrder),
    };
    return { value, whole };
  }

  const PROJECT_INDEX_KEY = 'moskel-project-index';
  const projectIndexStore = window.pageStore.open(PROJECT_INDEX_KEY, { read: readStoredIndex });

  class ProjectIndexManager {
    constructor() {
      this.STORAGE_KEY = ProjectIndexManager.STORAGE_KEY;
      this.MAX_RECENT = ProjectIndexManager.MAX_RECENT;
      this.index = this.loadIndex();
    }

    // Whatever stands in storage, the page starts: a store that cannot be read, or members of the
    // wrong kind, give an empty store (or an empty member), and the text is kept aside.
    loadIndex() {
      const { value } = projectIndexStore.load();
      return value === undefined ? emptyProjectIndex() : value;
    }

    saveIndex() {
      try {
        projectIndexStore.save(JSON.stringify(this.index));
      } catch (error) {
        console.error('Failed to save project index:', error);
      }
    }

    // The user tags projects here, and a save writes those tags into the file. Until then the file
    // holds older tags or none: a file without tags, or one written before the entry's last tag edit
    // (the edit stamps the entry's `modifiedAt`), keeps the entry's tags and that stamp.
    addToIndex(project, filePath) {
      if (!project || typeof project !== 'object' || typeof filePath !== 'string' || filePath === '') return;
      const metadata = pageHelpers.isRecord(project.metadata) ? project.metadata : {};
      const now = new Date().toISOString();
      const previous = this.getProject(filePath);
      const fileTags = textList(metadata.tags);
      const modifiedAt = typeof metadata.modifiedAt === 'string' && metadata.modifiedAt !== '' ? metadata.modifiedAt : now;
      const editedSince = previous !== null && typeof previous.modifiedAt === 'string' && previous.modifiedAt > modifiedAt;
      const keepTags = previous !== null && (fileTags.length === 0 || editedSince);
      this.index.projects[filePath] = {
        path: filePath,
        name: typeof metadata.name === 'string' && metadata.name !== '' ? metadata.name : 'Untitled',
        description: typeof metadata.description === 'string' && metadata.description !== '' ? metadata.description : null,
        tags: keepTags ? textList(previous.tags) : fileTags,
        modifiedAt: keepTags && editedSince ? previous.modifiedAt : modifiedAt,
        lastOpened: now,
        isFavorite: previous ? previous.isFavorite === true : false,
      };
      const recent = this.index.recentOrder.filter((path) => path !== filePath);
      recent.unshift(filePath);
      this.index.recentOrder = recent.slice(0, ProjectIndexManager.MAX_RECENT);
      this.rebuildAllTags();
      this.saveIndex();
    }

    removeFromIndex(filePath) {
      delete this.index.projects[filePath];
      this.index.recentOrder = this.index.recentOrder.filter((path) => path !== filePath);
      this.rebuildAllTags();
      this.saveIndex();
    }

    updateTags(filePath, tags) {
      const entry = this.getProject(filePath);
      if (!entry) return;
      entry.tags = textList(tags);
      entry.modifiedAt = new Date().toISOString();
      this.rebuildAllTags();
      this.saveIndex();
    }

    rebuildAllTags() {
      const tags = new Set();
      for (const entry of Object.values(this.index.projects)) {
        if (Array.isArray(entry.tags)) for (const tag of entry.tags) tags.add(tag);
      }
      this.index.allTags = Array.from(tags).sort();
    }

    getAllTags() {
      return this.index.allTags || [];
    }

    getRecentProjects(limit = 10) {
      const found = [];
      for (const path of this.index.recentOrder.slice(0, limit)) {
        const entry = this.getProject(path);
        if (entry) found.push(copyEntry(entry));
      }
      return found;
    }

    search(query = '', tagFilters = []) {
      const needle = String(query).toLowerCase().trim();
      const filters = Array.isArray(tagFilters) ? tagFilters : [];
      const lower = (value) => (typeof value === 'string' ? value : '').toLowerCase();
      const kept = [];
      for (const entry of Object.values(this.index.projects)) {
        const tags = Array.isArray(entry.tags) ? entry.tags : [];
        if (filters.length > 0 && !filters.every((tag) => tags.includes(tag))) continue;
        if (needle !== '' && !lower(entry.name).includes(needle) && !lower(entry.description).includes(needle)
            && !tags.some((tag) => lower(tag).includes(needle))) continue;
        kept.push(copyEntry(entry));
      }
      const stamp = (entry) => (typeof entry.modifiedAt === 'string' ? entry.modifiedAt : '');
      return kept.sort((a, b) => stamp(b).localeCompare(stamp(a)));
    }

    // A scanned file replaces its entry only when the file is newer, so tags edited here survive a
    // rescan of an unchanged file; when and whether the user opened or starred it stays.
    mergeScannedProjects(summaries) {
      if (!Array.isArray(summaries)) return;
      for (const summary of summaries) {
        if (!pageHelpers.isRecord(summary) || typeof summary.path !== 'string' || summary.path === '') continue;
        const previous = this.index.projects[summary.path];
        const modifiedAt = typeof summary.modifiedAt === 'string' ? summary.modifiedAt : '';
        const previousStamp = previous && typeof previous.modifiedAt === 'string' ? previous.modifiedAt : '';
        if (previous && !(modifiedAt > previousStamp)) continue;
        this.index.projects[summary.path] = {
          path: summary.path,
          name: typeof summary.name === 'string' ? summary.name : '',
          description: typeof summary.description === 'string' ? summary.description : null,
          tags: textList(summary.tags),
          modifiedAt,
          lastOpened: previous && typeof previous.lastOpened === 'string' ? previous.lastOpened : null,
          isFavorite: previous ? previous.isFavorite === true : false,
        };
      }
      this.rebuildAllTags();
      this.saveIndex();
    }

    getProject(filePath) {
      return Object.prototype.hasOwnProperty.call(this.index.projects, filePath) ? this.index.projects[filePath] : null;
    }

    hasProject(filePath) {
      return this.getProject(filePath) !== null;
    }

    clearIndex() {
      this.index = emptyProjectIndex();
      this.saveIndex();
    }

    toggleFavorite(filePath) {
      const entry = this.getProject(filePath);
      if (!entry) return false;
      entry.isFavorite = !entry.isFavorite;
      if (entry.isFavorite) {
        if (!this.index.favoriteOrder.includes(filePath)) this.index.favoriteOrder.push(filePath);
      } else {
        this.index.favoriteOrder = this.index.favoriteOrder.filter((path) => path !== filePath);
      }
      this.saveIndex();
      return entry.isFavorite;
    }

    getFavoriteProjects() {
      const found = [];
      for (const path of this.index.favoriteOrder) {
        const entry = this.getProject(path);
        if (entry && entry.isFavorite === true) found.push(copyEntry(entry));
      }
      return found;
    }

    isFavorite(filePath) {
      const entry = this.getProject(filePath);
      return entry ? entry.isFavorite === true : false;
    }

    reorderFavorite(filePath, newIndex) {
      const order = this.index.favoriteOrder;
      const at = order.indexOf(filePath);
      if (at < 0) return;
      order.splice(at, 1);
      order.splice(newIndex, 0, filePath);
      this.saveIndex();
    }

    getStats() {
      return {
        totalProjects: Object.keys(this.index.projects).length,
        totalTags: this.getAllTags().length,
        recentCount: this.index.recentOrder.length,
        favoriteCount: this.index.favoriteOrder.length,
      };
    }
  }

  ProjectIndexManager.STORAGE_KEY = PROJECT_INDEX_KEY;
  ProjectIndexManager.MAX_RECENT = 20;

  window.ProjectIndexManager = ProjectIndexManager;
  window.projectIndex = new ProjectIndexManager();
})();
