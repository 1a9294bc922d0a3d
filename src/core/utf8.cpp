#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace moskel {

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  std::size_t left = text.size() - i;
  std::uint8_t b0 = at(0);
  if (b0 < 0x80) return 1;
  auto cont = [&](std::size_t k) { return k < left && (at(k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && at(1) < 0xA0) return 0;
    if (b0 == 0xED && at(1) > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && at(1) < 0x90) return 0;
    if (b0 == 0xF4 && at(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

namespace {

// Bytes at text[i] that begin a well-formed sequence before it breaks off (at least 1), and whether
// the text ended before the sequence could be judged.
struct Breakoff {
  std::size_t length;
  bool at_end;
};

Breakoff breakoff(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  std::uint8_t b0 = at(0);
  std::size_t need = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= text.size()) return {k, true};
    std::uint8_t b = at(k);
    bool fits = k == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
    if (!fits) return {k, false};
  }
  return {need, false};
}

}  // namespace

std::optional<std::string> utf8_fault(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8_sequence_length(text, i);
    if (n != 0) {
      i += n;
      continue;
    }
    Breakoff bad = breakoff(text, i);
    if (bad.at_end) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(bad.length) + " bytes from index " +
           std::to_string(i);
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Files are mostly ASCII (indentation above all): eight bytes at a time while no byte has
    // its high bit set.
    while (i + 8 <= text.size()) {
      std::uint64_t chunk;
      std::memcpy(&chunk, text.data() + i, 8);
      if (chunk & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i == text.size()) break;
    std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      // One replacement for the whole start of a sequence that broke off (Unicode's "maximal
      // subpart"), as TextDecoder and Python repair: a character cut short is one lost character.
      out += "\xEF\xBF\xBD";
      i += breakoff(text, i).length;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // The first byte left out must start a character, not continue one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace moskel
