#include "core/utf8.h"

#include <gtest/gtest.h>

namespace moskel {
namespace {

TEST(Utf8Fault, NamesTheBadSequenceAndWhereItStarts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"plain 東京 \xF0\x9F\x98\x80", ""},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\x80z", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xE2\x82z", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x98z", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"x\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},  // a surrogate
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong
      {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"ok\xF0", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(utf8_fault(text).value_or(""), want) << ::testing::PrintToString(text);
    EXPECT_EQ(is_valid_utf8(text), want.empty());
  }
}

// One U+FFFD for each maximal start of a broken sequence, as TextDecoder and Python decode; the
// expected texts are Python's `bytes.decode('utf-8', 'replace')`.
TEST(ReplaceInvalidUtf8, ReplacesEachBrokenSequenceOnceAsDecodersDo) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain 東京", "plain 東京"},
      {"\xFF\xFEoops \xE6\x97", "\uFFFD\uFFFDoops \uFFFD"},  // a provider's answer cut short
      {"a\xE6\x97z", "a\uFFFDz"},
      {"\xF0\x9F\x98z", "\uFFFDz"},
      {"\xE6\x97\xE6\x97\xA5", "\uFFFD日"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate: no byte of it could start a character
      {"\xC0\xAF", "\uFFFD\uFFFD"},              // overlong
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\x80\x80", "\uFFFD\uFFFD"},
      {"pc-\xFF\xC3", "pc-\uFFFD\uFFFD"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(replace_invalid_utf8(text), want) << ::testing::PrintToString(text);
  }
}

TEST(Utf8Prefix, CutsOnlyBetweenCharacters) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view want;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"abcd", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},  // é would be split after its first byte
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 5, "\xE6\x9D\xB1"},  // the second character needs 3 more
      {"a\xF0\x9F\x98\x80", 4, "a"},                    // an emoji needs all four bytes
      {"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
      {"\xC3\xA9", 1, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_prefix(c.text, c.max), c.want) << ::testing::PrintToString(c.text) << " " << c.max;
  }
}

}  // namespace
}  // namespace moskel
