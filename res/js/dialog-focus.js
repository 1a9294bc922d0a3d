// Where the keyboard focus goes while dialogs open, stay open and close. A dialog that opens takes
// the focus on its first control; while it is open Tab and Shift+Tab go round its own controls
// only; when it closes the focus goes back to what had it when the dialog opened. Dialogs are the
// page's overlays, shown by a class (or the API-key dialog by its display style), whoever shows
// them: their visibility is watched here, so that no dialog needs code of its own for it.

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

  giveBack(opener) {
    const dialog = this.topmost();
    if (opener && this.canFocus(opener) && (!dialog || dialog.contains(opener))) {
      this.focus(opener);
      return;
    }
    // What opened the dialog has gone: the dialog below, else the toolbar.
    const fallback = dialog ? this.firstControl(dialog) : [...document.querySelectorAll('.toolbar-btn')].find((node) => this.canFocus(node));
    if (fallback) this.focus(fallback);
  },

  update() {
    const closing = [...this.opened.keys()].filter((dialog) => !this.isOpen(dialog));
    const opening = [...document.querySelectorAll('.modal-overlay, .confirm-dialog-overlay')]
      .filter((dialog) => this.isOpen(dialog) && !this.opened.has(dialog));
    for (const dialog of opening) {
      const record = { opener: this.openerOf(dialog, closing), placed: null, at: this.actions };
      if (!dialog.contains(document.activeElement)) {
        record.placed = this.firstControl(dialog);
        if (record.placed) this.focus(record.placed);
      }
      this.opened.set(dialog, record);
    }
    for (const dialog of closing) {
      const { opener } = this.opened.get(dialog);
      this.opened.delete(dialog);
      const active = document.activeElement;
      if (this.focusLost() || dialog.contains(active)) this.giveBack(opener);
    }
    this.watchContents();
  },

  // A dialog's content may change while it is open (a list that loads after it has opened, one
  // rebuilt under the focus). Focus that fell out stays in the dialog, and focus the dialog placed
  // on opening that the user has not moved goes on to its first control as that arrives.
  contentChanged() {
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
