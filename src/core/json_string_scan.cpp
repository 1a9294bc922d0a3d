#include "core/json_string_scan.h"

#include <cstdint>
#include <cstring>

#include "core/utf8.h"

namespace moskel::json {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Non-zero when one of the eight bytes is zero.
constexpr std::uint64_t has_zero_byte(std::uint64_t v) { return (v - kOnes) & ~v & kHigh; }

// Whether one of the eight bytes may be a quote, a backslash or a control byte. Each test may also
// flag a neighbour of a byte that matched (a non-ASCII one too); that costs a look, never a miss.
constexpr bool may_hold_escape(std::uint64_t v) {
  std::uint64_t control = (v - kOnes * 0x20) & ~v & kHigh;
  std::uint64_t quote = has_zero_byte(v ^ (kOnes * '"'));
  std::uint64_t backslash = has_zero_byte(v ^ (kOnes * '\\'));
  return (control | quote | backslash) != 0;
}

// ... or a non-ASCII byte, whose sequence needs checking.
constexpr bool needs_look(std::uint64_t v) { return may_hold_escape(v) || (v & kHigh) != 0; }

constexpr bool is_escape_byte(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The run from `from`; non-ASCII bytes are checked as UTF-8 when `CheckUtf8`, else passed over.
template <bool CheckUtf8>
std::size_t run_end(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  while (i < size) {
    while (i + 8 <= size) {
      std::uint64_t block;
      std::memcpy(&block, data + i, 8);
      if (CheckUtf8 ? needs_look(block) : may_hold_escape(block)) break;
      i += 8;
    }
    if (i == size) break;
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (CheckUtf8 && c >= 0x80) {
      std::size_t n = utf8_sequence_length(text, i);
      if (n == 0) return i;
      i += n;
    } else if (is_escape_byte(c)) {
      return i;
    } else {
      ++i;
    }
  }
  return size;
}

}  // namespace

std::size_t plain_run_end(std::string_view text, std::size_t from) { return run_end<true>(text, from); }

std::size_t escape_run_end(std::string_view text, std::size_t from) { return run_end<false>(text, from); }

}  // namespace moskel::json
