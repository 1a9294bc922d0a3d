// The one check of block data that comes from outside the page's own editing: a project file, a
// template, a wizard chain, a QR code, another computer, an AI answer. Everything is read before the
// editor sees any of it, and a refusal carries a text in the user's language that names its reason.
// `workspaceDoor` is the page's handle on it.

(() => {
  // A call to the backend takes 512 levels of nesting in an argument; a project holds the workspace
  // one level down, so a workspace that opens here can always be saved again.
  const MAX_DEPTH = 511;
  // Text from outside may nest as deep as the backend reads a user's file: a long chain nests two
  // levels a block and must reach the block count, to be refused for its length. Deeper text is no
  // workspace anyone made.
  const MAX_TEXT_DEPTH = 65536;
  const FALLBACK_BLOCK_LIMIT = 100;
  const FALLBACK_ZOOM = { minScale: 0.3, maxScale: 3 };
  // A type name from outside is shown, but only so much of it.
  const SHOWN_TYPE_LENGTH = 60;
  // Block members the editor reads as true or false.
  const FLAG_MEMBERS = ['collapsed', 'deletable', 'movable', 'editable', 'enabled', 'inline'];
  const TEMPLATE_PREFIX = 'moskel_template_';

  const dt = pageHelpers.text;
  const isRecord = pageHelpers.isRecord;

  function isFiniteNumber(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }

  function blockLimit() {
    return typeof BLOCK_LIMIT === 'number' ? BLOCK_LIMIT : FALLBACK_BLOCK_LIMIT;
  }

  // A refusal: `reason` is one of tooDeep, tooManyBlocks, unknownType, unreadable and badView;
  // `message` is what the user is told.
  class WorkspaceRefusal extends Error {
    constructor(reason, message, detail) {
      super(message);
      this.name = 'WorkspaceRefusal';
      this.reason = reason;
      this.detail = detail || '';
    }
  }

  const refuse = {
    tooDeep: () => new WorkspaceRefusal('tooDeep',
      dt('workspace.refused.tooDeep', 'The block data is nested too deeply to be read.')),
    tooManyBlocks: (count, limit) => new WorkspaceRefusal('tooManyBlocks',
      dt('workspace.refused.tooManyBlocks', `Too many blocks: the workspace would hold ${count} blocks, more than the limit of ${limit}.`,
        { count, limit })),
    unknownType: (type) => {
      const shown = typeof type === 'string' ? type.slice(0, SHOWN_TYPE_LENGTH) : String(typeof type);
      return new WorkspaceRefusal('unknownType',
        dt('workspace.refused.unknownType', `A block type this program does not have: ${shown}`, { type: shown }));
    },
    unreadable: (detail) => new WorkspaceRefusal('unreadable',
      dt('workspace.refused.unreadable', 'The block data cannot be read.'), detail),
    badView: (range) => new WorkspaceRefusal('badView',
      dt('workspace.refused.badView', 'The view settings cannot be read.', { min: range.minScale, max: range.maxScale })),
  };

  // Whether a value nests deeper than `limit` (the outermost array or object counting as 1). Walked
  // without recursion, so that no depth a file can hold overflows the page's stack.
  function nestsDeeperThan(value, limit) {
    const pending = [[value, 1]];
    while (pending.length > 0) {
      const [current, depth] = pending.pop();
      if (current === null || typeof current !== 'object') continue;
      if (depth > limit) return true;
      for (const member of Object.values(current)) {
        if (member !== null && typeof member === 'object') pending.push([member, depth + 1]);
      }
    }
    return false;
  }

  // Reads JSON text from outside (a workspace from another computer, a wizard file) into a value.
  // The text is checked first as the backend's reader reads a user's file, so that what the page
  // takes in the backend can take back: a text the reader refuses is refused with the reader's own
  // reason, nesting deeper than it reads at its first bracket too many, before anything of it is
  // built (parsing such text costs seconds and gigabytes). What is parsed then passes the checks of
  // what it holds.
  function parseText(text) {
    const source = String(text);
    try {
      window.jsonTextCheck.check(source, MAX_TEXT_DEPTH);
    } catch (error) {
      if (!(error instanceof window.jsonTextCheck.JsonTextFault)) throw error;
      throw error.tooDeep ? refuse.tooDeep() : new WorkspaceRefusal('unreadable', error.message);
    }
    return JSON.parse(source);
  }

  // The block language's own types: the word and text blocks, and the template blocks this page has
  // defined. Types the editor library registers for itself (`text`, `controls_if`, ...) are not ours.
  function textTypes() {
    return new Set(typeof TEXT_BLOCKS !== 'undefined' ? TEXT_BLOCKS.map((row) => row[0]) : []);
  }

  function ownTypes() {
    const types = textTypes();
    if (typeof WORD_BLOCK_KINDS !== 'undefined') {
      for (const [kind, , words] of WORD_BLOCK_KINDS) {
        for (const word of words) types.add(`moskel_${kind}_${word}`);
      }
    }
    return types;
  }

  function isDefined(type) {
    return typeof Blockly !== 'undefined' && Object.prototype.hasOwnProperty.call(Blockly.Blocks, type);
  }

  function isOwnType(type, own) {
    if (typeof type !== 'string') return false;
    if (own.has(type)) return isDefined(type);
    return type.startsWith(TEMPLATE_PREFIX) && type.length > TEMPLATE_PREFIX.length && isDefined(type);
  }

  // The block states of one serialized chain with its input blocks, and of every block below them.
  function eachBlock(tops, visit) {
    const pending = [...tops].reverse();
    while (pending.length > 0) {
      const state = pending.pop();
      visit(state);
      if (!isRecord(state)) continue;
      if (isRecord(state.inputs)) {
        for (const input of Object.values(state.inputs)) {
          if (isRecord(input) && input.block !== undefined) pending.push(input.block);
        }
      }
      if (isRecord(state.next) && state.next.block !== undefined) pending.push(state.next.block);
    }
  }

  function countBlocks(tops) {
    let count = 0;
    eachBlock(tops, () => { count += 1; });
    return count;
  }

  // One block state, without what is below it.
  function checkBlockState(state, context) {
    if (!isRecord(state)) throw refuse.unreadable('a block is not a record');
    if (!isOwnType(state.type, context.own)) {
      if (typeof state.type !== 'string') throw refuse.unreadable('a block has no type name');
      throw refuse.unknownType(state.type);
    }
    if (state.id !== undefined) {
      if (typeof state.id !== 'string' || state.id === '') throw refuse.unreadable('a block id is not a text');
      if (context.ids.has(state.id)) throw refuse.unreadable('two blocks share an id');
      context.ids.add(state.id);
    }
    for (const axis of ['x', 'y']) {
      if (state[axis] !== undefined && !isFiniteNumber(state[axis])) throw refuse.unreadable(`a block's ${axis} is not a number`);
    }
    for (const flag of FLAG_MEMBERS) {
      if (state[flag] !== undefined && typeof state[flag] !== 'boolean') throw refuse.unreadable(`a block's ${flag} is not true or false`);
    }
    if (state.data !== undefined && typeof state.data !== 'string') throw refuse.unreadable('a block\'s data is not a text');
    if (state.fields !== undefined) {
      if (!isRecord(state.fields)) throw refuse.unreadable('a block\'s fields are not a record');
      const names = Object.keys(state.fields);
      const hasText = context.text.has(state.type);
      if (names.some((name) => !(hasText && name === 'TEXT'))) throw refuse.unreadable(`${state.type} has no such field`);
      if (hasText && state.fields.TEXT !== undefined && typeof state.fields.TEXT !== 'string') {
        throw refuse.unreadable('a block\'s text is not a text');
      }
    }
    // The word blocks take no input blocks, no shadow blocks and no icons.
    if (state.inputs !== undefined && !(isRecord(state.inputs) && Object.keys(state.inputs).length === 0)) {
      throw refuse.unreadable(`${state.type} takes no input blocks`);
    }
    if (state.icons !== undefined && !(isRecord(state.icons) && Object.keys(state.icons).length === 0)) {
      throw refuse.unreadable(`${state.type} carries no icons`);
    }
    if (state.next !== undefined) {
      if (!isRecord(state.next) || state.next.shadow !== undefined || !isRecord(state.next.block)) {
        throw refuse.unreadable('a block\'s next member holds no block');
      }
    }
  }

  // Loads the data into a workspace without a view, so that anything else the editor refuses fails
  // there and not halfway into the user's.
  function tryHeadless(state) {
    if (typeof Blockly === 'undefined') return;
    const scratch = new Blockly.Workspace();
    const events = Blockly.Events.isEnabled();
    if (events) Blockly.Events.disable();
    try {
      Blockly.serialization.workspaces.load(state, scratch);
    } catch (error) {
      throw refuse.unreadable(error && error.message ? error.message : String(error));
    } finally {
      scratch.dispose();
      if (events) Blockly.Events.enable();
    }
  }

  // The top-level blocks of a serialization, or none when it holds no list of them.
  function topBlocks(state) {
    return isRecord(state.blocks) && Array.isArray(state.blocks.blocks) ? state.blocks.blocks : [];
  }

  // A member name from outside, shown only so far.
  function shownName(name) {
    return JSON.stringify(name.slice(0, SHOWN_TYPE_LENGTH));
  }

  // The members the editor writes for a workspace of word blocks: `blocks` alone (an empty
  // workspace is {}), holding the format version and the list of top-level blocks. Whatever else
  // the editor would load (workspace comments, variables...) this page never makes.
  function checkMembers(state) {
    for (const name of Object.keys(state)) {
      if (name !== 'blocks') throw refuse.unreadable(`the workspace holds ${shownName(name)}, which this program does not make`);
    }
    if (state.blocks === undefined) return;
    if (!isRecord(state.blocks)) throw refuse.unreadable('blocks is not a record');
    for (const name of Object.keys(state.blocks)) {
      if (name !== 'languageVersion' && name !== 'blocks') {
        throw refuse.unreadable(`the blocks hold ${shownName(name)}, which this program does not make`);
      }
    }
    const version = state.blocks.languageVersion;
    if (version !== undefined && !isFiniteNumber(version)) throw refuse.unreadable('the language version is not a number');
    // The editor walks the list whenever `blocks` is there: without one it fails.
    if (!Array.isArray(state.blocks.blocks)) throw refuse.unreadable('the blocks are not a list');
  }

  // Checks a whole workspace serialization. `present` is the number of blocks that stay beside it
  // (0 when it replaces the workspace). Answers the number of blocks it holds; throws a refusal.
  function checkWorkspace(state, { present = 0 } = {}) {
    if (!isRecord(state)) throw refuse.unreadable('not a workspace');
    // Counted first, before anything is built and before the depth: a long chain nests two levels
    // a block, and what is wrong with it is its length.
    const tops = topBlocks(state);
    const count = countBlocks(tops);
    const limit = blockLimit();
    if (present + count > limit) throw refuse.tooManyBlocks(present + count, limit);
    if (nestsDeeperThan(state, MAX_DEPTH)) throw refuse.tooDeep();
    checkMembers(state);
    const context = { own: ownTypes(), text: textTypes(), ids: new Set() };
    eachBlock(tops, (block) => checkBlockState(block, context));
    if (count > 0) tryHeadless(state);
    return count;
  }

  // Checks one block state with the chain below it (a template's blocks), as a workspace of its own.
  function checkBlock(state, options) {
    if (!isRecord(state)) throw refuse.unreadable('not a block');
    return checkWorkspace({ blocks: { languageVersion: 0, blocks: [state] } }, options);
  }

  // The editor's zoom range.
  function zoomRange() {
    const options = typeof workspace !== 'undefined' && workspace && workspace.options ? workspace.options.zoomOptions : null;
    return options && isFiniteNumber(options.minScale) && isFiniteNumber(options.maxScale) ? options : FALLBACK_ZOOM;
  }

  // Checks a project's view settings: finite numbers, the zoom within the editor's range. A zoom of
  // 0 or none keeps the editor's scale; absent settings change nothing. They stand beside the
  // workspace in the project and nest no deeper than it may, so that the project can be saved again.
  function checkView(settings) {
    if (settings === undefined || settings === null) return;
    const range = zoomRange();
    if (!isRecord(settings) || nestsDeeperThan(settings, MAX_DEPTH)) throw refuse.badView(range);
    for (const key of ['zoom', 'scrollX', 'scrollY']) {
      if (settings[key] !== undefined && !isFiniteNumber(settings[key])) throw refuse.badView(range);
    }
    const zoom = settings.zoom;
    if (zoom !== undefined && zoom !== 0 && (zoom < range.minScale || zoom > range.maxScale)) throw refuse.badView(range);
  }

  // A plain value nesting no deeper than the backend takes (a wizard record as it is stored).
  function checkDepth(value) {
    if (nestsDeeperThan(value, MAX_DEPTH)) throw refuse.tooDeep();
  }

  // The serialization of one chain made from `items`, each { type, text } (text for the blocks with
  // a text field, otherwise ignored), its first block at (x, y). An entry that is not an item is
  // refused: it must not cut the chain short unseen.
  function chainWorkspace(items, x, y) {
    const text = textTypes();
    let next = null;
    for (let i = items.length - 1; i >= 0; i -= 1) {
      const item = items[i];
      if (!isRecord(item)) throw refuse.unreadable('a chain entry is not a block');
      if (typeof item.type !== 'string') throw refuse.unreadable('a chain entry has no type name');
      const state = { type: item.type };
      if (text.has(item.type) && typeof item.text === 'string') state.fields = { TEXT: item.text };
      if (next !== null) state.next = { block: next };
      next = state;
    }
    if (next !== null) Object.assign(next, { x, y });
    return { blocks: { languageVersion: 0, blocks: next === null ? [] : [next] } };
  }

  // The refusal of an error, or null for any other error.
  function refusalOf(error) {
    return error instanceof WorkspaceRefusal ? error : null;
  }

  // The backend's whole rejection of a project or template file that nests deeper than it reads:
  // what is wrong with the file is this check's own reason, told in the user's language.
  const FILE_TOO_DEEP = 'The block data is nested too deeply to be read.';

  // The refusal that the backend's rejection of a file (a project, a template) stands for, or the
  // rejection as it came.
  function fileRejection(error) {
    return error === FILE_TOO_DEEP ? refuse.tooDeep() : error;
  }

  // What the user is told of a failure to read a file: the page's own reason where the backend
  // refused the file for one of them, in the user's language.
  function fileFailureText(error) {
    return pageHelpers.errorText(fileRejection(error));
  }

  // Why the chain made from `items` (see `chainWorkspace`) may not go in, or null when it may.
  // `present` is the number of blocks that stay beside it.
  function chainRefusal(items, { x = 0, y = 0, present = 0 } = {}) {
    try {
      checkWorkspace(chainWorkspace(items, x, y), { present });
      return null;
    } catch (error) {
      if (refusalOf(error)) return error;
      throw error;
    }
  }

  window.workspaceDoor = {
    MAX_DEPTH,
    WorkspaceRefusal,
    checkWorkspace,
    checkBlock,
    checkView,
    checkDepth,
    parseText,
    chainWorkspace,
    chainRefusal,
    refusalOf,
    fileRejection,
    fileFailureText,
  };
})();
