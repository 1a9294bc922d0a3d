// What every page module needs and would otherwise write again: a text in the user's language, the
// test for a plain record, the text of a failure, the command bridge, the wiring of a dialog, one
// item of the block context menu. Loaded after the translations and before every module; no side
// effects of its own.

(function definePageHelpers() {
  // The translation of `key`, or `fallback` where the translations are not there.
  function text(key, fallback, params) {
    return typeof window.t === 'function' ? window.t(key, params) : fallback;
  }

  // A JSON object: not null, not an array.
  function isRecord(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // What a failure says: its message where it has one, else the failure itself as text.
  function errorText(error) {
    if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // The host's call function, or null on a page without a host.
  function bridgeInvoke() {
    const host = window.__HOST_INTERNALS__;
    return host && typeof host.invoke === 'function' ? host.invoke : null;
  }

  // Wires a dialog: each of `buttons` (element id to action; a missing element is passed over)
  // runs its action when clicked, and a click on the backdrop runs `close`. With `wholeClick`, only
  // a press and a release both on the backdrop close it, so that a press inside the dialog released
  // outside (choosing an answer, selecting text) does not.
  function wireDialog(overlay, buttons, close, { wholeClick = false } = {}) {
    for (const [id, action] of Object.entries(buttons)) {
      const element = document.getElementById(id);
      if (element) element.addEventListener('click', () => action());
    }
    if (!overlay || !close) return;
    let pressedOnOverlay = !wholeClick;
    if (wholeClick) {
      overlay.addEventListener('mousedown', (event) => { pressedOnOverlay = event.target === overlay; });
    }
    overlay.addEventListener('click', (event) => {
      const outside = pressedOnOverlay && event.target === overlay;
      if (wholeClick) pressedOnOverlay = false;
      if (outside) close();
    });
  }

  // Adds one item to the context menu of the blocks, once however often the workspace is rebuilt:
  // `label` is asked each time the menu opens, so the item speaks the language current then;
  // `offered(block)` says whether a block gets it. `what` names the item in the log.
  function addBlockMenuItem({ id, weight, label, offered, run, what }) {
    const registry = typeof Blockly !== 'undefined' && Blockly.ContextMenuRegistry
      ? Blockly.ContextMenuRegistry.registry : null;
    if (!registry) {
      console.warn(`Blockly not loaded, cannot register ${what} context menu`);
      return;
    }
    try {
      if (registry.getItem(id)) return;
      registry.register({
        id,
        weight,
        scopeType: Blockly.ContextMenuRegistry.ScopeType.BLOCK,
        displayText: () => label(),
        preconditionFn: (scope) => (scope.block && !scope.block.isInFlyout && offered(scope.block) ? 'enabled' : 'hidden'),
        callback: (scope) => run(scope.block),
      });
    } catch (error) {
      console.error(`Failed to register ${what} context menu:`, error);
    }
  }

  window.pageHelpers = { text, isRecord, errorText, bridgeInvoke, wireDialog, addBlockMenuItem };
})();
