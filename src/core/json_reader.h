// The strict JSON reader: free values and records from JSON text or from an already parsed value,
// with one-line failure texts ("... at line L column C" for text). Safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace moskel::json {

// Deepest nesting of arrays and objects that any reader accepts, the outermost counting as 1.
// A 100-block chain of the block editor nests about 200 levels, so this leaves room.
inline constexpr int kMaxDepth = 512;

// The same limit for a whole page call, which wraps each argument two levels deep ({"args":
// {"key": VALUE}}): every argument value may nest kMaxDepth levels of its own, as in a file, so
// a record that opens from a file can always be sent back to be saved.
inline constexpr int kMaxCallDepth = kMaxDepth + 2;

// Deepest nesting of the user's files (projects, templates). Not the page's own depth: the page
// counts the blocks of what it receives first and refuses a chain longer than its block limit for
// its length, so such a chain must reach it. A chain nests two levels a block, so this takes
// chains of some 32,000 blocks, hundreds of times what the editor holds or anyone strings together
// by hand. Deeper text is no workspace anyone made: it is refused as its container opens, before
// more of it is read or built.
inline constexpr int kMaxFileDepth = 65'536;

// The whole failure, without a position, of a file that nests deeper than kMaxFileDepth: the page
// knows this text and tells the user its own reason for such block data, in the user's language.
inline constexpr std::string_view kFileTooDeep = "The block data is nested too deeply to be read.";

// Reads one JSON value from text, nested at most `max_depth` levels; only blanks may follow it.
// Objects keep the last occurrence of a repeated key. Failures read "{message} at line {line}
// column {column}".
Result<Json> parse_json(std::string_view text, int max_depth = kMaxDepth);

// What the reader says of a value it did not expect: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence" or "map".
std::string describe_value(const Json& value);

// The texts every reader of outside data gives for a value that does not fit, the command
// bridge's and the wire messages' alike: "invalid type: {value}, expected {expected}", and
// "unknown variant `{given}`, expected one of `{name}`, `{name}`..." for a name none of `names`.
std::string wrong_type_text(const Json& value, std::string_view expected);
std::string unknown_variant_text(std::string_view given, std::span<const std::string_view> names);

// A failure inside a record reader; carried out of the reader by its entry point.
struct ReadFailure {
  std::string message;
};

// A pull reader over one JSON value, from text or from a parsed value, used to read records with
// the same rules and texts either way. Every failing operation throws ReadFailure.
class Source {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object, End };

  virtual ~Source() = default;

  // The kind of the next value.
  virtual Kind peek() = 0;

  // Fails with "invalid type: {found}, expected {expected}" for the next value.
  [[noreturn]] virtual void invalid_type(std::string_view expected) = 0;
  // Fails with `message` (text sources add where reading stopped).
  [[noreturn]] virtual void fail(std::string message) = 0;

  virtual std::string read_string(std::string_view expected) = 0;
  // A string, or nothing for null.
  std::optional<std::string> read_optional_string(std::string_view expected);
  virtual bool read_bool(std::string_view expected) = 0;
  // An integer within [min, max]; out of range fails with "invalid value: integer `{}`,
  // expected {expected}", a fraction or another type with the invalid-type text.
  virtual std::int64_t read_integer(std::int64_t min, std::int64_t max,
                                    std::string_view expected) = 0;
  virtual Json read_value() = 0;
  virtual void skip_value() = 0;

  // Objects: begin, then keys until none is left; after each key its value must be read or skipped.
  virtual void begin_object() = 0;
  virtual std::optional<std::string> next_key() = 0;
  // Arrays: begin, then `next_element` before each element until it says no.
  virtual void begin_array() = 0;
  virtual bool next_element() = 0;
  // An array holds more elements than the record has members; `read` elements were taken.
  [[noreturn]] virtual void too_many_elements(std::size_t read) = 0;
  // Text sources see repeated keys; a parsed value has already merged them.
  virtual bool sees_duplicate_keys() const = 0;
};

// One member of a record.
struct FieldSpec {
  std::string_view key;
  // May be left out of the object form (the reader then leaves its default).
  bool optional = false;
  // May be left off the end of the array form.
  bool defaulted = false;
};

// Reads a record given as an object (members by key, any order, unknown keys skipped, a repeated
// member refused) or as an array (members by position). `read_member(i)` reads member i's value.
// `name` is the record's name in texts: "struct {name}", "struct {name} with {n} elements".
void read_struct(Source& source, std::string_view name, std::span<const FieldSpec> fields,
                 const std::function<void(std::size_t)>& read_member);

// Reads a list; `read_element` reads one element. A non-array fails with "a sequence".
void read_sequence(Source& source, const std::function<void()>& read_element);

// Runs `read` over the text, nested at most `max_depth` levels: only blanks may follow the value;
// failures carry the position.
Result<Unit> read_from_text(std::string_view text, const std::function<void(Source&)>& read,
                            int max_depth = kMaxDepth);
// Reads a user's file: as `read_from_text` and `parse_json`, nested at most kMaxFileDepth levels,
// and one level more fails with kFileTooDeep.
Result<Unit> read_from_file_text(std::string_view text, const std::function<void(Source&)>& read);
Result<Json> parse_file_json(std::string_view text);
// Runs `read` over a parsed value; failures carry no position.
Result<Unit> read_from_value(const Json& value, const std::function<void(Source&)>& read);

}  // namespace moskel::json
