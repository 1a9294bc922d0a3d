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
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(encode(plain), text);
    EXPECT_EQ(decoded(text), plain) << text;
  }
}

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
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(decoded(text), want) << text;
}

}  // namespace
}  // namespace moskel::base64
