#include "core/unicode.h"

#include <algorithm>
#include <stdexcept>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

namespace moskel::unicode {

namespace {

// The White_Space code points beyond ASCII, as ranges read once from ICU's property data. Asking
// ICU for every code point costs more than the rest of the analysis of a keystroke; the set has
// ten ranges, all at or below U+3000, so kana and ideographs are rejected by one comparison.
class NonAsciiWhiteSpace {
 public:
  NonAsciiWhiteSpace() {
    UErrorCode status = U_ZERO_ERROR;
    const USet* set = u_getBinaryPropertySet(UCHAR_WHITE_SPACE, &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no White_Space property data");
    for (int32_t index = 0; index < uset_getRangeCount(set); ++index) {
      UChar32 first = 0;
      UChar32 last = 0;
      uset_getItem(set, index, &first, &last, nullptr, 0, &status);
      if (last < 0x80) continue;
      ranges_.push_back({std::max<UChar32>(first, 0x80), last});
    }
    highest_ = ranges_.empty() ? 0 : ranges_.back().last;
  }

  bool contains(UChar32 code_point) const {
    if (code_point > highest_) return false;
    for (const Range& range : ranges_) {
      if (code_point < range.first) return false;
      if (code_point <= range.last) return true;
    }
    return false;
  }

 private:
  struct Range {
    UChar32 first;
    UChar32 last;
  };
  std::vector<Range> ranges_;
  UChar32 highest_ = 0;
};

const NonAsciiWhiteSpace& non_ascii_white_space() {
  static const NonAsciiWhiteSpace set;
  return set;
}

bool is_ascii_white_space(unsigned char byte) {
  return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// Ill-formed bytes decode to a negative value, which is never white space.
bool is_white_space_code_point(UChar32 code_point) {
  if (code_point < 0) return false;
  if (code_point < 0x80) return is_ascii_white_space(static_cast<unsigned char>(code_point));
  return non_ascii_white_space().contains(code_point);
}

// The longest UTF-8 sequence. ICU's macros take 32-bit offsets, so each decodes within a window of
// at most this many bytes around the position, never with the text's own (64-bit) offsets.
constexpr std::size_t kMaxSequence = 4;

// Tests the code point at `offset` and moves `offset` past it.
bool white_space_at(std::string_view text, std::size_t& offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    ++offset;
    return is_ascii_white_space(byte);
  }
  const auto* window = reinterpret_cast<const uint8_t*>(text.data() + offset);
  const auto length = static_cast<int32_t>(std::min(kMaxSequence, text.size() - offset));
  int32_t index = 0;
  UChar32 code_point = 0;
  U8_NEXT(window, index, length, code_point);
  offset += static_cast<std::size_t>(index);
  return is_white_space_code_point(code_point);
}

// Tests the code point that ends at `end` and moves `end` before it.
bool white_space_before(std::string_view text, std::size_t& end) {
  const auto byte = static_cast<unsigned char>(text[end - 1]);
  if (byte < 0x80) {
    --end;
    return is_ascii_white_space(byte);
  }
  const std::size_t size = std::min(kMaxSequence, end);
  const auto* window = reinterpret_cast<const uint8_t*>(text.data() + (end - size));
  auto index = static_cast<int32_t>(size);
  UChar32 code_point = 0;
  U8_PREV(window, 0, index, code_point);
  end -= size - static_cast<std::size_t>(index);
  return is_white_space_code_point(code_point);
}

// The length of the longest start of `text` of at most `limit` bytes that ends where a lower-case
// mapping may be split: after ASCII white space (no case context reaches across it), else after
// the last whole code point.
std::size_t split_point(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  for (std::size_t at = limit; at > limit / 2; --at) {
    if (is_ascii_white_space(static_cast<unsigned char>(text[at - 1]))) return at;
  }
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at > 0 ? at : limit;
}

}  // namespace

bool is_white_space(char32_t code_point) {
  return code_point <= 0x10FFFF && is_white_space_code_point(static_cast<UChar32>(code_point));
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  for (std::size_t offset = 0; offset < text.size(); begin = offset) {
    if (!white_space_at(text, offset)) break;
  }
  std::size_t end = text.size();
  for (std::size_t offset = end; offset > begin; end = offset) {
    if (!white_space_before(text, offset)) break;
  }
  return text.substr(begin, end > begin ? end - begin : 0);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  bool in_word = false;
  for (std::size_t offset = 0; offset < text.size();) {
    // Runs of ASCII word characters, the common case, need no decoding.
    if (in_word) {
      while (offset < text.size()) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (byte >= 0x80 || is_ascii_white_space(byte)) break;
        ++offset;
      }
      if (offset == text.size()) break;
    }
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
  // ICU takes 32-bit lengths: a longer text is mapped piece by piece.
  constexpr std::size_t kPiece = 0x7FFFFFFF;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t size = split_point(rest, kPiece);
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: the default mapping without Turkish or Lithuanian tailoring.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(rest.data(), static_cast<int32_t>(size)),
                              sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    rest.remove_prefix(size);
  }
  return result;
}

}  // namespace moskel::unicode
