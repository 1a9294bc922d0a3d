/*
 * Scrambles a key for storage, reads it back and masks it for display. scramble_key XORs and then
 * encodes; unscramble_key decodes and then XORs with the same pad, since applying xor_with_pad
 * twice restores the bytes.
 */
#include "modules/api_keys/key_codec.h"

#include <algorithm>

#include "core/base64.h"
#include "core/utf8.h"

#ifndef MOSKEL_KEY_SCRAMBLE_PAD
#error "MOSKEL_KEY_SCRAMBLE_PAD must be defined by the build"
#endif

namespace moskel::api_keys {

namespace {

constexpr std::string_view kPad = MOSKEL_KEY_SCRAMBLE_PAD;
static_assert(kPad.size() == 64, "the scrambling pad has 64 characters");

std::string xor_with_pad(std::string bytes, std::string_view pad) {
  // The pad must not be empty unless `bytes` is, because of the modulo.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ pad[i % pad.size()]);
  return bytes;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view builtin_pad() { return kPad; }

std::string scramble_key(std::string_view key, std::string_view pad) {
  return base64::encode(xor_with_pad(std::string(key), pad));
}

std::optional<unsigned> base64_char_value(char c) { return base64::symbol_value(c); }

std::optional<std::string> unscramble_key(std::string_view stored, std::string_view pad) {
  std::string chars;
  for (char c : stored) {
    if (c != '=') chars.push_back(c);
  }
  std::string bytes;
  for (std::size_t start = 0; start < chars.size(); start += 4) {
    std::size_t count = std::min<std::size_t>(4, chars.size() - start);
    if (count == 1) break;  // a lone last character carries no whole byte
    unsigned v[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
      auto value = base64_char_value(chars[start + i]);
      if (!value) return std::nullopt;
      v[i] = *value;
    }
    // Two symbols give one byte, three give two and four give three; leftover low bits are
    // dropped. "Aw" has values 0 and 48, giving byte 3; with pad "B" (0x42) that is "A".
    bytes.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (count >= 3) bytes.push_back(static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)));
    if (count == 4) bytes.push_back(static_cast<char>(((v[2] & 0x03) << 6) | v[3]));
  }
  std::string key = xor_with_pad(std::move(bytes), pad);
  // UTF-8 is checked after the XOR, since scrambled bytes need not be valid text.
  if (!is_valid_utf8(key)) return std::nullopt;
  return key;
}

std::string mask_key(std::string_view key) {
  if (key.size() < 9) return std::string(key.size(), '*');
  // Both cuts move so that fewer bytes show, never more: "sk-abcdefghi" gives "sk-a...fghi".
  std::size_t head = 4;
  while (head > 0 && is_continuation(key[head])) --head;
  std::size_t tail = key.size() - 4;
  while (tail < key.size() && is_continuation(key[tail])) ++tail;
  return std::string(key.substr(0, head)) + "..." + std::string(key.substr(tail));
}

}  // namespace moskel::api_keys
