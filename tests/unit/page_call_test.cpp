/*
 * Tests how the text of a page's message becomes a call: a command name with either JSON arguments
 * or raw bytes, or else a rejection text. A helper turns all three outcomes into one string, so a
 * table can pair each input with its exact result. Further tests fix the nesting limit of an
 * argument and the check that a message begins with the whole key.
 */
#include "shell/page_call.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.h"

namespace moskel::shell {
namespace {

// What a host makes of one call text: "name <args JSON>", "name bytes:1,2" or "!<rejection>".
std::string read(std::string_view text) {
  auto call = read_page_call(text);
  if (!call) return "!" + call.error();
  if (std::holds_alternative<Bytes>(call->payload)) {
    std::string out = call->name + " bytes:";
    // A comma follows each element, the last one too: [0,255,7] reads "bytes:0,255,7," and an
    // empty array just "bytes:".
    for (std::uint8_t b : std::get<Bytes>(call->payload)) out += std::to_string(b) + ",";
    return out;
  }
  return call->name + " " + std::get<Json>(call->payload).dump();
}

TEST(PageCall, ReadsEveryWellFormedCallAndRejectsTheRestWithAText) {
  // The text before these brackets is 22 characters long, so the expected refusal at column 536
  // falls on the 514th opening bracket, well before the 600 run out.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"greet","args":{"name":"Ada"}})", R"(greet {"name":"Ada"})"},
      {R"({"cmd":"greet"})", "greet {}"},
      {R"({"cmd":"save","bytes":[0,255,7]})", "save bytes:0,255,7,"},
      {R"({"cmd":"save","bytes":[]})", "save bytes:"},
      // What a replaced Array.from or a forged message may put in a byte buffer.
      {R"({"cmd":"save","bytes":["x"]})", "!bad call: bytes element 0 is string \"x\", expected an integer 0-255"},
      {R"({"cmd":"save","bytes":[1,256]})", "!bad call: bytes element 1 is integer `256`, expected an integer 0-255"},
      {R"({"cmd":"save","bytes":[-1]})", "!bad call: bytes element 0 is integer `-1`, expected an integer 0-255"},
      {R"({"cmd":"save","bytes":[1.5]})", "!bad call: bytes element 0 is floating point `1.5`, expected an integer 0-255"},
      {R"({"cmd":"save","bytes":[null]})", "!bad call: bytes element 0 is null, expected an integer 0-255"},
      {R"({"cmd":"save","bytes":{"0":1}})", "!bad call: bytes must be an array of integers 0-255"},
      // Texts the reader refuses: JSON.stringify writes a lone surrogate as an escape.
      {R"({"cmd":"greet","args":{"name":"\ud800"}})", "!bad call: unexpected end of hex escape at line 1 column 38"},
      {R"({"cmd":"greet","args":)" + deep + "}", "!bad call: recursion limit exceeded at line 1 column 536"},
      {"", "!bad call: EOF while parsing a value at line 1 column 0"},
      {R"(["greet"])", "!bad call: expected an object with the key cmd"},
      {R"({"cmd":5})", "!bad call: expected the command name as a string under cmd"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read(text), expected) << text.substr(0, 80);
  }
}

TEST(PageCall, AnArgumentNestsAsDeepAsAFileMay) {
  // The brackets sit inside two objects, the call and its args. Exactly kMaxDepth brackets still
  // pass, so those two levels do not use up the argument's allowance.
  auto call_with = [](int depth) {
    return R"({"cmd":"save_project","args":{"project":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  EXPECT_TRUE(read_page_call(call_with(json::kMaxDepth)));
  auto refused = read_page_call(call_with(json::kMaxDepth + 1));
  ASSERT_FALSE(refused);
  // Only the start is compared, because the column moves with kMaxDepth.
  EXPECT_TRUE(refused.error().starts_with("bad call: recursion limit exceeded at line 1 column")) << refused.error();
}

TEST(PageCall, RecognisesOnlyTheWholeKey) {
  const std::string key = "0123456789abcdef";
  EXPECT_TRUE(starts_with_key(key + "{}", key));
  EXPECT_TRUE(starts_with_key(key, key));
  EXPECT_FALSE(starts_with_key("0123456789abcdeX{}", key));
  EXPECT_FALSE(starts_with_key("X123456789abcdef{}", key));
  // One character short of the key is no match, while the key with nothing after it is.
  EXPECT_FALSE(starts_with_key("0123456789abcde", key));
  EXPECT_FALSE(starts_with_key("", key));
  // An empty key matches nothing, although any text could be said to begin with it.
  EXPECT_FALSE(starts_with_key("{}", ""));
}

}  // namespace
}  // namespace moskel::shell
