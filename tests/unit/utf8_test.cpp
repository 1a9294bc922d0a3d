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
    EXPECT_EQ(utf8_fault(text).value_or(""), want) << testing::PrintToString(text);
    EXPECT_EQ(is_valid_utf8(text), want.empty());
  }
}

}  // namespace
}  // namespace moskel
