// Where the keyboard focus goes while dialogs open, stay open and close. A dialog that opens takes
// the focus on its first control; while it is open Tab and Shift+Tab go round its own controls
// only; when it closes the focus goes back to what had it when the dialog opened. Dialogs are the
// page's overlays, shown by a class (or the API-key dialog by its display style), whoever shows
// them: their visibility is watched here, so that no dialog needs code of its own for it.

(() => {
  const dialogFocus = {
    // The open dialogs in the order they opened, each with the element to give the focus back to.
    opened: new Map(),
    // The elements that had the focus last, newest last: by the time a dialog is seen open its own
    // code may already have moved the focus into it.
    recent: [],
    // Whether the last thing the user did was a key press rather than a pointer press.
    byKey: false,
    // Counts key and pointer presses, so that focus placed on opening is known untouched.
    actions: 0,

    isDialog(node) {
      return node instanceof Element && (node.classList.contains('modal-overlay') || node.classList.contains('confirm-dialog-overlay'));
    },

    isOpen(dialog) {
      return dialog.isConnected && (dialog.classList.contains('modal-visible') || dialog.classList.contains('visible')
        || (dialog.style.display !== '' && dialog.style.display !== 'none'));
    },

    // Whether the dialog `dialogId` is open with text typed into its field `fieldId`: a name or a tag
    // that the dialog's Add or Save would keep, and closing it drops.
    holdsTypedText(dialogId, fieldId) {
      const dialog = document.getElementById(dialogId);
      const field = document.getElementById(fieldId);
      return Boolean(dialog && field && this.isOpen(dialog) && field.value.trim() !== '');
    },

    // The open dialog that is on top, if any: the last one in the page.
    topmost() {
      const open = [...document.querySelectorAll('.modal-overlay, .confirm-dialog-overlay')].filter((dialog) => this.isOpen(dialog));
      return open.length ? open[open.length - 1] : null;
    },

    // What Tab may reach inside a dialog, in document order; of a group of radio buttons only the
    // one that Tab would stop at.
    tabStops(dialog) {
      const stops = [...dialog.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')].filter((node) =>
        this.canFocus(node) && node.tabIndex >= 0);
      return stops.filter((node) => {
        if (node.type !== 'radio' || !node.name) return true;
        const group = stops.filter((other) => other.type === 'radio' && other.name === node.name);
        const checked = group.find((other) => other.checked);
        return node === (checked || group[0]);
      });
    },

    canFocus(node) {
      return node.isConnected && !node.disabled && node.getClientRects().length > 0 && getComputedStyle(node).visibility !== 'hidden';
    },

    // The control a dialog starts on: its first, passing over the × in its title row, which is there
    // for the mouse (Escape does the same from the keyboard).
    firstControl(dialog) {
      const stops = this.tabStops(dialog);
      return stops.find((node) => !node.classList.contains('modal-close')) || stops[0] || null;
    },

    // Moves the focus by script. After a key press the focus mark shows as it does for Tab: the
    // engines otherwise keep the mark hidden for script focus once the mouse has been used.
    focus(node) {
      if (this.byKey) node.focus({ focusVisible: true });
      else node.focus();
    },

    // Whether a key press is Tab or Shift+Tab. With Shift the X keymap gives ISO_Left_Tab, which the
    // webview reports with the key value "Unidentified"; only the key's code still names Tab.
    isTabKey(event) {
      return event.key === 'Tab' || (event.key === 'Unidentified' && (event.code === 'Tab' || event.keyCode === 9));
    },

    // While a dialog is open Tab and Shift+Tab go round its own controls only: the page behind it
    // would otherwise take the focus, and Enter or Space there would act on a page the user cannot see.
    trapTab(event) {
      if (!this.isTabKey(event) || event.ctrlKey || event.altKey || event.metaKey) return;
      const dialog = this.topmost();
      if (!dialog) return;
      const stops = this.tabStops(dialog);
      event.preventDefault();
      if (stops.length === 0) return;
      const active = document.activeElement;
      let index = stops.indexOf(active);
      if (index < 0 && dialog.contains(active)) {
        // Focus on something Tab does not stop at: go on from its place in the dialog.
        const after = stops.findIndex((node) => active.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING);
        index = after < 0 ? stops.length : after;
        if (!event.shiftKey) index -= 1;
      } else if (index < 0) {
        index = event.shiftKey ? 0 : -1;
      }
      const next = stops[(index + (event.shiftKey ? -1 : 1) + stops.length) % stops.length];
      next.focus({ focusVisible: true });
    },

    remember(node) {
      if (!(node instanceof Element)) return;
      this.recent = this.recent.filter((other) => other !== node && other.isConnected).concat(node).slice(-8);
    },

    // Who opened `dialog`: the newest element that had the focus outside it. When that lies in a
    // dialog that has just closed (one dialog led to the next, as the wizard list to its editor),
    // the focus goes back where that one would have given it.
    openerOf(dialog, closing) {
      const candidates = [...this.recent, document.activeElement].filter((node) => node && node !== document.body && !dialog.contains(node));
      const opener = candidates[candidates.length - 1] || null;
      if (!opener) return null;
      const left = closing.find((other) => other.contains(opener));
      return left ? this.opened.get(left).opener : opener;
    },

    // The focus has nowhere to stay: on the page's body, or on something that has gone or is hidden.
    focusLost() {
      const active = document.activeElement;
      return !active || active === document.body || !this.canFocus(active);
    },

    // Where `node` stands, for finding what takes its place should it be rebuilt: the nearest
    // ancestor with an id, and each step down from there by tag, class and tooltip (a list item
    // carries its project's path there), with its place among its siblings.
    placeOf(node) {
      const steps = [];
      let current = node;
      while (current && current !== document.body && !current.id) {
        const parent = current.parentElement;
        if (!parent) return null;
        steps.unshift({ tag: current.tagName, className: current.getAttribute('class') || '', title: current.getAttribute('title'),
          index: [...parent.children].indexOf(current) });
        current = parent;
      }
      return current && current.id ? { root: current.id, steps } : null;
    },

    // The element at `place` now: a rebuilt item is found by its tooltip before its position.
    atPlace(place) {
      /** @type {Element | null} */
      let current = place && document.getElementById(place.root);
      for (const step of place ? place.steps : []) {
        if (!current) return null;
        const alike = [...current.children].filter((child) => child.tagName === step.tag
          && (child.getAttribute('class') || '') === step.className);
        current = alike.find((child) => child.getAttribute('title') === step.title && step.title !== null)
          || (current.children[step.index] && alike.includes(current.children[step.index]) ? current.children[step.index] : null);
      }
      return current;
    },

    // Of the ancestors of where the opener stood, the nearest still shown that has an id: focused
    // there, the next Enter or Space acts on nothing, and Tab goes on from the opener's region.
    regionOf(place) {
      let region = place && document.getElementById(place.root);
      while (region && region !== document.body && !(region.id && region.getClientRects().length > 0)) region = region.parentElement;
      if (!region || region === document.body) return null;
      if (!region.hasAttribute('tabindex')) {
        // Focusable for this once only: a click into the region afterwards lands where it did before.
        region.setAttribute('tabindex', '-1');
        region.addEventListener('blur', () => region.removeAttribute('tabindex'), { once: true });
      }
      return region;
    },

    giveBack(opener, place) {
      const dialog = this.topmost();
      if (opener && this.canFocus(opener) && (!dialog || dialog.contains(opener))) {
        this.focus(opener);
        return;
      }
      if (dialog) {
        const first = this.firstControl(dialog);
        if (first) this.focus(first);
        return;
      }
      // What opened the dialog has gone: what took its place (the item of a list rebuilt meanwhile),
      // else the region it stood in; never an action the user did not aim at, such as the toolbar's
      // first button.
      const successor = opener && !opener.isConnected ? this.atPlace(place) : null;
      if (successor && this.canFocus(successor)) {
        this.focus(successor);
        return;
      }
      const region = this.regionOf(place);
      if (region) {
        this.focus(region);
      } else if (document.activeElement && document.activeElement !== document.body) {
        /** @type {HTMLElement} */ (document.activeElement).blur();
      }
    },

    update() {
      const closing = [...this.opened.keys()].filter((dialog) => !this.isOpen(dialog));
      const opening = [...document.querySelectorAll('.modal-overlay, .confirm-dialog-overlay')]
        .filter((dialog) => this.isOpen(dialog) && !this.opened.has(dialog));
      for (const dialog of opening) {
        const opener = this.openerOf(dialog, closing);
        const left = opener && closing.find((other) => this.opened.get(other).opener === opener);
        const record = { opener, place: left ? this.opened.get(left).place : opener && this.placeOf(opener), placed: null, at: this.actions };
        if (!dialog.contains(document.activeElement)) {
          record.placed = this.firstControl(dialog);
          if (record.placed) this.focus(record.placed);
        }
        this.opened.set(dialog, record);
      }
      for (const dialog of closing) {
        const { opener, place } = this.opened.get(dialog);
        this.opened.delete(dialog);
        const active = document.activeElement;
        if (this.focusLost() || dialog.contains(active)) this.giveBack(opener, place);
      }
      this.watchContents();
    },

    // A dialog's content may change while it is open (a list that loads after it has opened, one
    // rebuilt under the focus). Focus that fell out stays in the dialog, and focus the dialog placed
    // on opening that the user has not moved goes on to its first control as that arrives.
    contentChanged() {
      // A dialog that closed as its content changed (a question whose OK redraws the dialog below)
      // gives the focus back first, to its opener.
      if ([...this.opened.keys()].some((open) => !this.isOpen(open))) this.update();
      const dialog = this.topmost();
      const record = dialog && this.opened.get(dialog);
      if (!record) return;
      if (this.focusLost()) {
        const first = this.firstControl(dialog);
        if (first) this.focus(first);
        return;
      }
      if (!record.placed || record.at !== this.actions || document.activeElement !== record.placed) return;
      const first = this.firstControl(dialog);
      if (first && first !== record.placed) {
        record.placed = first;
        this.focus(first);
      }
    },

    watchContents() {
      this.contents.disconnect();
      for (const dialog of this.opened.keys()) this.contents.observe(dialog, { childList: true, subtree: true });
    },

    // Installed once by the page's start-up.
    install() {
      document.addEventListener('keydown', (event) => {
        this.byKey = true;
        this.actions += 1;
        this.trapTab(event);
      }, true);
      document.addEventListener('pointerdown', () => {
        this.byKey = false;
        this.actions += 1;
      }, true);
      document.addEventListener('focusin', (event) => this.remember(event.target), true);
      this.remember(document.activeElement);
      this.contents = new MutationObserver(() => this.contentChanged());
      const shown = new MutationObserver(() => this.update());
      const watch = (dialog) => shown.observe(dialog, { attributes: true, attributeFilter: ['class', 'style'] });
      document.querySelectorAll('.modal-overlay, .confirm-dialog-overlay').forEach(watch);
      // Dialogs that modules build at start-up or on demand join the page's body later.
      new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) if (this.isDialog(node)) watch(node);
        }
        this.update();
      }).observe(document.body, { childList: true });
      this.update();
    },
  };

  window.dialogFocus = dialogFocus;
})();
