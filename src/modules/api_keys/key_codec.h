// How a key is kept in the key file: its bytes XORed with a fixed 64-byte pad, then standard Base64;
// the lenient reading back; and the masked form shown in the key list. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moskel::api_keys {

// The pad this build scrambles with: the 64 characters of its configured text themselves.
std::string_view builtin_pad();

// XOR with the pad (byte i with pad byte i mod 64), then padded standard Base64.
std::string scramble_key(std::string_view key, std::string_view pad = builtin_pad());

// Every "=" dropped wherever it stands, groups of four decoded (a last group of one character is
// ignored), XOR with the pad; none for a character outside the alphabet or bytes that are not
// UTF-8.
std::optional<std::string> unscramble_key(std::string_view stored, std::string_view pad = builtin_pad());

// 0 to 63 for a Base64 alphabet character, none for anything else.
std::optional<unsigned> base64_char_value(char c);

// Fewer than 9 bytes: one "*" per byte. Otherwise the first and last four bytes around "...",
// each cut moved inwards to a character boundary so that no character is split.
std::string mask_key(std::string_view key);

}  // namespace moskel::api_keys
