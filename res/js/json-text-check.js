// JSON text from outside, checked as the backend's strict reader reads it: the same texts are
// refused, for the same reason, at the same line and column (counted in UTF-8 bytes), so that what
// the page takes in the backend takes back (a workspace the page applied can always be saved). A
// text nesting deeper than allowed is refused at the first bracket too many, before anything of it
// is built. `jsonTextCheck` is the page's handle on it; it builds nothing.

(() => {
  // Why a text cannot be read: `message` as the backend's reader words it, with its position, and
  // `tooDeep` for nesting beyond the limit (whose text the caller chooses).
  class JsonTextFault extends Error {
    constructor(message, tooDeep = false) {
      super(message);
      this.name = 'JsonTextFault';
      this.tooDeep = tooDeep;
    }
  }

  const QUOTE = 0x22;
  const BACKSLASH = 0x5c;
  // The characters a string may hold between escapes: neither a quote, a backslash, a control
  // character nor a surrogate (a pair is taken on its own).
  const PLAIN_RUN = /[^"\\\u0000-\u001f\ud800-\udfff]*/y;

  function isDigit(c) {
    return c >= 0x30 && c <= 0x39;
  }

  function hexValue(c) {
    if (c >= 0x30 && c <= 0x39) return c - 0x30;
    if (c >= 0x61 && c <= 0x66) return c - 0x61 + 10;
    if (c >= 0x41 && c <= 0x46) return c - 0x41 + 10;
    return -1;
  }

  // The UTF-8 length of text[from, to).
  function utf8Length(text, from, to) {
    let bytes = 0;
    for (let i = from; i < to; i += 1) {
      const c = text.charCodeAt(i);
      if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < to && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        bytes += 4;
        i += 1;
      } else bytes += 3;
    }
    return bytes;
  }

  // Throws if `text` is not one JSON value, nested at most `maxDepth` levels, that the backend's
  // reader takes; only blanks may follow the value.
  function check(text, maxDepth) {
    const source = String(text);
    const length = source.length;
    let pos = 0;

    // The reader's position texts: `index` is where reading stopped, `peeked` one byte past it, so
    // that a line end at fault is counted as read: the position is the start of the next line.
    const failAt = (message, index, peeked) => {
      const past = peeked && index < length;
      const newlinePeeked = past && source.charCodeAt(index) === 0x0a;
      const at = newlinePeeked ? index + 1 : Math.min(index, length);
      const lineStart = source.lastIndexOf('\n', at - 1) + 1;
      let line = 1;
      for (let n = source.indexOf('\n'); n >= 0 && n < at; n = source.indexOf('\n', n + 1)) line += 1;
      const column = utf8Length(source, lineStart, at) + (past && !newlinePeeked ? 1 : 0);
      return new JsonTextFault(`${message} at line ${line} column ${column}`);
    };
    const consumed = (message) => failAt(message, pos, false);
    const peekedFault = (message) => failAt(message, pos, true);
    const atEnd = () => pos >= length;

    // The next character past blanks, or -1 at the end.
    const peek = () => {
      while (pos < length) {
        const c = source.charCodeAt(pos);
        if (c !== 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) return c;
        pos += 1;
      }
      return -1;
    };

    const ident = (word) => {
      for (let i = 0; i < word.length; i += 1) {
        if (atEnd()) throw consumed('EOF while parsing a value');
        if (source.charCodeAt(pos) !== word.charCodeAt(i)) throw peekedFault('expected ident');
        pos += 1;
      }
    };

    const hex4 = () => {
      let value = 0;
      for (let i = 0; i < 4; i += 1) {
        if (atEnd()) throw consumed('EOF while parsing a string');
        const digit = hexValue(source.charCodeAt(pos));
        if (digit < 0) throw peekedFault('invalid escape');
        pos += 1;
        value = value * 16 + digit;
      }
      return value;
    };

    // After the opening quote; consumes the closing one.
    const string = () => {
      for (;;) {
        PLAIN_RUN.lastIndex = pos;
        PLAIN_RUN.test(source);
        pos = PLAIN_RUN.lastIndex;
        if (atEnd()) throw consumed('EOF while parsing a string');
        const c = source.charCodeAt(pos);
        if (c === QUOTE) {
          pos += 1;
          return;
        }
        if (c < 0x20) throw peekedFault('control character (\\u0000-\\u001F) found while parsing a string');
        if (c >= 0xd800 && c <= 0xdbff && pos + 1 < length && (source.charCodeAt(pos + 1) & 0xfc00) === 0xdc00) {
          pos += 2;
          continue;
        }
        // Half a surrogate pair has no UTF-8 form.
        if (c !== BACKSLASH) throw peekedFault('invalid unicode code point');
        pos += 1;
        if (atEnd()) throw consumed('EOF while parsing a string');
        const escaped = source.charCodeAt(pos);
        pos += 1;
        if (escaped === 0x75) {
          const unit = hex4();
          if (unit >= 0xdc00 && unit <= 0xdfff) throw consumed('lone leading surrogate in hex escape');
          if (unit >= 0xd800 && unit <= 0xdbff) {
            for (const next of [BACKSLASH, 0x75]) {
              if (atEnd()) throw consumed('unexpected end of hex escape');
              if (source.charCodeAt(pos) !== next) throw peekedFault('unexpected end of hex escape');
              pos += 1;
            }
            const low = hex4();
            if (low < 0xdc00 || low > 0xdfff) throw consumed('lone leading surrogate in hex escape');
          }
        } else if (!'"\\/bfnrt'.includes(source[pos - 1])) {
          pos -= 1;
          throw peekedFault('invalid escape');
        }
      }
    };

    const digits = () => {
      while (!atEnd() && isDigit(source.charCodeAt(pos))) pos += 1;
    };

    const number = () => {
      const start = pos;
      if (source.charCodeAt(pos) === 0x2d) pos += 1;
      if (atEnd()) throw consumed('EOF while parsing a value');
      const first = source.charCodeAt(pos);
      if (first === 0x30) {
        pos += 1;
        if (!atEnd() && isDigit(source.charCodeAt(pos))) throw peekedFault('invalid number');
      } else if (isDigit(first)) {
        digits();
      } else {
        throw peekedFault('invalid number');
      }
      if (!atEnd() && source.charCodeAt(pos) === 0x2e) {
        pos += 1;
        if (atEnd()) throw consumed('EOF while parsing a value');
        if (!isDigit(source.charCodeAt(pos))) throw peekedFault('invalid number');
        digits();
      }
      const e = atEnd() ? -1 : source.charCodeAt(pos);
      if (e === 0x65 || e === 0x45) {
        pos += 1;
        const sign = atEnd() ? -1 : source.charCodeAt(pos);
        if (sign === 0x2b || sign === 0x2d) pos += 1;
        if (atEnd()) throw consumed('EOF while parsing a value');
        if (!isDigit(source.charCodeAt(pos))) throw peekedFault('invalid number');
        digits();
      }
      // Too small for a double reads as zero; too large is refused.
      if (!Number.isFinite(Number(source.slice(start, pos)))) throw consumed('number out of range');
    };

    const scalar = (c) => {
      if (c === 0x6e) ident('null');
      else if (c === 0x74) ident('true');
      else if (c === 0x66) ident('false');
      else if (c === QUOTE) {
        pos += 1;
        string();
      } else if (c === 0x2d || isDigit(c)) number();
      else if (atEnd()) throw consumed('EOF while parsing a value');
      else throw peekedFault('expected value');
    };

    // Each open container: true for an array, with whether its first member is still to come.
    const arrays = [];
    const firsts = [];
    const open = (c) => {
      if (arrays.length >= maxDepth) throw new JsonTextFault('nested too deeply', true);
      arrays.push(c === 0x5b);
      firsts.push(true);
      pos += 1;
    };
    const close = () => {
      pos += 1;
      arrays.pop();
      firsts.pop();
    };

    // Whether another element follows in the open array.
    const nextElement = () => {
      const c = peek();
      const top = firsts.length - 1;
      if (firsts[top]) {
        firsts[top] = false;
        if (c === 0x5d) {
          close();
          return false;
        }
        if (atEnd()) throw consumed('EOF while parsing a list');
        return true;
      }
      if (c === 0x5d) {
        close();
        return false;
      }
      if (c === 0x2c) {
        pos += 1;
        if (peek() === 0x5d) throw peekedFault('trailing comma');
        if (atEnd()) throw consumed('EOF while parsing a list');
        return true;
      }
      if (atEnd()) throw consumed('EOF while parsing a list');
      throw peekedFault('expected `,` or `]`');
    };

    // Whether another member follows in the open object, its key and colon read.
    const nextKey = () => {
      let c = peek();
      const top = firsts.length - 1;
      if (!firsts[top]) {
        if (c === 0x7d) {
          close();
          return false;
        }
        if (c === 0x2c) {
          pos += 1;
          c = peek();
          if (c === 0x7d) throw peekedFault('trailing comma');
        } else if (atEnd()) {
          throw consumed('EOF while parsing an object');
        } else {
          throw peekedFault('expected `,` or `}`');
        }
      } else if (c === 0x7d) {
        close();
        return false;
      }
      firsts[top] = false;
      if (atEnd()) throw consumed('EOF while parsing an object');
      if (c !== QUOTE) throw peekedFault('key must be a string');
      pos += 1;
      string();
      if (peek() !== 0x3a) {
        if (atEnd()) throw consumed('EOF while parsing an object');
        throw peekedFault('expected `:`');
      }
      pos += 1;
      return true;
    };

    const value = () => {
      const c = peek();
      if (c !== 0x5b && c !== 0x7b) {
        scalar(c);
        return;
      }
      open(c);
      while (arrays.length > 0) {
        const more = arrays[arrays.length - 1] ? nextElement() : nextKey();
        if (!more) continue;
        const next = peek();
        if (next === 0x5b || next === 0x7b) open(next);
        else scalar(next);
      }
    };

    value();
    if (peek() !== -1) throw peekedFault('trailing characters');
  }

  window.jsonTextCheck = { check, JsonTextFault };
})();
