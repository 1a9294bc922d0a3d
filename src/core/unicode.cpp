#include "core/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace moskel::unicode {

namespace {

// Reads the code point at `offset` and moves `offset` past it. Ill-formed bytes yield a negative
// value, which is never white space.
UChar32 next_code_point(std::string_view text, std::size_t& offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    ++offset;
    return byte;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto index = static_cast<int32_t>(offset);
  UChar32 code_point = 0;
  U8_NEXT(bytes, index, length, code_point);
  offset = static_cast<std::size_t>(index);
  return code_point;
}

bool is_ascii_white_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Most DSL text is ASCII or CJK; keeping ICU out of the ASCII path keeps the per-keystroke
// analysis cheap.
bool white_space_at(std::string_view text, std::size_t& offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    ++offset;
    return is_ascii_white_space(byte);
  }
  const UChar32 code_point = next_code_point(text, offset);
  return code_point >= 0 && u_isUWhiteSpace(code_point);
}

}  // namespace

bool is_white_space(char32_t code_point) {
  if (code_point < 0x80) return is_ascii_white_space(static_cast<unsigned char>(code_point));
  return code_point <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

std::string_view trim(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    if (!white_space_at(text, offset)) {
      if (begin == text.size()) begin = start;
      end = offset;
    }
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  bool in_word = false;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    if (white_space_at(text, offset)) {
      if (in_word) words.push_back(text.substr(word_start, start - word_start));
      in_word = false;
    } else if (!in_word) {
      word_start = start;
      in_word = true;
    }
  }
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

std::string to_lower(std::string_view text) {
  std::string lowered(text);
  bool ascii = true;
  for (char& c : lowered) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      ascii = false;
      break;
    }
    if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte - 'A' + 'a');
  }
  if (ascii) return lowered;

  std::string result;
  icu::StringByteSink<std::string> sink(&result);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: the default mapping without Turkish or Lithuanian tailoring.
  icu::CaseMap::utf8ToLower("", 0,
                            icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return result;
}

}  // namespace moskel::unicode
