// The template store's tables and record rules: the icons, colours and defaults of a template, the
// reading of its icon and hue, the one reader and writer of a stored list of records, and the page's
// one check of template blocks from outside. `templateManager` and `categoryManager`
// (blockly-config.js) keep their records by these.
//
// Templates and the user's categories live in local storage and are read afresh by every operation,
// so that two operations always see each other's writes. A stored text that cannot be read as a list
// is reported on the console and treated as an empty list; it is not overwritten until the user
// really changes something, so starting the page never destroys what is there.

const TEMPLATE_VERSION = '2';

const TEMPLATE_ICONS = {
  star: '⭐',
  heart: '❤️',
  lightning: '⚡',
  fire: '🔥',
  leaf: '🌿',
  gem: '💎',
  rocket: '🚀',
  flag: '🚩',
  bookmark: '🔖',
  folder: '📁',
  document: '📄',
  code: '💻',
  chat: '💬',
  search: '🔍',
  tool: '🔧',
  custom: '📦',
};

const TEMPLATE_COLORS = {
  green: 120,
  cyan: 180,
  blue: 230,
  purple: 290,
  pink: 330,
  red: 0,
  orange: 30,
  yellow: 60,
};

const TEMPLATE_DEFAULTS = {
  color: 330,
  icon: 'custom',
  category: 'default',
  description: '',
  version: TEMPLATE_VERSION,
};

const TEMPLATE_PREVIEW_LIMIT = 50;

function hasOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// A hue the block editor accepts: hue 0 is red, only a missing or unusable value falls back.
function templateHue(color) {
  return typeof color === 'number' && Number.isFinite(color) && color >= 0 && color <= 360
    ? color
    : TEMPLATE_DEFAULTS.color;
}

// An icon name this page has; any other value stands for the default.
function templateIcon(icon) {
  return typeof icon === 'string' && hasOwn(TEMPLATE_ICONS, icon) ? icon : TEMPLATE_DEFAULTS.icon;
}

function templateIconEmoji(icon) {
  return TEMPLATE_ICONS[templateIcon(icon)];
}

function textOr(value, fallback) {
  return typeof value === 'string' ? value : fallback;
}

// The first `limit` UTF-16 units of `text`, one fewer where the cut would split a surrogate pair.
function cutUtf16(text, limit) {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

function newStoreId() {
  return Date.now() + '_' + Math.random().toString(36).slice(2, 11);
}

// One stored list of records. `clean` says whether the text was a list of records throughout, so
// that callers know whether writing it back would lose anything the user had (the text is kept
// aside then, before any write).
function storedList(key) {
  return window.pageStore.openList(key);
}

function readStoredList(key) {
  const { value, readable } = storedList(key).load();
  return { list: value || [], clean: readable };
}

function writeStoredList(key, list) {
  storedList(key).save(JSON.stringify(list));
}

// The refusal of the page's one check of block data from outside, given what `check` hands it,
// or null when the check lets it in.
function doorRefusal(check) {
  const door = window.workspaceDoor;
  if (!door) return null;
  try {
    check(door);
    return null;
  } catch (error) {
    if (door.refusalOf(error)) return error;
    throw error;
  }
}

// Why the block editor may not have a template's blocks, or null when it may. `present` is the
// number of blocks that stay beside them.
function templateBlocksRefusal(state, present = 0) {
  return doorRefusal((door) => door.checkBlock(state, { present }));
}

window.TEMPLATE_ICONS = TEMPLATE_ICONS;
window.TEMPLATE_COLORS = TEMPLATE_COLORS;
window.TEMPLATE_DEFAULTS = TEMPLATE_DEFAULTS;
