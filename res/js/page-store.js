// The page's stores in local storage, each a key holding one text. Every store reads and writes its
// key here, so that what one store cannot read is never lost to the next write of it: the text is
// kept aside, under `<key>-unreadable` unless the store names its own key for it, as soon as it has
// been read, before anything can write the key again. `pageStore` is the page's handle on it.

(() => {
  const stores = new Map();

  function storage() {
    return window.localStorage;
  }

  // The keys that hold `key`'s kept texts: its own aside key, and those made beside it when it
  // already held another text.
  function asideKeys(aside) {
    const found = [];
    const all = storage();
    for (let i = 0; i < all.length; i += 1) {
      const name = all.key(i);
      if (name === aside || (name !== null && name.startsWith(aside + '-'))) found.push(name);
    }
    return found;
  }

  // Keeps `text` under the aside key, or beside an older text kept there; a text kept already is
  // kept once. Throws when storage refuses.
  function keepAside(aside, text) {
    const kept = asideKeys(aside);
    if (kept.some((name) => storage().getItem(name) === text)) return;
    storage().setItem(kept.includes(aside) ? `${aside}-${Date.now()}` : aside, text);
  }

  class PageStore {
    // `read(text)` answers { value, whole } for a text the store can take (`whole` false when some of
    // it is left out) and throws for one it cannot; without it the text is the value as it stands.
    // `aside` is the key unreadable text goes to; `onUnreadable(kept)` hears, once a run, that the
    // stored text could not be read whole and whether it was kept.
    /** @param {string} key @param {{ read?: Function, aside?: string, onUnreadable?: Function }} [options] */
    constructor(key, { read, aside, onUnreadable } = {}) {
      this.key = key;
      this.read = read || null;
      this.aside = aside || key + '-unreadable';
      this.onUnreadable = onUnreadable || null;
      // No write goes over a text that could not be kept aside: it stays as the only copy.
      this.locked = false;
      this.reported = false;
      // Whether the stored text has been looked at in this run: a write before any read reads first.
      this.looked = false;
    }

    // Whether a stored text can be unreadable to this store, and so be kept aside.
    get checksText() {
      return this.read !== null;
    }

    // { value, readable, present }: the value read (undefined when the key is absent, unreadable or
    // storage cannot be read), whether the stored text was read whole, and whether there was one.
    load() {
      this.looked = true;
      let text;
      try {
        text = storage().getItem(this.key);
      } catch (error) {
        console.error(`Cannot read the stored ${this.key}:`, error);
        return { value: undefined, readable: false, present: false };
      }
      if (text === null) return { value: undefined, readable: true, present: false };
      if (!this.read) return { value: text, readable: true, present: true };
      let value;
      let whole = false;
      try {
        ({ value, whole } = this.read(text));
      } catch (error) {
        console.error(`The stored ${this.key} cannot be read:`, error && error.message ? error.message : error);
        value = undefined;
      }
      if (!whole) this.setAside(text);
      return { value, readable: whole, present: true };
    }

    setAside(text) {
      let kept = true;
      try {
        keepAside(this.aside, text);
        console.warn(`The stored text of ${this.key} that could not be read whole is kept under ${this.aside}`);
      } catch (error) {
        console.error(`Cannot keep the unreadable text of ${this.key} aside:`, error);
        this.locked = true;
        kept = false;
      }
      if (this.onUnreadable && !this.reported) {
        this.reported = true;
        this.onUnreadable(kept);
      }
    }

    // Writes `text` as the store's whole content, once the text it replaces has been looked at;
    // throws when storage refuses it, or when an unreadable text stands in the key that could not be
    // kept aside.
    save(text) {
      if (!this.looked) this.load();
      if (this.locked) throw new Error(`the unreadable text of ${this.key} could not be kept aside`);
      storage().setItem(this.key, text);
    }
  }

  // The store of `key`, one object a key however often it is asked for; the options of its first
  // opening hold.
  function open(key, options) {
    if (!stores.has(key)) stores.set(key, new PageStore(key, options));
    return stores.get(key);
  }

  // The one reader of every store that holds a list of records. An empty text is the empty list;
  // entries that are not records are left out of the value, and the text is then not read whole,
  // so that it is kept aside and no write of what was read loses them.
  function readList(key, text) {
    if (text === '') return { value: [], whole: true };
    const parsed = JSON.parse(text);
    if (!Array.isArray(parsed)) throw new Error('the stored value is not a list');
    const list = parsed.filter(window.pageHelpers.isRecord);
    if (list.length !== parsed.length) console.error(`${parsed.length - list.length} stored entries of ${key} are not records and are ignored`);
    return { value: list, whole: list.length === parsed.length };
  }

  // The store of `key` holding a list of records; `options` as `open`'s, without `read`.
  function openList(key, options = {}) {
    return open(key, { ...options, read: (text) => readList(key, text) });
  }

  window.pageStore = {
    open,
    openList,
    // Every store the page has opened.
    all: () => [...stores.values()],
  };
})();
