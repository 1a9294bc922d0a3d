// Favourite blocks: the user's kept block chains and the floating palette's remembered state, held in
// local storage, announced to the page with the `blockfavoritechange` event, filled from the block
// context menu and inserted back into the workspace as copies. Page script thread only.

(() => {
  const BLOCK_FAVORITES_STORAGE_KEY = 'moskel-vav-block-favorites';
  const ADD_TO_FAVORITES_MENU_ID = 'add_to_favorites';
  const FAVORITE_PREVIEW_DELAY_MS = 100;

  const blockFavT = pageHelpers.text;

  // The naming rule, by the block type and the value of the block's TEXT field (undefined when it has
  // none). Particles keep their kana and articles their English word, their Japanese labels, in every
  // interface language; verbs are named by their label in the language current when they are added.
  function nameOfBlock(type, text) {
    if (text !== undefined) return text ? String(text) : type;
    const block = wordBlockOf(type);
    if (block && (block.kind === 'particle' || block.kind === 'article')) return wordLabelIn('ja', block);
    if (block && block.kind === 'verb') return blockFavT(block.key + '.label', block.word);
    return type.replace('moskel_', '').split('_').join(' ');
  }

  function defaultPaletteState() {
    return { position: { x: null, y: null }, isMinimized: false, isVisible: true };
  }

  function finiteOrNull(value) {
    return typeof value === 'number' && Number.isFinite(value) ? value : null;
  }

  // The stored record may come from an older page or from someone's hand: every member is checked and
  // laid over the defaults, so a bad value never leaves the palette without a usable state.
  function readPaletteState(stored) {
    const state = defaultPaletteState();
    if (!pageHelpers.isRecord(stored)) return state;
    if (pageHelpers.isRecord(stored.position)) {
      state.position = { x: finiteOrNull(stored.position.x), y: finiteOrNull(stored.position.y) };
    }
    if (typeof stored.isMinimized === 'boolean') state.isMinimized = stored.isMinimized;
    if (typeof stored.isVisible === 'boolean') state.isVisible = stored.isVisible;
    return state;
  }

  // A favourite without an id, a block type or a serialization cannot be listed or inserted; the other
  // members fall back to what the rest of the store can live with.
  function readFavorite(stored, index) {
    if (!pageHelpers.isRecord(stored) || typeof stored.blockType !== 'string' || !pageHelpers.isRecord(stored.blockData)) return null;
    const id = typeof stored.id === 'number' && Number.isFinite(stored.id) ? String(stored.id) : stored.id;
    if (typeof id !== 'string' || id === '') return null;
    return {
      id,
      name: typeof stored.name === 'string' ? stored.name : stored.blockType,
      blockType: stored.blockType,
      blockData: stored.blockData,
      createdAt: typeof stored.createdAt === 'string' ? stored.createdAt : '',
      order: typeof stored.order === 'number' && Number.isFinite(stored.order) ? stored.order : index,
    };
  }

  // { value, whole }: the favourites and palette state of a stored record, and whether every member
  // of it was taken.
  function readStoredRecord(text) {
    const record = JSON.parse(text);
    if (!pageHelpers.isRecord(record)) throw new Error('the stored record is not an object');
    const stored = Array.isArray(record.blocks) ? record.blocks : [];
    const blocks = [];
    stored.forEach((entry, index) => {
      const favorite = readFavorite(entry, index);
      if (favorite) blocks.push(favorite);
    });
    const listed = record.blocks === undefined || Array.isArray(record.blocks);
    if (!listed) {
      console.warn('Stored block favorites are not a list; starting without favorites');
    } else if (blocks.length < stored.length) {
      console.warn(`Skipped ${stored.length - blocks.length} unreadable stored block favorite(s)`);
    }
    return { value: { blocks, paletteState: readPaletteState(record.paletteState) }, whole: listed && blocks.length === stored.length };
  }

  const blockFavoritesStore = window.pageStore.open(BLOCK_FAVORITES_STORAGE_KEY, { read: readStoredRecord });

  // Every block type that a serialized chain uses: the block, its inputs and the chain below it.
  function blockTypesOfState(state, types = new Set()) {
    if (!pageHelpers.isRecord(state)) return types;
    if (typeof state.type === 'string') types.add(state.type);
    const connections = [state.next, ...(pageHelpers.isRecord(state.inputs) ? Object.values(state.inputs) : [])];
    for (const connection of connections) {
      if (!pageHelpers.isRecord(connection)) continue;
      blockTypesOfState(connection.block, types);
      blockTypesOfState(connection.shadow, types);
    }
    return types;
  }

  function currentWorkspace() {
    return typeof workspace !== 'undefined' && workspace ? workspace : null;
  }

  class BlockFavoritesManager {
    constructor() {
      this.favorites = [];
      this.paletteState = defaultPaletteState();
      this.load();
    }

    load() {
      const { value } = blockFavoritesStore.load();
      if (value === undefined) return;
      this.favorites = value.blocks;
      this.paletteState = value.paletteState;
    }

    save() {
      try {
        const record = { blocks: this.favorites, paletteState: this.paletteState };
        blockFavoritesStore.save(JSON.stringify(record));
      } catch (error) {
        console.error('Failed to save block favorites:', error);
      }
    }

    announce(action, favorite) {
      const detail = favorite === undefined ? { action } : { action, favorite };
      window.dispatchEvent(new CustomEvent('blockfavoritechange', { detail }));
    }

    find(id) {
      return this.favorites.find((favorite) => favorite.id === id) || null;
    }

    // The adding time in milliseconds; a clash with a stored id (two adds within one millisecond)
    // moves on to the next free number, so ids stay unique.
    nextId() {
      const taken = new Set(this.favorites.map((favorite) => favorite.id));
      let candidate = Date.now();
      while (taken.has(String(candidate))) candidate += 1;
      return String(candidate);
    }

    addFavorite(block, name = null) {
      if (!block) return null;
      try {
        const blockData = Blockly.serialization.blocks.save(block);
        const favoriteName = name === null || name === undefined ? this.generateBlockName(block) : name;
        const text = JSON.stringify(blockData);
        const existing = this.favorites.find(
          (favorite) => favorite.blockType === block.type && JSON.stringify(favorite.blockData) === text);
        if (existing) return existing;
        const favorite = {
          id: this.nextId(),
          name: favoriteName,
          blockType: block.type,
          blockData,
          createdAt: new Date().toISOString(),
          order: this.favorites.length,
        };
        this.favorites.push(favorite);
        this.save();
        this.announce('add', favorite);
        return favorite;
      } catch (error) {
        console.error('Failed to add block to favorites:', error);
        return null;
      }
    }

    removeFavorite(id) {
      const index = this.favorites.findIndex((favorite) => favorite.id === id);
      if (index < 0) return false;
      const [removed] = this.favorites.splice(index, 1);
      this.save();
      this.announce('remove', removed);
      return true;
    }

    getFavorites() {
      // Array sort is stable: equal orders keep their storage order.
      return this.favorites.map((favorite) => ({ ...favorite })).sort((a, b) => a.order - b.order);
    }

    isFavorite(blockType) {
      return this.favorites.some((favorite) => favorite.blockType === blockType);
    }

    reorderFavorite(id, newOrder) {
      const moved = this.find(id);
      if (!moved) return;
      const oldOrder = moved.order;
      for (const favorite of this.favorites) {
        if (favorite === moved) {
          favorite.order = newOrder;
        } else if (oldOrder < newOrder) {
          if (favorite.order > oldOrder && favorite.order <= newOrder) favorite.order -= 1;
        } else if (favorite.order >= newOrder && favorite.order < oldOrder) {
          favorite.order += 1;
        }
      }
      this.save();
      this.announce('reorder');
    }

    renameFavorite(id, newName) {
      const favorite = this.find(id);
      if (!favorite) return;
      favorite.name = newName;
      this.save();
      this.announce('rename', favorite);
    }

    generateBlockName(block) {
      const text = block.getField && block.getField('TEXT') ? block.getFieldValue('TEXT') : undefined;
      return nameOfBlock(block.type, text);
    }

    // What a drop of the favourite adds: its own name, then the name of each block of the chain below
    // its top block, in the current language.
    getChainNames(favorite) {
      const names = [favorite.name];
      const below = (state) => (pageHelpers.isRecord(state.next) && pageHelpers.isRecord(state.next.block) ? state.next.block : null);
      for (let state = below(favorite.blockData); state; state = below(state)) {
        const fields = pageHelpers.isRecord(state.fields) ? state.fields : {};
        names.push(nameOfBlock(String(state.type), Object.prototype.hasOwnProperty.call(fields, 'TEXT') ? fields.TEXT : undefined));
      }
      return names;
    }

    // The centre of what the workspace shows, in workspace coordinates.
    visibleCentre(target) {
      const svg = target.getParentSvg();
      const matrix = target.getCanvas().getScreenCTM();
      if (!svg || !matrix) return { x: 50, y: 50 };
      const rect = svg.getBoundingClientRect();
      const point = new DOMPoint(rect.left + rect.width / 2, rect.top + rect.height / 2).matrixTransform(matrix.inverse());
      return { x: point.x, y: point.y };
    }

    // Appends a copy of the favourite's chain, whole or not at all: a chain that names a block type the
    // editor no longer knows is refused before anything is built, and a build that fails halfway takes
    // its partial blocks away again; the user is told in both cases. A chain that would take the
    // workspace past the block limit is taken away again, and the limit shown.
    insertFavorite(id, x = null, y = null) {
      const target = currentWorkspace();
      if (!target) return null;
      const favorite = this.find(id);
      if (!favorite) return null;
      let state;
      try {
        state = JSON.parse(JSON.stringify(favorite.blockData));
        const unknown = [...blockTypesOfState(state)].filter((type) => !Blockly.Blocks[type]);
        if (unknown.length > 0) throw new UnknownBlockTypeError(unknown[0]);
      } catch (error) {
        console.error('Failed to insert favorite block:', error);
        this.tellInsertFailed(error);
        return null;
      }
      if (x !== null && x !== undefined && y !== null && y !== undefined) {
        state.x = x;
        state.y = y;
      } else {
        const centre = this.visibleCentre(target);
        state.x = centre.x;
        state.y = centre.y;
      }

      const blocksBefore = new Set(target.getAllBlocks(false).map((block) => block.id));
      const eventGroup = Blockly.Events.getGroup();
      const recordUndo = Blockly.Events.getRecordUndo();
      let block;
      try {
        // Built unseen: the block limit may still take the copy back, and a kept copy is then
        // reported once, as the user's addition.
        block = withoutEditorEvents(() => Blockly.serialization.blocks.append(state, target));
      } catch (error) {
        this.removeBlocksAddedSince(target, blocksBefore);
        // A failed append leaves the editor's event group and undo recording as it set them.
        Blockly.Events.setGroup(eventGroup);
        Blockly.Events.setRecordUndo(recordUndo);
        console.error('Failed to insert favorite block:', error);
        this.tellInsertFailed(error);
        return null;
      }
      // Like a dropped template, the chain goes in whole or not at all.
      if (countBlocks() > BLOCK_LIMIT) {
        this.removeBlocksAddedSince(target, blocksBefore);
        updateBlockCounter();
        showBlockLimitWarning();
        return null;
      }
      // A drop from the palette adds blocks as a drop from the toolbox does: one undo step, and
      // the project changed.
      recordUserAddition(block);
      setTimeout(() => {
        previewBlocks();
      }, FAVORITE_PREVIEW_DELAY_MS);
      return block;
    }

    removeBlocksAddedSince(target, blocksBefore) {
      // The blocks were made with events off; they go the same way, unseen by undo.
      Blockly.Events.disable();
      try {
        for (const block of target.getTopBlocks(false)) {
          if (!blocksBefore.has(block.id) && !block.isDisposed()) block.dispose(false);
        }
      } catch (error) {
        console.error('Failed to remove a partly inserted favorite:', error);
      } finally {
        Blockly.Events.enable();
      }
    }

    tellInsertFailed(error) {
      const message = error instanceof UnknownBlockTypeError
        ? blockFavT('blockFavorites.insertFailed.unknownType',
          `This favorite cannot be inserted: the block type "${error.blockType}" is no longer available.`,
          { type: error.blockType })
        : blockFavT('blockFavorites.insertFailed', 'This favorite could not be inserted into the workspace.');
      if (typeof window.alert === 'function') window.alert(message); // browser
    }

    getPaletteState() {
      return { ...this.paletteState };
    }

    updatePaletteState(partial) {
      if (!pageHelpers.isRecord(partial)) return;
      for (const key of ['position', 'isMinimized', 'isVisible']) {
        if (Object.prototype.hasOwnProperty.call(partial, key)) this.paletteState[key] = partial[key];
      }
      this.save();
    }

    clearFavorites() {
      this.favorites = [];
      this.save();
      this.announce('clear');
    }

    getCount() {
      return this.favorites.length;
    }
  }

  class UnknownBlockTypeError extends Error {
    constructor(blockType) {
      super(`unknown block type ${blockType}`);
      this.name = 'UnknownBlockTypeError';
      this.blockType = blockType;
    }
  }

  // Offered for blocks on the workspace only; registered once, however often the workspace is rebuilt.
  function registerBlockFavoritesContextMenu() {
    pageHelpers.addBlockMenuItem({
      id: ADD_TO_FAVORITES_MENU_ID,
      weight: 11,
      what: 'block favorites',
      label: () => blockFavT('blockFavorites.addToFavorites', 'Add to Favorites'),
      offered: () => true,
      run: (block) => window.blockFavoritesManager.addFavorite(block),
    });
  }

  // The editor set-up calls the registration under this hook name.
  window.registerFavoritesContextMenu = registerBlockFavoritesContextMenu;

  const blockFavoritesManager = new BlockFavoritesManager();
  window.BlockFavoritesManager = BlockFavoritesManager;
  window.blockFavoritesManager = blockFavoritesManager;
  window.registerBlockFavoritesContextMenu = registerBlockFavoritesContextMenu;
})();
