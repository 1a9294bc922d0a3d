/*
 * Exercises the strict base64 codec: encoding, whole-text decoding with its exact error texts, and
 * the partial decoding used on streams. The tables run through one helper that folds results and
 * errors into a single string. A last test checks that encoding in pieces agrees with encoding at
 * once.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace moskel::base64 {
namespace {

std::string decoded(std::string_view text) {
  auto bytes = decode(text);
  if (!bytes) return "!" + bytes.error();
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\x3f", "//4/"},
      {"ab\xff", "YWL/"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(encode(plain), text);
    EXPECT_EQ(decoded(text), plain) << text;
  }
}

// Unused bits must be zero. In "Zg==" the "g" is 32, whose low four bits are clear; "h" is 33, so
// "Zh==" is refused. Offsets count from zero, and a length error counts the symbols before the
// padding, so "Zm9vY===" reports 5.
TEST(Base64, RefusesEverythingButTheCanonicalForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zg", "!Invalid padding"},
      {"Zm8", "!Invalid padding"},
      {"Zm8==", "!Invalid padding"},
      {"Zm9v=", "!Invalid padding"},
      {"Zg=", "!Invalid padding"},
      {"Z", "!Invalid input length: 1"},
      {"Zm9vY===", "!Invalid input length: 5"},
      {"Zm9v\nYg==", "!Invalid symbol 10, offset 4."},
      {"Zm9v Yg==", "!Invalid symbol 32, offset 4."},
      {"Zm-v", "!Invalid symbol 45, offset 2."},
      {"Zg==Zg==", "!Invalid symbol 90, offset 4."},
      {"Zh==", "!Invalid last symbol 104, offset 1."},
      {"Zm9=", "!Invalid last symbol 57, offset 2."},
      {"YR==", "!Invalid last symbol 82, offset 1."},
      {"Y===", "!Invalid input length: 1"},
      {"YQ=a", "!Invalid symbol 97, offset 3."},
      {"YW I", "!Invalid symbol 32, offset 2."},
      {"YWI-", "!Invalid symbol 45, offset 3."},
      {"YWJj-Zm9v", "!Invalid symbol 45, offset 4."},
      {"YWJjZm9v\xff", "!Invalid symbol 255, offset 8."},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(decoded(text), want) << text;
}

// A stream decodes its whole groups as they come and leaves the rest, with the same bytes as the
// whole text's.
TEST(Base64, DecodesTheWholeGroupsAtTheFrontOfAText) {
  // `taken` counts characters of input, `bytes` is their decoded form. A padded group is left
  // alone, and a bad group stops the work before it.
  struct Case {
    std::string_view text;
    std::size_t taken;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"", 0, ""},          {"Zm9v", 4, "foo"},          {"Zm9vYg==", 4, "foo"},
      {"Zm9vYmFy", 8, "foobar"}, {"Zm9vYmF", 4, "foo"}, {"Zm-vYmFy", 0, ""},
      {"Zm9v\"}", 4, "foo"},
  };
  for (const Case& c : cases) {
    // The initial "x" shows that output is appended and not overwritten.
    std::string out = "x";
    EXPECT_EQ(decode_groups(c.text, out), c.taken) << c.text;
    EXPECT_EQ(out, "x" + std::string(c.bytes)) << c.text;
  }
}

TEST(Base64, LongTextsRoundTripWithTheStringAndByteForms) {
  std::string bytes;
  // The i / 977 term shifts the pattern, which would otherwise repeat every 256 bytes.
  for (int i = 0; i < 100'000; ++i) bytes += static_cast<char>(i * 131 + i / 977);
  // The sizes leave remainders 1, 0 and 2 when divided by three, covering each padding form.
  for (std::size_t size : {bytes.size(), bytes.size() - 1, bytes.size() - 2}) {
    const std::string plain = bytes.substr(0, size);
    std::string pieces;
    // Pieces of 3000 bytes encode to 4000 characters without padding, so just the last piece can
    // end in "=" and the joined text stays valid.
    for (std::size_t at = 0; at < size; at += 3 * 1000) encode_onto(pieces, std::string_view(plain).substr(at, 3 * 1000));
    EXPECT_EQ(pieces, encode(plain));
    EXPECT_EQ(decoded(pieces), plain);
    EXPECT_EQ(*decode_to_string(pieces), plain);
  }
}

}  // namespace
}  // namespace moskel::base64
