/*
 * Checks the JSON reader and writer by the values they give, the failure texts and the positions
 * in them. Most tests are tables that compare one string, either the value written back compactly
 * or "!" and the failure, so accepting and refusing go through the same check. Many inputs take
 * more than one route, such as parsing and skipping, or text and value, because the routes have to
 * agree. Depth is tried at the limit, one level beyond it and far beyond it.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace moskel::json {
namespace {

struct TextCase {
  const char* text;
  const char* outcome;  // compact JSON of the value, or "!" and the failure text
};

// Compact JSON cannot begin with "!", so a value is not mistaken for a failure.
std::string outcome_of(std::string_view text) {
  auto parsed = parse_json(text);
  return parsed ? write_compact(*parsed) : "!" + parsed.error();
}

TEST(JsonReader, ParsesFreeValuesOrSaysWhereItStopped) {
  // Columns count bytes from 1 on each line, and a text that ends too early is reported at its
  // last byte, so the empty text gives column 0. In an object the last of two equal keys wins, and
  // keys are written in byte order: b, a, b comes back as a, b. A byte order mark is refused like
  // other stray bytes.
  const TextCase cases[] = {
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {" [1, -2, 1.0, 1e2, 18446744073709551615, -0.5] ", "[1,-2,1.0,100.0,18446744073709551615,-0.5]"},
      {R"("\u00e9\ud83d\ude00\/\n")", "\"é😀/\\n\""},
      {"", "!EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "!expected value at line 1 column 1"},
      {"{}\n  x", "!trailing characters at line 2 column 3"},
      {"{}\r\n", "{}"},
      {"[1,]", "!trailing comma at line 1 column 4"},
      {R"({"a":1,})", "!trailing comma at line 1 column 8"},
      {"[1 2]", "!expected `,` or `]` at line 1 column 4"},
      {R"({"a" 1})", "!expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "!expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "!key must be a string at line 1 column 2"},
      {"[1", "!EOF while parsing a list at line 1 column 2"},
      {R"({"a":1)", "!EOF while parsing an object at line 1 column 6"},
      {R"("abc)", "!EOF while parsing a string at line 1 column 4"},
      {"tru", "!EOF while parsing a value at line 1 column 3"},
      {"nul!", "!expected ident at line 1 column 4"},
      {"01", "!invalid number at line 1 column 2"},
      {"1.", "!EOF while parsing a value at line 1 column 2"},
      {"1.e5", "!invalid number at line 1 column 3"},
      {"-x", "!invalid number at line 1 column 2"},
      {"1e400", "!number out of range at line 1 column 5"},
      {R"("\q")", "!invalid escape at line 1 column 3"},
      {R"("\u12g4")", "!invalid escape at line 1 column 6"},
      {R"("\udc00")", "!lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "!unexpected end of hex escape at line 1 column 8"},
      {"\"a\x01\"", "!control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "!invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "!invalid unicode code point at line 1 column 2"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(outcome_of(c.text), c.outcome) << c.text;
}

// Long strings are read and written a run of plain bytes at a time. Each special form stands at
// every place around the eight-byte blocks (and at the end of the text); the text read, the
// failure with its position, the bytes written and the text skipped must not depend on where.
TEST(JsonReader, StringsGiveTheSameResultsWhereverARunBreaks) {
  struct Special {
    std::string raw;      // as it stands in the JSON text
    std::string decoded;  // the text it reads as, or "!" and the failure
    std::size_t column = 0;  // the failure's column when the special follows the opening quote
  };
  const Special specials[] = {
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\/", "/"},
      {"\\n\\t\\b\\f\\r", "\n\t\b\f\r"},
      {"\\u0001", "\x01"},
      {"\\u00e9", "\xC3\xA9"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE6\x96\x87", "\xE6\x96\x87"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\x7f", "\x7f"},
      {"\x01", "!control character (\\u0000-\\u001F) found while parsing a string", 2},
      {"\x1f", "!control character (\\u0000-\\u001F) found while parsing a string", 2},
      {"\xFF", "!invalid unicode code point", 2},
      {"\x80", "!invalid unicode code point", 2},
      {"\xE6\x96", "!invalid unicode code point", 2},
      {"\xC0\xAF", "!invalid unicode code point", 2},
      {"\xED\xA0\x80", "!invalid unicode code point", 2},
      {"\xF4\x90\x80\x80", "!invalid unicode code point", 2},
      {"\\q", "!invalid escape", 3},
      {"\\\x01", "!invalid escape", 3},
      {"\\\xC3\xA9", "!invalid escape", 3},
      {"\\\xFF", "!invalid escape", 3},
      {"\\\"\x01", "!control character (\\u0000-\\u001F) found while parsing a string", 4},
      {"\\udc00", "!lone leading surrogate in hex escape", 7},
  };
  // The library's own writer gives the expected text. Its replace mode turns ill-formed bytes into
  // U+FFFD, where the default mode would throw.
  const auto library = [](const auto& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  };
  for (const Special& special : specials) {
    const bool refused = special.decoded.starts_with("!");
    // Zero to 17 plain bytes put the special at each offset of two eight-byte blocks and just into
    // a third. The 0, 1 or 9 bytes after it end the string at once, soon after, or beyond a
    // further block.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0, 1, 9}) {
        const std::string head(before, 'a'), tail(after, 'z');
        const std::string text = "\"" + head + special.raw + tail + "\"";
        const std::string where = std::to_string(before) + " " + special.raw + " " + std::to_string(after);
        // Plain bytes in front move the failure by their number: \q after five of them is refused
        // at column 5 + 3 = 8.
        const std::string expected =
            refused ? special.decoded + " at line 1 column " + std::to_string(before + special.column)
                    : library(Json(head + special.decoded + tail));
        auto parsed = parse_json(text);
        EXPECT_EQ(parsed ? write_compact(*parsed) : "!" + parsed.error(), expected) << where;
        // A skipped string has to be checked as strictly as a parsed one, down to the same column.
        auto skipped = read_from_text(text, [](Source& source) { source.skip_value(); });
        EXPECT_EQ(skipped ? "" : "!" + skipped.error(), refused ? expected : "") << where;
        if (!refused) {
          // Without its closing quote the text ends inside the string, and the failure stands at
          // the last byte left. Refused specials are left out, as they stop the reader before
          // that.
          auto cut = parse_json(text.substr(0, text.size() - 1));
          EXPECT_EQ(cut ? "" : cut.error(),
                    "EOF while parsing a string at line 1 column " + std::to_string(text.size() - 1))
              << where;
        }
        // The writer, given the raw bytes (ill-formed ones too), writes what the library writes.
        const std::string raw = head + special.raw + tail;
        EXPECT_EQ(write_compact(Json(raw)), library(Json(raw))) << where;
        // The library takes a list of pairs that begin with a string as an object, so this is one
        // member with the same text as name and value; names must be escaped like values.
        const OrderedJson keyed{{raw, raw}};
        EXPECT_EQ(write_compact(keyed), library(keyed)) << where;
      }
    }
  }
}

TEST(JsonReader, RefusesNestingDeeperThanTheLimitWithoutExhaustingTheStack) {
  std::string ok(kMaxDepth, '[');
  ok += std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse_json(ok));

  // Nothing here is closed, so the limit has to be noticed as the bracket opens; noticed later,
  // the failure would be the end of the text.
  std::string deep(kMaxDepth + 1, '[');
  EXPECT_EQ(outcome_of(deep), "!recursion limit exceeded at line 1 column " +
                                  std::to_string(kMaxDepth + 1));
  // Far deeper input fails the same way, long before the stack would run out.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '{') + "\"a\":"));
}

TEST(JsonReader, ReadsDeepTextAndWritesItBackWithoutExhaustingTheStack) {
  // Far deeper than the stack would take one call per level: arrays, and objects with a member
  // after each nested one (as a block's type follows the next block in the byte order of keys).
  constexpr std::size_t kDepth = 200'000;
  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
  objects += "null";
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"(,"b":1})";
  struct DeepCase {
    std::string text;
    std::size_t innermost_end;  // where the innermost container's last member ends
    std::string trailing;       // put there, a member and a comma or only a comma
  };
  // One level of objects is {"a":null,"b":1}: 5 bytes open it, null takes 4 and the first b member
  // 6, so the innermost last member ends at 5 + 10. Each further level puts 5 more bytes in front.
  const DeepCase cases[] = {
      {std::string(kDepth, '[') + std::string(kDepth, ']'), kDepth, "1,"},
      {objects, kDepth * 5 + 10, ","},
  };
  constexpr int kLimit = static_cast<int>(kDepth);
  for (const DeepCase& c : cases) {
    auto parsed = parse_json(c.text, kLimit);
    ASSERT_TRUE(parsed) << parsed.error();
    // The texts are already compact with their keys in byte order, so they must come back byte for
    // byte.
    EXPECT_EQ(write_compact(*parsed), c.text);
    EXPECT_EQ(write_compact(to_ordered(*parsed)), c.text);
    EXPECT_TRUE(read_from_text(c.text, [](Source& source) { source.skip_value(); }, kLimit));
    // A fault that deep is found where it stands, as it is near the top.
    std::string broken = c.text;
    // In the arrays the innermost [] becomes [1,], and the failure stands at the bracket after the
    // comma: 200000 + 2 + 1 = column 200003.
    broken.insert(c.innermost_end, c.trailing);
    EXPECT_EQ("!" + parse_json(broken, kLimit).error(),
              "!trailing comma at line 1 column " + std::to_string(c.innermost_end + c.trailing.size() + 1));
  }
}

TEST(JsonReader, AFileIsReadToItsDepthAndRefusedAsTheFirstContainerBeyondItOpens) {
  constexpr std::size_t kDepth = kMaxFileDepth;
  std::string objects, closing;
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
  for (std::size_t i = 0; i < kDepth; ++i) closing += "}";
  const std::string files[] = {std::string(kDepth, '[') + std::string(kDepth, ']'),
                               objects + "null" + closing};
  const std::string refused = "!" + std::string(kFileTooDeep);
  const auto parsed = [](std::string_view text) {
    auto value = parse_file_json(text);
    return value ? write_compact(*value) : "!" + value.error();
  };
  // Skipping has to count levels as parsing does, or a member that is passed over could nest
  // deeper than one that is kept.
  const auto skipped = [](std::string_view text) {
    auto done = read_from_file_text(text, [](Source& source) { source.skip_value(); });
    return done ? "" : "!" + done.error();
  };
  for (const std::string& file : files) {
    EXPECT_EQ(parsed(file), file);
    EXPECT_EQ(skipped(file), "");
    // One level more is refused as it opens, before what follows is read: nothing after it, or
    // text that would fail of its own, changes what is said.
    const std::size_t innermost = file.front() == '[' ? kDepth : 5 * kDepth;
    for (const std::string& after : {std::string("[]"), std::string("{}"), std::string("[")}) {
      for (const std::string& rest : {file.substr(innermost), std::string(), std::string(" x")}) {
        // The cut falls after kDepth opening brackets, or after kDepth copies of the 5 bytes
        // {"a":, so what is put in opens level kDepth + 1. With the objects' own rest, null would
        // follow [] directly, a fault the reader must not get to.
        const std::string deeper = file.substr(0, innermost) + after + rest;
        EXPECT_EQ(parsed(deeper), refused) << after << " then " << rest.size() << " bytes";
        EXPECT_EQ(skipped(deeper), refused) << after << " then " << rest.size() << " bytes";
      }
    }
  }
  // A call keeps its own limit and says where it stopped.
  EXPECT_EQ(outcome_of(std::string(kMaxFileDepth + 1, '[')),
            "!recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth + 1));
}

// The table of texts from outside that the page's door for such text decides on as this reader
// does: each is accepted, or refused with this reader's text.
TEST(JsonReader, DecidesTheSharedCasesOfOutsideTextAsTheTableSays) {
  std::ifstream file(MOSKEL_SOURCE_DIR "/tests/fixtures/json-text-cases.json", std::ios::binary);
  ASSERT_TRUE(file) << "the table of cases is missing";
  std::stringstream content;
  content << file.rdbuf();
  // The library's parser reads the table, so a fault in the reader under test cannot change its
  // own cases.
  const Json table = Json::parse(content.str());
  // An empty table would let the loop pass without checking anything.
  ASSERT_GT(table["cases"].size(), 0u);
  for (const Json& c : table["cases"]) {
    std::string text;
    // Deep texts are kept as counts: nested 3 stands for [[[]]], and open 3 for [[[ with nothing
    // closing it.
    if (c.contains("text")) {
      text = c["text"].get<std::string>();
    } else if (c.contains("nested")) {
      const std::size_t depth = c["nested"].get<std::size_t>();
      text = std::string(depth, '[') + std::string(depth, ']');
    } else {
      text = std::string(c["open"].get<std::size_t>(), '[');
    }
    const auto value = parse_file_json(text);
    const std::string name = c["name"].get<std::string>();
    // A null here means the text must be accepted; otherwise it holds the exact failure text.
    if (c["refused"].is_null()) {
      EXPECT_TRUE(value) << name << ": " << (value ? "" : value.error());
    } else {
      EXPECT_EQ(value ? "accepted" : value.error(), c["refused"].get<std::string>()) << name;
    }
  }
}

TEST(JsonReader, ANumberTooSmallForADoubleReadsAsZeroOfItsSignAndOneTooLargeIsRefused) {
  const std::string tiny_fraction = "0." + std::string(400, '0') + "1";
  const std::string huge_integer = "1" + std::string(400, '0');
  // The pair near 2.47e-324 lies on either side of half the smallest double: just below rounds to
  // zero, just above to 5e-324. The value counts, not the exponent alone: 1000e-330 is still too
  // small, and 0.1e310 is 1e309, too large. Exponents too long for an integer type go by their
  // sign. A refusal stands at the number's last character.
  const std::string cases[][2] = {
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"1E-400", "0.0"},
      {"[1e-400,-1e-400]", "[0.0,-0.0]"},
      {R"({"x":1e-400})", R"({"x":0.0})"},
      {"2.4703282292062327e-324", "0.0"},
      {"2.4703282292062328e-324", "5e-324"},
      {"1000e-330", "0.0"},
      {"0.000001e-399", "0.0"},
      {"1e-99999999999999999999999999", "0.0"},
      {tiny_fraction, "0.0"},
      {"-" + tiny_fraction, "-0.0"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"1e400", "!number out of range at line 1 column 5"},
      {"-1e400", "!number out of range at line 1 column 6"},
      {"1e+400", "!number out of range at line 1 column 6"},
      {"0.1e310", "!number out of range at line 1 column 7"},
      {"1e99999999999999999999999999", "!number out of range at line 1 column 28"},
      {huge_integer, "!number out of range at line 1 column 401"},
      {R"({"x":1e400})", "!number out of range at line 1 column 10"},
  };
  for (const auto& [text, outcome] : cases) EXPECT_EQ(outcome_of(text), outcome) << text;
}

struct Meta {
  std::string name;
  std::optional<std::string> note;
  std::vector<std::string> tags;
};

void read_meta(Source& source, Meta& meta) {
  // As the cases below show, name is required, note may be missing from an object but not from the
  // array form, and tags may be missing from both.
  static constexpr FieldSpec fields[] = {{"name"}, {"note", true}, {"tags", true, true}};
  // The callback gets the field's place in the table above, not in the text, so these numbers must
  // follow the table's order. Tags may come before name, as in the first case.
  read_struct(source, "Meta", fields, [&](std::size_t i) {
    if (i == 0) meta.name = source.read_string("a string");
    if (i == 1) meta.note = source.read_optional_string("a string");
    if (i == 2) read_sequence(source, [&] { meta.tags.push_back(source.read_string("a string")); });
  });
}

std::string read_text(std::string_view text) {
  Meta meta;
  auto done = read_from_text(text, [&](Source& s) { read_meta(s, meta); });
  if (!done) return "!" + done.error();
  // A note that is null and one that is missing both show as "-".
  std::string out = meta.name + "|" + meta.note.value_or("-");
  for (const auto& tag : meta.tags) out += "|" + tag;
  return out;
}

TEST(JsonReader, ReadsRecordsFromTextWithPositions) {
  // A repeated field is refused at the colon after its second name, column 19 for name, even when
  // its new value is null. Unknown members are dropped but must still be well-formed, so the stray
  // comma inside skip fails.
  const TextCase cases[] = {
      {R"({"tags":["x"],"name":"a","skip":{"deep":[1,2]}})", "a|-|x"},
      {R"(["a",null])", "a|-"},
      {R"(["a","n",["t"]])", "a|n|t"},
      {"{}", "!missing field `name` at line 1 column 2"},
      {R"({"name":"a","name":"b"})", "!duplicate field `name` at line 1 column 19"},
      {R"({"name":"a","note":"x","note":null})", "!duplicate field `note` at line 1 column 30"},
      {R"({"name":1})", "!invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"name":"a","tags":null})", "!invalid type: null, expected a sequence at line 1 column 23"},
      {R"(["a"])", "!invalid length 1, expected struct Meta with 3 elements at line 1 column 5"},
      {R"(["a",null,[],4])", "!trailing characters at line 1 column 14"},
      {"\"a\"", "!invalid type: string \"a\", expected struct Meta at line 1 column 3"},
      {"{\"name\":\"a\"} x", "!trailing characters at line 1 column 14"},
      {R"({"name":"a","skip":[1,}])", "!expected value at line 1 column 23"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(read_text(c.text), c.outcome) << c.text;
}

TEST(JsonReader, DescribesValuesLikeItsTexts) {
  // These are the phrases that invalid type and invalid value messages are built around; escaping
  // keeps a line break in a string from splitting the message.
  EXPECT_EQ(describe_value(Json("a\"b\n")), "string \"a\\\"b\\n\"");
  EXPECT_EQ(describe_value(Json(-3)), "integer `-3`");
  EXPECT_EQ(describe_value(Json(2.5)), "floating point `2.5`");
  EXPECT_EQ(describe_value(Json(false)), "boolean `false`");
}

}  // namespace
}  // namespace moskel::json

namespace moskel::json {
namespace {

TEST(JsonReader, ReadsIntegersWithinExactRangesFromTextAndValues) {
  struct Case {
    const char* text;
    const char* outcome;
  } cases[] = {
      {"255", "255"},
      {"0", "0"},
      {"256", "!invalid value: integer `256`, expected u8"},
      {"-1", "!invalid value: integer `-1`, expected u8"},
      {"2.0", "!invalid type: floating point `2.0`, expected u8"},
      {"\"2\"", "!invalid type: string \"2\", expected u8"},
  };
  // Both ends of the range are accepted. 2.0 is refused for its type although it is a whole
  // number, while 256 and -1 are integers and refused for their value.
  for (const Case& c : cases) {
    std::int64_t got = 0;
    auto read = [&](Source& s) { got = s.read_integer(0, 255, "u8"); };
    auto from_text = read_from_text(c.text, read);
    std::string text_outcome = from_text ? std::to_string(got) : "!" + from_text.error();
    // A value has no position, so its message is the shorter one and has to be the beginning of
    // the message from text. The result is used unchecked because these texts are all valid JSON.
    auto from_value = read_from_value(*parse_json(c.text), read);
    std::string value_outcome = from_value ? std::to_string(got) : "!" + from_value.error();
    EXPECT_EQ(value_outcome, c.outcome) << c.text;
    // Text adds the position to the same message.
    EXPECT_EQ(text_outcome.substr(0, value_outcome.size()), value_outcome) << c.text;
  }
}

}  // namespace
}  // namespace moskel::json
