// What every page module needs and would otherwise write again: a text in the user's language, the
// test for a plain record, the text of a failure, the command bridge, the wiring of a dialog, one
// item of the block context menu. Loaded after the translations and before every module; no side
// effects of its own.

(function definePageHelpers() {
  // The translation of `key`, or `fallback` where the translations are not there.
  function text(key, fallback, params) {
    return typeof window.t === 'function' ? window.t(key, params) : fallback; // optional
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

  // Answers asked for ahead of their callers, by command and arguments: for each, the promises of
  // the answers not yet taken, oldest first.
  const answersAhead = new Map();

  function callKey(command, args) {
    return JSON.stringify(args === undefined ? [command] : [command, args]);
  }

  function hostInvoke() {
    const host = window.__HOST_INTERNALS__;
    return host && typeof host.invoke === 'function' ? host.invoke : null; // bridge
  }

  // The host's call function, or null on a page without a host. A call that one of the reads sent
  // ahead stands for (the same command with the same arguments) takes that read's answer instead
  // of asking again.
  function bridgeInvoke() {
    const call = hostInvoke();
    if (!call) return null;
    return (command, args) => {
      const key = callKey(command, args);
      const waiting = answersAhead.get(key);
      if (waiting) {
        const answer = waiting.shift();
        if (waiting.length === 0) answersAhead.delete(key);
        return answer;
      }
      return args === undefined ? call(command) : call(command, args);
    };
  }

  // Sends `reads` (each [command] or [command, args]) together now, each to be taken by the first
  // call that it stands for, so that their answers come in while the page goes on with other work.
  // The reads must be those of callers that come soon and in any case before `dropReadsAhead`: a
  // read ahead answers as of when it was sent.
  function sendReadsAhead(reads) {
    const call = hostInvoke();
    if (!call) return;
    for (const [command, args] of reads) {
      const answer = args === undefined ? call(command) : call(command, args);
      // A read whose caller never comes must not end as an unhandled rejection; the caller that
      // takes it still sees the failure.
      answer.catch(() => {});
      const key = callKey(command, args);
      answersAhead.set(key, [...(answersAhead.get(key) || []), answer]);
    }
  }

  // The reads sent ahead that no caller took are dropped: a later call asks the backend again.
  function dropReadsAhead() {
    answersAhead.clear();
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

  window.pageHelpers = { text, isRecord, errorText, bridgeInvoke, sendReadsAhead, dropReadsAhead, wireDialog, addBlockMenuItem };
})();
