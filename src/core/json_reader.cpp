/*
 * Reads JSON through one pull interface over two sources, raw text and an already parsed value, so
 * that a record reader written once on read_struct and read_sequence serves both. An entry point
 * near the end builds the source, runs the caller's function on it and turns a thrown ReadFailure
 * into an error result. A container is walked by its begin call and then next_key or next_element
 * until that reports the end, and the value after each key or element must be consumed or skipped
 * before the next step. The text source shares a byte position between all its steps, the value
 * source a pointer to the pending value.
 */
#include "core/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <utility>

#include "core/json_string_scan.h"
#include "core/utf8.h"

namespace moskel::json {

namespace {

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable in a message; control
// bytes without a short form become a braced hex escape.
std::string quote_like_debug(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xf];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}

std::string describe_double(double d) { return "floating point `" + write_compact(Json(d)) + "`"; }

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  std::string text = "invalid type: ";
  text += found;
  text += ", expected ";
  text += expected;
  return text;
}

// Unwinds out of the caller's reading function as well; the entry points that build a source are
// where it is caught.
[[noreturn]] void throw_failure(std::string message) { throw ReadFailure{std::move(message)}; }

// ---------------------------------------------------------------------------------------------
// Reading from text.

class TextSource final : public Source {
 public:
  // `too_deep`, when given, is the whole failure of nesting deeper than `max_depth`.
  explicit TextSource(std::string_view text, int max_depth = kMaxDepth,
                      std::string_view too_deep = {})
      : text_(text), max_depth_(max_depth), too_deep_(too_deep) {}

  // Skips blanks but leaves the value itself unread. Number is also the answer for a byte that
  // starts no value, such as `x`; the read that follows raises the failure.
  Kind peek() override {
    switch (peek_char()) {
      case 'n': return Kind::Null;
      case 't':
      case 'f': return Kind::Boolean;
      case '"': return Kind::String;
      case '[': return Kind::Array;
      case '{': return Kind::Object;
      // peek_char gives NUL both at the end and for a NUL byte standing in the text, so the
      // position has to tell the two apart.
      case '\0': return at_end() ? Kind::End : Kind::Number;
      default: return Kind::Number;
    }
  }

  // A scalar is consumed while it is described, so the column is that of its last byte: `  12`
  // where a string is expected fails at column 4. A scalar that is itself malformed fails with its
  // own syntax error instead.
  [[noreturn]] void invalid_type(std::string_view expected) override {
    std::string found = describe_next();
    fail_consumed(invalid_type_text(found, expected));
  }

  [[noreturn]] void fail(std::string message) override { fail_consumed(std::move(message)); }

  std::string read_string(std::string_view expected) override {
    if (peek_char() != '"') {
      require_value_start();
      invalid_type(expected);
    }
    ++pos_;
    return parse_string_body();
  }

  bool read_bool(std::string_view expected) override {
    char c = peek_char();
    if (c == 't') {
      expect_ident("true");
      return true;
    }
    if (c == 'f') {
      expect_ident("false");
      return false;
    }
    require_value_start();
    invalid_type(expected);
  }

  // The first byte only tells that a number follows. `1.5` and `1e3` are parsed too and then
  // refused by checked_integer, because both read as floating point.
  std::int64_t read_integer(std::int64_t min, std::int64_t max,
                            std::string_view expected) override {
    char c = peek_char();
    if (c != '-' && !is_digit(c)) {
      require_value_start();
      invalid_type(expected);
    }
    Json number = parse_number();
    return checked_integer(number, min, max, expected, [this](std::string m) { fail_consumed(m); });
  }

  Json read_value() override { return parse_value(); }

  void skip_value() override { skip_any(); }

  void begin_object() override {
    if (peek_char() != '{') {
      require_value_start();
      invalid_type("a map");
    }
    // Called before the bracket is consumed, so a depth failure points at the bracket that goes
    // too far. The flag pushed below tells next_key that no comma is due yet.
    enter();
    ++pos_;
    first_.push_back(true);
  }

  // Consumes the separator, the key and the colon, leaving the position at the member's value,
  // which the caller must read or skip before calling again. At the closing brace it drops the
  // container's state and returns nothing.
  std::optional<std::string> next_key() override {
    char c = peek_char();
    if (!first_.back()) {
      if (c == '}') {
        close_container();
        return std::nullopt;
      }
      if (c == ',') {
        ++pos_;
        c = peek_char();
        // `{"a":1,}` fails here at column 8, the brace after the comma.
        if (c == '}') fail_peeked("trailing comma");
      } else if (at_end()) {
        fail_consumed("EOF while parsing an object");
      } else {
        fail_peeked("expected `,` or `}`");
      }
    } else if (c == '}') {
      close_container();
      return std::nullopt;
    }
    // From now on a comma must stand before the next key.
    first_.back() = false;
    if (at_end()) fail_consumed("EOF while parsing an object");
    if (c != '"') fail_peeked("key must be a string");
    ++pos_;
    std::string key = parse_string_body();
    char colon = peek_char();
    if (colon != ':') {
      if (at_end()) fail_consumed("EOF while parsing an object");
      fail_peeked("expected `:`");
    }
    ++pos_;
    return key;
  }

  void begin_array() override {
    if (peek_char() != '[') {
      require_value_start();
      invalid_type("a sequence");
    }
    enter();
    ++pos_;
    first_.push_back(true);
  }

  // Reports only that something other than the closing bracket follows, without checking that it
  // starts a value: `[,1]` yields true and the reading of the element then fails with "expected
  // value".
  bool next_element() override {
    char c = peek_char();
    if (first_.back()) {
      // Cleared before the bracket is looked at, which does no harm for an empty list since
      // closing it removes the flag.
      first_.back() = false;
      if (c == ']') {
        close_container();
        return false;
      }
      if (at_end()) fail_consumed("EOF while parsing a list");
      return true;
    }
    if (c == ']') {
      close_container();
      return false;
    }
    if (c == ',') {
      ++pos_;
      if (peek_char() == ']') fail_peeked("trailing comma");
      if (at_end()) fail_consumed("EOF while parsing a list");
      return true;
    }
    if (at_end()) fail_consumed("EOF while parsing a list");
    fail_peeked("expected `,` or `]`");
  }

  // Follows a next_element that returned true, so the position stands on the first byte of the
  // surplus element and the column names it.
  [[noreturn]] void too_many_elements(std::size_t) override {
    fail_peeked("trailing characters");
  }

  bool sees_duplicate_keys() const override { return true; }

  // After the outermost value only blanks may follow.
  void finish() {
    // A NUL byte after the value counts as trailing characters, since only the real end of the
    // text passes both tests.
    if (peek_char() != '\0' || !at_end()) fail_peeked("trailing characters");
  }

  // The two forms differ by one column: with four bytes of the line read, this one reports column
  // 4, the last byte taken, and fail_peeked column 5, the byte that was looked at and refused.
  [[noreturn]] void fail_consumed(std::string message) { fail_at(pos_, std::move(message)); }
  [[noreturn]] void fail_peeked(std::string message) { fail_at(pos_ + 1, std::move(message)); }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  bool at_end() const { return pos_ >= text_.size(); }

  // Moves past blanks for good but leaves the byte it returns unread, so repeated calls give the
  // same answer.
  char peek_char() {
    while (pos_ < text_.size()) {
      // Indented files hold long runs of blanks; skip them eight at a time.
      while (pos_ + 8 <= text_.size()) {
        // Copied out rather than read through a cast pointer, as the position need not be aligned.
        // The pattern is eight equal bytes, so byte order does not matter.
        std::uint64_t chunk;
        std::memcpy(&chunk, text_.data() + pos_, 8);
        if (chunk != 0x2020202020202020ull) break;
        pos_ += 8;
      }
      // The eight-byte steps can end exactly at the end of the text, where reading one more byte
      // would go out of range.
      if (pos_ == text_.size()) break;
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
      ++pos_;
    }
    return '\0';
  }

  // Lines are counted from the start of the text only when a failure is reported, so normal
  // reading pays nothing for them. Columns count bytes, not characters.
  [[noreturn]] void fail_at(std::size_t index, std::string message) {
    // fail_peeked at the end of the text asks for one position past it.
    index = std::min(index, text_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    message += " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
    throw_failure(std::move(message));
  }

  void require_value_start() {
    if (at_end()) fail_consumed("EOF while parsing a value");
  }

  // Checked as each container opens, so that text nesting too deeply is refused before any more
  // of it is read or built.
  void enter() {
    // The limit is the number of containers open at once: with a limit of 2, `[[[` is refused at
    // the third bracket.
    if (depth_ >= max_depth_) {
      // This failure is thrown without a line and column, as the given text is the whole message.
      if (!too_deep_.empty()) throw_failure(std::string(too_deep_));
      fail_peeked("recursion limit exceeded");
    }
    ++depth_;
  }

  // Undoes what begin_object or begin_array did, so the depth and the number of flags stay equal.
  void close_container() {
    ++pos_;
    --depth_;
    first_.pop_back();
  }

  // The description of the next value, consuming scalars so that the position follows them.
  std::string describe_next() {
    // An opening bracket is only looked at: the message names the kind of container, not its
    // content, so the reported column stays before it.
    switch (peek_char()) {
      case '[': return "sequence";
      case '{': return "map";
      case '"': {
        ++pos_;
        return "string " + quote_like_debug(parse_string_body());
      }
      default: {
        Json value = parse_value();
        return describe_value(value);
      }
    }
  }

  // Checks the word alone and not what comes after it: `nullx` passes here and the `x` is refused
  // by whichever step reads next. `nulx` fails at the column of the `x`.
  void expect_ident(std::string_view word) {
    for (char expected : word) {
      if (at_end()) fail_consumed("EOF while parsing a value");
      if (text_[pos_] != expected) fail_peeked("expected ident");
      ++pos_;
    }
  }

  // Containers are built on a stack of their own rather than by recursion, so that a reader
  // without a depth limit (a file) takes any nesting its text holds.
  Json parse_value() {
    char c = peek_char();
    // A scalar at the top needs no stack.
    if (c != '[' && c != '{') return parse_scalar(c);
    // Each open container with the key its next member goes under.
    struct Open {
      Json value;
      std::string key;
    };
    std::vector<Open> open;
    // The source's own begin call comes first, so its depth check refuses a container before a
    // value for it is built.
    auto begin = [&](char bracket) {
      if (bracket == '[') {
        begin_array();
        open.push_back(Open{Json::array(), {}});
      } else {
        begin_object();
        open.push_back(Open{Json::object(), {}});
      }
    };
    auto add = [](Open& into, Json value) {
      if (into.value.is_array()) {
        into.value.push_back(std::move(value));
      } else {
        // A repeated key overwrites the earlier value: `{"a":1,"a":2}` gives 2. Refusing
        // duplicates is left to read_struct.
        into.value[into.key] = std::move(value);
      }
    };
    begin(c);
    while (true) {
      // Taken anew on every turn, because opening or closing a container changes the vector and
      // may leave an older reference dangling.
      Open& top = open.back();
      bool more;
      if (top.value.is_array()) {
        more = next_element();
      } else {
        auto key = next_key();
        more = key.has_value();
        if (more) top.key = std::move(*key);
      }
      if (!more) {
        // A finished container is moved out before its entry is removed, then added to its parent.
        // For `[1,[2]]` the inner list joins the outer one only once its bracket has closed.
        Json done = std::move(top.value);
        open.pop_back();
        if (open.empty()) return done;
        add(open.back(), std::move(done));
        continue;
      }
      char next = peek_char();
      if (next == '[' || next == '{') {
        begin(next);
      } else {
        add(top, parse_scalar(next));
      }
    }
  }

  // A value that is not a container, starting with `c`.
  Json parse_scalar(char c) {
    // Expects `c` to be the byte at the current position, still unread.
    switch (c) {
      case 'n': expect_ident("null"); return Json(nullptr);
      case 't': expect_ident("true"); return Json(true);
      case 'f': expect_ident("false"); return Json(false);
      case '"': ++pos_; return Json(parse_string_body());
      default:
        if (c == '-' || is_digit(c)) return parse_number();
        if (at_end()) fail_consumed("EOF while parsing a value");
        fail_peeked("expected value");
    }
  }

  // Checks the JSON grammar by hand and converts afterwards, since the library conversion also
  // takes forms JSON forbids, such as leading zeros. A whole number from zero up is stored
  // unsigned and a negative one signed; a fraction or an exponent makes it a double.
  Json parse_number() {
    std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (at_end()) fail_consumed("EOF while parsing a value");
    if (text_[pos_] == '0') {
      ++pos_;
      // A leading zero must stand alone: `0` and `0.5` pass, `01` does not.
      if (!at_end() && is_digit(text_[pos_])) fail_peeked("invalid number");
    } else if (is_digit(text_[pos_])) {
      while (!at_end() && is_digit(text_[pos_])) ++pos_;
    } else {
      fail_peeked("invalid number");
    }
    bool integral = true;
    if (!at_end() && text_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (at_end()) fail_consumed("EOF while parsing a value");
      if (!is_digit(text_[pos_])) fail_peeked("invalid number");
      while (!at_end() && is_digit(text_[pos_])) ++pos_;
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (at_end()) fail_consumed("EOF while parsing a value");
      if (!is_digit(text_[pos_])) fail_peeked("invalid number");
      while (!at_end() && is_digit(text_[pos_])) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // A whole number too large for 64 bits falls through to the double below:
    // 18446744073709551616, one above the unsigned maximum, is read as floating point.
    if (integral) {
      if (negative) {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) return Json(value);
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) return Json(value);
      }
    }
    double value = 0;
    auto result = std::from_chars(first, last, value);
    // `1e-400` and `1e400` both come back as out of range; the first becomes zero and the second
    // is refused below.
    if (result.ec == std::errc::result_out_of_range && below_one(text_.substr(start, pos_ - start))) {
      // Too small for a double: it reads as zero of its sign, as other readers take it.
      return Json(negative ? -0.0 : 0.0);
    }
    if (result.ec != std::errc() || !std::isfinite(value)) fail_consumed("number out of range");
    return Json(value);
  }

  // Whether a well-formed number that is not zero is smaller than 1 in magnitude, told from where
  // its first significant digit stands: a double out of range is too small or too large, and the
  // conversion says the same of both.
  static bool below_one(std::string_view number) {
    // The sign has no bearing on the magnitude, and the tests below expect a digit in front.
    if (number.front() == '-') number.remove_prefix(1);
    const std::size_t mark = number.find_first_of(".eE");
    std::string_view whole = number.substr(0, mark);
    std::string_view rest = mark == std::string_view::npos ? std::string_view() : number.substr(mark);
    // The power of ten of the first significant digit, before the exponent.
    std::int64_t power = 0;
    // `250` has two digits after its first, so its power is 2. For `0.0025` the first significant
    // digit stands at index 3 of `.0025`, so its power is -3.
    if (whole != "0") {
      power = static_cast<std::int64_t>(whole.size()) - 1;
    } else if (rest.starts_with('.')) {
      const std::size_t digit = rest.find_first_not_of('0', 1);
      const std::size_t fraction_end = rest.find_first_of("eE");
      // An all-zero fraction shows in two ways: the search runs off the end for `0.00` and stops
      // at the exponent's letter for `0.00e5`.
      if (digit == std::string_view::npos || digit >= fraction_end) return false;  // zero
      power = -static_cast<std::int64_t>(digit);
    }
    const std::size_t e = rest.find_first_of("eE");
    if (e == std::string_view::npos) return power < 0;
    std::string_view exponent = rest.substr(e + 1);
    // There is a character to look at, because parse_number has already demanded a digit in the
    // exponent.
    const bool exponent_negative = exponent.front() == '-';
    if (exponent.front() == '+' || exponent_negative) exponent.remove_prefix(1);
    // Far beyond any double's range either way, and small enough that the sum cannot overflow.
    constexpr std::int64_t kCap = 1'000'000'000'000;
    std::int64_t shift = 0;
    // Capping at each digit keeps an exponent of any length within 64 bits: the largest
    // intermediate value is about ten times the cap.
    for (char c : exponent) shift = std::min(kCap, shift * 10 + (c - '0'));
    // `1e-400` gives 0 - 400, below zero and so too small; `1e400` gives 400 and so too large. For
    // `0.001e2` the sum is -3 + 2 = -1, and the value is indeed 0.1.
    return power + (exponent_negative ? -shift : shift) < 0;
  }

  // Starts on the first of the four digits and ends after the last. Both letter cases count, and a
  // wrong character is left unread so that the failure points at it.
  unsigned read_hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) fail_consumed("EOF while parsing a string");
      char c = text_[pos_];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else fail_peeked("invalid escape");
      ++pos_;
      value = value * 16 + digit;
    }
    return value;
  }

  // Surrogate halves do not arrive here, since string_body joins or refuses them first. U+00E9
  // takes two bytes, C3 A9, and U+20AC three, E2 82 AC.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Checks the next value with the same rules and failures as parse_value, keeping nothing: a
  // reader that drops a value need not build it. Without recursion, as parse_value.
  void skip_any() {
    char c = peek_char();
    if (c != '[' && c != '{') {
      skip_scalar(c);
      return;
    }
    // Whether each open container is an array.
    std::vector<bool> arrays;
    auto begin = [&](char bracket) {
      if (bracket == '[') {
        begin_array();
      } else {
        begin_object();
      }
      arrays.push_back(bracket == '[');
    };
    begin(c);
    while (!arrays.empty()) {
      // Separators, keys and depth are checked by the same calls parse_value uses, so only the
      // kind of each open container has to be remembered.
      bool more = arrays.back() ? next_element() : next_key().has_value();
      if (!more) {
        arrays.pop_back();
        continue;
      }
      char next = peek_char();
      if (next == '[' || next == '{') {
        begin(next);
      } else {
        skip_scalar(next);
      }
    }
  }

  void skip_scalar(char c) {
    switch (c) {
      case 'n': expect_ident("null"); return;
      case 't': expect_ident("true"); return;
      case 'f': expect_ident("false"); return;
      case '"': ++pos_; (void)string_body<false>(); return;
      default:
        // The number is converted although it is dropped, because `1e400` has to fail here as it
        // does in parse_value.
        if (c == '-' || is_digit(c)) {
          (void)parse_number();
          return;
        }
        if (at_end()) fail_consumed("EOF while parsing a value");
        fail_peeked("expected value");
    }
  }

  // The closing quote of the string from `from` when its raw text, escapes left as they stand,
  // is UTF-8 and holds no control byte; npos otherwise (the careful reading finds the fault).
  std::size_t checked_string_end(std::size_t from) const {
    std::size_t end = from;
    while (true) {
      // Looks ahead without moving the reading position, so string_body can still start at the
      // same place when the answer is npos.
      end = escape_run_end(text_, end);
      if (end == text_.size() || static_cast<unsigned char>(text_[end]) < 0x20) {
        return std::string_view::npos;
      }
      if (text_[end] == '"') break;
      // A backslash as the last byte has nothing to escape, and stepping over two bytes would pass
      // the end of the text.
      if (end + 1 >= text_.size()) return std::string_view::npos;
      // Stepping over both keeps the quote in `\"` from being taken for the closing one. Whether
      // the escape is a valid one is left to string_body.
      end += 2;  // a backslash and the character it escapes
    }
    return is_valid_utf8(text_.substr(from, end - from)) ? end : std::string_view::npos;
  }

  // After the opening quote; consumes the closing one.
  std::string parse_string_body() { return string_body<true>(); }

  // The string's text when `Keep`; otherwise only its checks. A string checked whole beforehand
  // (nearly every one) is read a run between escapes at a time, its buffer sized once: a
  // workspace inside a call's arguments escapes a quote every few bytes.
  template <bool Keep>
  std::string string_body() {
    std::string out;
    // One look ahead decides how the whole string is read: when it succeeds, the loop no longer
    // has to check UTF-8, and when it fails, the loop goes on to find the exact byte to report.
    const std::size_t end = checked_string_end(pos_);
    const bool checked = end != std::string_view::npos;
    if constexpr (Keep) {
      if (checked) out.reserve(end - pos_);  // unescaping never lengthens a text
    }
    while (true) {
      std::size_t run = pos_;
      pos_ = checked ? escape_run_end(text_, pos_) : plain_run_end(text_, pos_);
      if constexpr (Keep) out.append(text_.substr(run, pos_ - run));
      if (at_end()) fail_consumed("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      // A line break or tab inside a string must be escaped; the raw byte is refused at its own
      // column.
      if (c < 0x20) fail_peeked("control character (\\u0000-\\u001F) found while parsing a string");
      // Well-formed sequences are part of the run; this one is not.
      if (c >= 0x80) fail_peeked("invalid unicode code point");
      ++pos_;  // backslash
      if (at_end()) fail_consumed("EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"': if constexpr (Keep) out += '"'; break;
        case '\\': if constexpr (Keep) out += '\\'; break;
        case '/': if constexpr (Keep) out += '/'; break;
        case 'b': if constexpr (Keep) out += '\b'; break;
        case 'f': if constexpr (Keep) out += '\f'; break;
        case 'n': if constexpr (Keep) out += '\n'; break;
        case 'r': if constexpr (Keep) out += '\r'; break;
        case 't': if constexpr (Keep) out += '\t'; break;
        case 'u': {
          std::uint32_t cp = read_hex4();
          // A low half may only come second, so one that stands first is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail_consumed("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end()) fail_consumed("unexpected end of hex escape");
            if (text_[pos_] != '\\') fail_peeked("unexpected end of hex escape");
            ++pos_;
            if (at_end()) fail_consumed("unexpected end of hex escape");
            if (text_[pos_] != 'u') fail_peeked("unexpected end of hex escape");
            ++pos_;
            std::uint32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail_consumed("lone leading surrogate in hex escape");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if constexpr (Keep) append_utf8(out, cp);
          break;
        }
        default:
          // Steps back onto the escape letter, so that the failure names its column and not the
          // next one.
          --pos_;
          fail_peeked("invalid escape");
      }
    }
  }

  template <typename Fail>
  static std::int64_t checked_integer(const Json& number, std::int64_t min, std::int64_t max,
                                      std::string_view expected, Fail fail) {
    // A whole value such as `2.0` is refused too. The code below relies on `fail` throwing, since
    // it goes on to read the number as an integer.
    if (number.is_number_float()) {
      fail(invalid_type_text(describe_value(number), expected));
    }
    if (number.is_number_unsigned()) {
      std::uint64_t v = number.get<std::uint64_t>();
      // The test for a negative maximum comes first, because converting one to unsigned would make
      // it huge and let every number pass. Once the value is at most the maximum, it fits the
      // signed type for the comparison with the minimum.
      if (max >= 0 && v <= static_cast<std::uint64_t>(max) && static_cast<std::int64_t>(v) >= min)
        return static_cast<std::int64_t>(v);
    } else {
      std::int64_t v = number.get<std::int64_t>();
      if (v >= min && v <= max) return v;
    }
    // The type was right but the number out of range, hence "invalid value" and not "invalid
    // type": 300 for a range of 0 to 255 ends here.
    fail("invalid value: " + describe_value(number) + ", expected " + std::string(expected));
    return 0;
  }

  // A view, so the caller's text must outlive the source.
  std::string_view text_;
  int max_depth_;
  std::string_view too_deep_;
  // Index of the next unread byte; failure columns are derived from it.
  std::size_t pos_ = 0;
  int depth_ = 0;
  // One flag per open container, true until its first member or element has been asked for.
  std::vector<bool> first_;
};

// ---------------------------------------------------------------------------------------------
// Reading from a parsed value: the same walk over nlohmann's tree.

class ValueSource final : public Source {
 public:
  // Keeps a pointer and no copy, so the value must outlive the source and stay unchanged while it
  // is walked.
  explicit ValueSource(const Json& root) { pending_ = &root; }

  Kind peek() override {
    const Json& v = next();
    switch (v.type()) {
      case Json::value_t::null: return Kind::Null;
      case Json::value_t::boolean: return Kind::Boolean;
      case Json::value_t::string: return Kind::String;
      case Json::value_t::array: return Kind::Array;
      case Json::value_t::object: return Kind::Object;
      default: return Kind::Number;
    }
  }

  [[noreturn]] void invalid_type(std::string_view expected) override {
    throw_failure(invalid_type_text(describe_value(next()), expected));
  }

  // A parsed value has no positions, so the message goes out without a line and column.
  [[noreturn]] void fail(std::string message) override { throw_failure(std::move(message)); }

  std::string read_string(std::string_view expected) override {
    const Json& v = next();
    if (!v.is_string()) invalid_type(expected);
    return v.get<std::string>();
  }

  bool read_bool(std::string_view expected) override {
    const Json& v = next();
    if (!v.is_boolean()) invalid_type(expected);
    return v.get<bool>();
  }

  std::int64_t read_integer(std::int64_t min, std::int64_t max,
                            std::string_view expected) override {
    const Json& v = next();
    // A floating point number counts as a wrong type even when it is whole, as in the text source.
    if (!v.is_number() || v.is_number_float()) invalid_type(expected);
    std::int64_t result = 0;
    bool in_range = false;
    if (v.is_number_unsigned()) {
      std::uint64_t u = v.get<std::uint64_t>();
      in_range = max >= 0 && u <= static_cast<std::uint64_t>(max) &&
                 static_cast<std::int64_t>(u) >= min;
      // Converted before the range is known; the result is returned only when the check above
      // held.
      result = static_cast<std::int64_t>(u);
    } else {
      result = v.get<std::int64_t>();
      in_range = result >= min && result <= max;
    }
    if (!in_range) {
      throw_failure("invalid value: " + describe_value(v) + ", expected " + std::string(expected));
    }
    return result;
  }

  // Copies the whole subtree, as the source does not own what it walks.
  Json read_value() override { return next(); }

  // Nothing to do: next_key and next_element have already moved their iterator past the pending
  // value.
  void skip_value() override {}

  void begin_object() override {
    const Json& v = next();
    if (!v.is_object()) invalid_type("a map");
    frames_.push_back(Frame{&v, v.begin()});
  }

  std::optional<std::string> next_key() override {
    Frame& f = frames_.back();
    if (f.it == f.container->end()) {
      // The frame reference dangles after this, so nothing may use it before the return. The
      // parent's iterator already stands on its next member.
      frames_.pop_back();
      return std::nullopt;
    }
    // The iterator moves on before the caller reads the value, so a nested container may push a
    // frame, and move the others in memory, without disturbing this walk.
    pending_ = &*f.it;
    std::string key = f.it.key();
    ++f.it;
    return key;
  }

  void begin_array() override {
    const Json& v = next();
    if (!v.is_array()) invalid_type("a sequence");
    frames_.push_back(Frame{&v, v.begin()});
  }

  bool next_element() override {
    Frame& f = frames_.back();
    if (f.it == f.container->end()) {
      frames_.pop_back();
      return false;
    }
    pending_ = &*f.it;
    ++f.it;
    return true;
  }

  [[noreturn]] void too_many_elements(std::size_t) override {
    // The array's frame is still open, because next_element has just returned true. The message
    // gives the full length: five elements for three fields read "invalid length 5".
    const Frame& f = frames_.back();
    throw_failure("invalid length " + std::to_string(f.container->size()) +
                  ", expected fewer elements in array");
  }

  // Keys in a parsed object are unique, so a repetition in the original text can no longer be
  // seen.
  bool sees_duplicate_keys() const override { return false; }

 private:
  // The container being walked and the next member or element in it.
  struct Frame {
    const Json* container;
    Json::const_iterator it;
  };

  const Json& next() const { return *pending_; }

  // The value the next read applies to: the root at first, then whatever next_key or next_element
  // last moved to.
  const Json* pending_ = nullptr;
  std::vector<Frame> frames_;
};

}  // namespace

// Scalars are shown with their content and containers by kind alone, so a large value does not
// swell the message: 5 gives "integer `5`", any list "sequence".
std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return describe_double(value.get<double>());
    case Json::value_t::string: return "string " + quote_like_debug(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string wrong_type_text(const Json& value, std::string_view expected) {
  return invalid_type_text(describe_value(value), expected);
}

// Given `x` with the names `a` and `b`, the text is "unknown variant `x`, expected one of `a`,
// `b`".
std::string unknown_variant_text(std::string_view given, std::span<const std::string_view> names) {
  std::string text = "unknown variant `" + std::string(given) + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += "`" + std::string(names[i]) + "`";
  }
  return text;
}

std::optional<std::string> Source::read_optional_string(std::string_view expected) {
  if (peek() == Kind::Null) {
    // Peeking leaves the null unread, and in text it has to be consumed before the next separator
    // can be read.
    skip_value();
    return std::nullopt;
  }
  return read_string(expected);
}

// Accepts a record as an object, or as an array with the members in the order of `fields`.
// `read_member` gets the index of a field and must consume exactly one value; it is not called for
// absent members, which keep what the caller set beforehand.
void read_struct(Source& source, std::string_view name, std::span<const FieldSpec> fields,
                 const std::function<void(std::size_t)>& read_member) {
  std::string struct_name = "struct " + std::string(name);
  Source::Kind kind = source.peek();
  if (kind == Source::Kind::Array) {
    source.begin_array();
    std::size_t read = 0;
    // Stops at the field count without asking for another element, so the closing bracket of a
    // full array is still unread after the loop.
    for (; read < fields.size(); ++read) {
      if (!source.next_element()) break;
      read_member(read);
    }
    if (read < fields.size()) {
      // A member that may be left off the end still needs every member before it.
      bool rest_defaulted = true;
      // With four fields of which the last two are defaulted, two elements are enough, while one
      // fails with "invalid length 1".
      for (std::size_t i = read; i < fields.size(); ++i) rest_defaulted &= fields[i].defaulted;
      if (!rest_defaulted) {
        source.fail("invalid length " + std::to_string(read) + ", expected " + struct_name +
                    " with " + std::to_string(fields.size()) + " elements");
      }
      return;
    }
    // Also needed when the length is right, since this call consumes the closing bracket.
    if (source.next_element()) source.too_many_elements(read);
    return;
  }
  if (kind != Source::Kind::Object) {
    // An input that has ended is reported as such and not as a value of the wrong type.
    if (kind == Source::Kind::End) source.fail("EOF while parsing a value");
    source.invalid_type(struct_name);
  }
  source.begin_object();
  std::vector<bool> seen(fields.size(), false);
  while (auto key = source.next_key()) {
    // The field count stands for a key that matches no field.
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == *key) {
        index = i;
        break;
      }
    }
    if (index == fields.size()) {
      // An unknown member is ignored, but its value must still be consumed, or the next next_key
      // would meet it where a comma belongs. In text its syntax is checked on the way.
      source.skip_value();
      continue;
    }
    // Only known fields are held to this; an unknown key may repeat. The failure comes before the
    // second value is read.
    if (seen[index] && source.sees_duplicate_keys()) {
      source.fail("duplicate field `" + *key + "`");
    }
    seen[index] = true;
    read_member(index);
  }
  // Runs after the whole object has been read and names the first absent field in the order of
  // `fields`. Here `optional` decides, while the array form goes by `defaulted`.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && !fields[i].optional) {
      source.fail("missing field `" + std::string(fields[i].key) + "`");
    }
  }
}

// Each call of `read_element` must consume exactly one value, or the next separator is not found
// where it is expected.
void read_sequence(Source& source, const std::function<void()>& read_element) {
  source.begin_array();
  while (source.next_element()) read_element();
}

namespace {

Result<Unit> read_text_within(std::string_view text, int max_depth,
                              const std::function<void(Source&)>& read,
                              std::string_view too_deep = {}) {
  TextSource source(text, max_depth, too_deep);
  try {
    read(source);
    // Inside the try because it throws as the reads do; it comes last, so a failure within the
    // value is reported before any trailing text.
    source.finish();
  } catch (ReadFailure& failure) {
    return make_error(std::move(failure.message));
  }
  return Unit{};
}

}  // namespace

Result<Unit> read_from_text(std::string_view text, const std::function<void(Source&)>& read,
                            int max_depth) {
  return read_text_within(text, max_depth, read);
}

// No closing check is needed, as nothing can follow the root of a parsed value.
Result<Unit> read_from_value(const Json& value, const std::function<void(Source&)>& read) {
  ValueSource source(value);
  try {
    read(source);
  } catch (ReadFailure& failure) {
    return make_error(std::move(failure.message));
  }
  return Unit{};
}

// Differs from read_from_text in its depth limit and in the fixed message that nesting beyond it
// gives.
Result<Unit> read_from_file_text(std::string_view text, const std::function<void(Source&)>& read) {
  return read_text_within(text, kMaxFileDepth, read, kFileTooDeep);
}

namespace {

Result<Json> parse_within(std::string_view text, int max_depth, std::string_view too_deep) {
  Json value;
  // The value is assigned only when the read succeeds, and it is returned only if the check for
  // trailing text passes as well.
  auto done = read_text_within(
      text, max_depth, [&](Source& source) { value = source.read_value(); }, too_deep);
  if (!done) return make_error(done.error());
  return value;
}

}  // namespace

// With no message of its own for deep nesting, that failure is "recursion limit exceeded" with its
// line and column.
Result<Json> parse_json(std::string_view text, int max_depth) {
  return parse_within(text, max_depth, {});
}

Result<Json> parse_file_json(std::string_view text) {
  return parse_within(text, kMaxFileDepth, kFileTooDeep);
}

}  // namespace moskel::json
