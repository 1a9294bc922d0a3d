#include "core/unicode.h"

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace moskel::unicode {
namespace {

TEST(UnicodeWhiteSpace, MatchesTheWhiteSpaceProperty) {
  const std::vector<char32_t> members = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                         0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                         0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t code_point : members) {
    EXPECT_TRUE(is_white_space(code_point)) << std::hex << static_cast<unsigned>(code_point);
  }
  // Look-alikes that are not White_Space: the Mongolian vowel separator, zero-width space and
  // no-break marks, and the ideographic comma.
  const std::vector<char32_t> others = {0x00,   0x08,   0x0E,   0x1F,   0x41,   0xA1,
                                        0x180E, 0x200B, 0x2060, 0xFEFF, 0x3001, 0x110000};
  for (char32_t code_point : others) {
    EXPECT_FALSE(is_white_space(code_point)) << std::hex << static_cast<unsigned>(code_point);
  }
}

struct SplitCase {
  std::string_view text;
  std::vector<std::string_view> words;
};

TEST(UnicodeSplitWords, CutsAtRunsOfWhiteSpaceOnly) {
  const SplitCase cases[] = {
      {"", {}},
      {" \t\r\n\u3000 ", {}},
      {"a", {"a"}},
      {"  a  b\tc\n", {"a", "b", "c"}},
      {"東京\u3000タワー", {"東京", "タワー"}},
      {"a\u0085b\u00A0c\u2028d\u202Fe", {"a", "b", "c", "d", "e"}},
      // These characters hold the bytes 0x85 and 0xA0 of NEL and NO-BREAK SPACE inside them.
      {"à Å ぅ゠", {"à", "Å", "ぅ゠"}},
      {"mettre à jour", {"mettre", "à", "jour"}},
      // A stray byte belongs to the word it stands in.
      {"a\xA0 b\x85", {"a\xA0", "b\x85"}},
      {"a\u200Bb", {"a\u200Bb"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_words(c.text), c.words) << c.text;
  }
}

TEST(UnicodeTrim, RemovesWhiteSpaceAtBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \n\u3000", ""},
      {"\u3000a b\u00A0", "a b"},
      {"\r\na\r", "a"},
      {"à", "à"},
      {"\xA0"
       "a\x85",
       "\xA0"
       "a\x85"},
      {"\xE3\x80 \u3000", "\xE3\x80"},
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(trim(text), trimmed) << text;
  }
}

TEST(UnicodeToLower, AppliesTheFullDefaultMapping) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"The PLEASE", "the please"},
      {"À", "à"},
      {"ÉCRIRE", "écrire"},
      {"Jusqu'À", "jusqu'à"},
      // One code point becomes two, and the final sigma depends on its context.
      {"İ", "i\u0307"},
      {"ΟΔΟΣ", "οδος"},
      {"分析して", "分析して"},
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},
  };
  for (const auto& [text, lowered] : cases) {
    EXPECT_EQ(to_lower(text), lowered) << text;
  }
}

// Offsets past 2 GiB: an ideographic space (three bytes) after 2^31 bytes. The text is a private
// mapping of zero pages, so it costs one written page of memory, not 2 GiB.
TEST(UnicodeWhiteSpace, WorksOnTextsBeyondTwoGibibytes) {
  constexpr std::size_t kSpace = std::size_t{1} << 31;
  constexpr std::size_t kSize = kSpace + 3 + 2;
  void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* bytes = static_cast<char*>(mapped);
  std::memcpy(bytes + kSpace, "\u3000ab", 5);
  const std::string_view text(bytes, kSize);

  const auto words = split_words(text);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].size(), kSpace);
  EXPECT_EQ(words[1], "ab");
  const std::string_view up_to_space = text.substr(0, kSpace + 3);
  EXPECT_EQ(trim(up_to_space).size(), kSpace);
  munmap(mapped, kSize);
}

}  // namespace
}  // namespace moskel::unicode
