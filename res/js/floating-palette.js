// The floating palette: a movable, minimisable panel listing the favourite blocks, from which the
// user drags a copy of a favourite's chain onto the block editor. Its position, minimised state and
// visibility live in the favourites store. Page script thread only.

(() => {
  const PALETTE_NAME_LIMIT = 15;
  const PALETTE_NAME_KEPT = 13;
  const PALETTE_PREVIEW_OFFSET = { x: 30, y: 15 };
  // The first place keeps this far from the drawing area's top and right edges (the right one holds
  // the editor's scrollbar), and the palette never narrows below the smallest width.
  const PALETTE_EDGE_GAP = { top: 12, right: 24 };
  const PALETTE_MIN_WIDTH = 150;
  const PALETTE_MIN_HEIGHT = 120;
  const PALETTE_CONTROLS_HEIGHT = 240;
  // At its first place the palette takes at most this share of the drawing area, however many
  // favourites it lists; the rest scrolls inside it.
  const PALETTE_AREA_SHARE = 0.25;

  // Icon of a favourite: the first row whose word the block type contains.
  const PALETTE_ICONS = [
    ['noun', '📝'],
    ['verb', '⚡'],
    ['particle', '🔗'],
    ['article', '📎'],
    ['other', '📌'],
  ];
  const PALETTE_DEFAULT_ICON = '🧩';

  // The block editor's area, when it can report its size: the palette's first place belongs to it.
  function observedEditorArea() {
    const editor = document.getElementById('blocklyDiv');
    return editor && typeof ResizeObserver === 'function' ? editor : null; // browser
  }

  const paletteT = pageHelpers.text;

  const CHAIN_SEPARATOR = ' → ';

  // The names of a chain's blocks, top to bottom, as one line of text.
  function describeChain(names) {
    return names.join(CHAIN_SEPARATOR);
  }

  function favoritesStore() {
    return window.blockFavoritesManager || null;
  }

  class FloatingPalette {
    constructor() {
      this.element = document.getElementById('floatingPalette');
      this.headerElement = null;
      this.contentElement = null;
      this.blocksContainer = null;
      this.isDragging = false;
      this.isBlockDragging = false;
      this.dragOffset = { x: 0, y: 0 };
      this.dragPreview = null;
      this.currentDragFavorite = null;
      // True while the palette stands at its first place, which follows the window until it is moved.
      this.atDefaultPlace = false;
      if (!this.element) {
        console.warn('Floating palette element not found');
        return;
      }
      this.headerElement = this.element.querySelector('.floating-palette-header');
      this.contentElement = this.element.querySelector('.floating-palette-content');
      this.blocksContainer = this.element.querySelector('.floating-palette-blocks');
      // Measured at once, in the middle of the start-up, the place would lay the whole page out an
      // extra time: it is measured when the editor's area first reports its size, after the next
      // layout and before that frame is painted.
      const measure = !observedEditorArea();
      const store = favoritesStore();
      if (store) this.applyState(store.getPaletteState(), { measure });
      this.render({ measure });
      this.installHandlers();
    }

    storeState(partial) {
      const store = favoritesStore();
      if (store) store.updatePaletteState(partial);
    }

    placeAt(left, top) {
      this.element.style.left = left + 'px';
      this.element.style.top = top + 'px';
      this.element.style.right = 'auto';
      this.element.style.bottom = 'auto';
    }

    // Keeps the whole palette inside the window; one larger than the window sticks to the left or top.
    clampedPlace(left, top) {
      const size = this.element.getBoundingClientRect();
      const maxLeft = window.innerWidth - size.width;
      const maxTop = window.innerHeight - size.height;
      return { left: Math.max(0, Math.min(left, maxLeft)), top: Math.max(0, Math.min(top, maxTop)) };
    }

    // The first place: the top right corner of the block editor's drawing area, right of the toolbox.
    // It covers none of the page's controls (the send and compare buttons, the panels) nor the editor's
    // own (toolbox, zoom buttons and bin at the bottom right, scrollbars). A drawing area narrower than
    // the palette narrows the palette.
    placeAtDefault() {
      const editor = document.getElementById('blocklyDiv');
      if (!editor) return;
      const area = editor.getBoundingClientRect();
      const toolbox = editor.querySelector('.blocklyToolbox');
      const left = toolbox ? toolbox.getBoundingClientRect().right : area.left;
      const room = area.right - PALETTE_EDGE_GAP.right - left - PALETTE_EDGE_GAP.top;
      this.element.style.width = '';
      if (this.element.getBoundingClientRect().width > room) {
        this.element.style.width = Math.max(PALETTE_MIN_WIDTH, Math.floor(room)) + 'px';
      }
      // Short enough to stay above the zoom buttons and the bin in the area's bottom right corner, and
      // to leave most of a small drawing area to the blocks.
      const width = this.element.getBoundingClientRect().width;
      const share = Math.floor((area.right - left) * area.height * PALETTE_AREA_SHARE / width);
      this.element.style.maxHeight = Math.max(PALETTE_MIN_HEIGHT,
        Math.min(share, Math.floor(area.height - PALETTE_CONTROLS_HEIGHT))) + 'px';
      const place = this.clampedPlace(area.right - PALETTE_EDGE_GAP.right - width, area.top + PALETTE_EDGE_GAP.top);
      this.placeAt(place.left, place.top);
      this.atDefaultPlace = true;
    }

    // A position stored in a larger window, or a window that shrank, could leave the palette out of
    // reach; it is pulled back in without changing what is stored. At its first place it keeps to it.
    keepInWindow() {
      if (!this.element || !this.isVisible()) return;
      if (this.atDefaultPlace || this.element.style.left === '') {
        this.placeAtDefault();
        return;
      }
      const rect = this.element.getBoundingClientRect();
      const place = this.clampedPlace(rect.left, rect.top);
      if (place.left !== rect.left || place.top !== rect.top) this.placeAt(place.left, place.top);
    }

    applyState(state, { measure = true } = {}) {
      if (!this.element || !state) return;
      if (state.isMinimized) this.element.classList.add('minimized');
      this.element.style.display = state.isVisible ? 'flex' : 'none';
      const position = state.position || {};
      if (position.x !== null && position.x !== undefined && position.y !== null && position.y !== undefined) {
        this.placeAt(position.x, position.y);
        if (measure) this.keepInWindow();
      } else if (state.isVisible) {
        if (measure) this.placeAtDefault();
        else this.atDefaultPlace = true;
      }
    }

    show() {
      if (!this.element) return;
      this.element.style.display = 'flex';
      this.keepInWindow();
      this.storeState({ isVisible: true });
    }

    hide() {
      if (!this.element) return;
      this.element.style.display = 'none';
      this.storeState({ isVisible: false });
    }

    toggle() {
      if (!this.element) return;
      if (this.isVisible()) {
        this.hide();
      } else {
        this.show();
      }
    }

    isVisible() {
      return Boolean(this.element) && this.element.style.display !== 'none';
    }

    toggleMinimize() {
      if (!this.element) return;
      const minimized = this.element.classList.toggle('minimized');
      this.storeState({ isMinimized: minimized });
    }

    truncateName(name) {
      const text = String(name);
      return text.length <= PALETTE_NAME_LIMIT ? text : text.slice(0, PALETTE_NAME_KEPT) + '…';
    }

    getBlockIcon(blockType) {
      const type = String(blockType);
      const row = PALETTE_ICONS.find(([word]) => type.includes(word));
      return row ? row[1] : PALETTE_DEFAULT_ICON;
    }

    renderEmpty() {
      const box = document.createElement('div');
      box.className = 'palette-empty';
      const line = document.createElement('p');
      line.textContent = paletteT('blockFavorites.palette.empty', 'No favorites yet');
      const hint = document.createElement('p');
      hint.className = 'palette-empty-hint';
      hint.textContent = paletteT('blockFavorites.palette.hint', 'Right-click a block to add');
      box.append(line, hint);
      this.blocksContainer.appendChild(box);
    }

    renderItem(favorite, store) {
      const item = document.createElement('div');
      item.className = 'palette-block';
      item.dataset.favoriteId = favorite.id;
      const chain = store.getChainNames(favorite);
      item.title = describeChain(chain);
      const icon = document.createElement('span');
      icon.className = 'palette-block-icon';
      icon.textContent = this.getBlockIcon(favorite.blockType);
      const name = document.createElement('span');
      name.className = 'palette-block-name';
      name.textContent = this.truncateName(favorite.name);
      const text = document.createElement('span');
      text.className = 'palette-block-text';
      text.append(name);
      // A drop adds the whole chain below the favourite's top block: the item says so.
      if (chain.length > 1) {
        const below = document.createElement('span');
        below.className = 'palette-block-chain';
        below.textContent = CHAIN_SEPARATOR.trimStart() + describeChain(chain.slice(1));
        text.append(below);
      }
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'palette-block-remove';
      remove.dataset.favoriteId = favorite.id;
      remove.title = paletteT('blockFavorites.remove', 'Remove');
      remove.setAttribute('aria-label', remove.title);
      remove.textContent = '×';
      item.append(icon, text, remove);

      item.addEventListener('mousedown', (event) => {
        if (/** @type {Element} */ (event.target).closest('.palette-block-remove')) return;
        this.startBlockDrag(event, item.dataset.favoriteId);
      });
      remove.addEventListener('click', (event) => {
        event.stopPropagation();
        const store = favoritesStore();
        if (store) store.removeFavorite(remove.dataset.favoriteId);
      });
      this.blocksContainer.appendChild(item);
    }

    render({ measure = true } = {}) {
      const store = favoritesStore();
      if (!this.blocksContainer || !store) return;
      this.blocksContainer.replaceChildren();
      const favorites = store.getFavorites();
      if (favorites.length === 0) {
        this.renderEmpty();
      } else {
        for (const favorite of favorites) this.renderItem(favorite, store);
      }
      // A list that grew would otherwise push the palette's lower part out of the window.
      if (measure) this.keepInWindow();
    }

    installHandlers() {
      if (this.headerElement) {
        this.headerElement.addEventListener('mousedown', (event) => this.startMove(event));
      }
      document.addEventListener('mousemove', (event) => this.onPointerMove(event));
      document.addEventListener('mouseup', (event) => this.onPointerRelease(event));
      const minimize = this.element.querySelector('.palette-btn-minimize');
      if (minimize) minimize.addEventListener('click', () => this.toggleMinimize());
      const close = this.element.querySelector('.palette-btn-close');
      if (close) close.addEventListener('click', () => this.hide());
      window.addEventListener('blockfavoritechange', () => this.render());
      window.addEventListener('localechange', () => {
        const title = this.element.querySelector('.palette-title');
        if (title) title.textContent = paletteT('blockFavorites.palette.title', 'Favorites');
        this.render();
      });
      window.addEventListener('resize', () => this.keepInWindow());
      // The first place belongs to the block editor's area, which also moves when the columns beside it
      // change width.
      const editor = observedEditorArea();
      if (editor) {
        let reported = false;
        new ResizeObserver(() => {
          if (!reported || this.atDefaultPlace) this.keepInWindow();
          reported = true;
        }).observe(editor);
      }
      document.addEventListener('keydown', (event) => {
        // The key value itself: with Shift or Caps Lock it is "B" and the palette stays as it is.
        if (!event.ctrlKey || event.key !== 'b') return;
        event.preventDefault();
        this.toggle();
      });
    }

    startMove(event) {
      if (event.target.closest('.palette-btn')) return;
      const rect = this.element.getBoundingClientRect();
      this.dragOffset = { x: event.clientX - rect.left, y: event.clientY - rect.top };
      this.isDragging = true;
      this.element.classList.add('dragging');
      event.preventDefault();
    }

    startBlockDrag(event, favoriteId) {
      const store = favoritesStore();
      const favorite = store ? store.getFavorites().find((entry) => entry.id === favoriteId) : null;
      if (!favorite) return;
      this.isBlockDragging = true;
      this.currentDragFavorite = favorite;
      const preview = document.createElement('div');
      preview.className = 'palette-drag-preview';
      preview.textContent = describeChain(store.getChainNames(favorite));
      this.dragPreview = preview;
      this.movePreview(event);
      document.body.appendChild(preview);
      event.preventDefault();
    }

    movePreview(event) {
      if (!this.dragPreview) return;
      this.dragPreview.style.left = event.clientX - PALETTE_PREVIEW_OFFSET.x + 'px';
      this.dragPreview.style.top = event.clientY - PALETTE_PREVIEW_OFFSET.y + 'px';
    }

    onPointerMove(event) {
      if (this.isDragging) {
        const place = this.clampedPlace(event.clientX - this.dragOffset.x, event.clientY - this.dragOffset.y);
        this.placeAt(place.left, place.top);
      } else if (this.isBlockDragging) {
        this.movePreview(event);
      }
    }

    onPointerRelease(event) {
      if (this.isDragging) {
        this.isDragging = false;
        this.atDefaultPlace = false;
        this.element.classList.remove('dragging');
        const rect = this.element.getBoundingClientRect();
        this.storeState({ position: { x: rect.left, y: rect.top } });
      }
      if (this.isBlockDragging) this.dropFavorite(event);
    }

    dropFavorite(event) {
      this.isBlockDragging = false;
      if (this.dragPreview) this.dragPreview.remove();
      this.dragPreview = null;
      const favorite = this.currentDragFavorite;
      this.currentDragFavorite = null;
      const editor = document.getElementById('blocklyDiv');
      const target = typeof workspace !== 'undefined' ? workspace : null;
      const store = favoritesStore();
      if (!favorite || !editor || !target || !store) return;
      const rect = editor.getBoundingClientRect();
      const inside = event.clientX >= rect.left && event.clientX <= rect.right &&
        event.clientY >= rect.top && event.clientY <= rect.bottom;
      if (!inside) return;
      const point = Blockly.utils.svgMath.screenToWsCoordinates(
        target, new Blockly.utils.Coordinate(event.clientX, event.clientY));
      store.insertFavorite(favorite.id, point.x, point.y);
    }
  }

  window.FloatingPalette = FloatingPalette;
})();
