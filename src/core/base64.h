// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the program's one codec, with a
// strict decoder whose failure texts say what was wrong and where, and the pieces a stream that
// is encoded or decoded as it goes needs. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace moskel::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);
// The same text put at the end of `out`, so that a long text can be encoded a piece at a time
// (each piece but the last a multiple of 3 bytes).
void encode_onto(std::string& out, std::string_view bytes);

// Accepts only the canonical form: padding exactly where the length needs it, no other character
// (not even a blank or a line break), zero bits left over in the last symbol. Failures read
// "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}", "Invalid last symbol {byte},
// offset {i}." or "Invalid padding", for the first fault in that order of checks: symbols first,
// in text order.
Result<std::vector<std::uint8_t>> decode(std::string_view text);
// The same, with the bytes held in a string.
Result<std::string> decode_to_string(std::string_view text);

// Decodes whole groups of four alphabet symbols from the start of `text` onto the end of `out`,
// stopping before a group that holds anything else or is cut short; the number of symbols taken.
// What it takes decodes exactly as `decode` would decode it.
std::size_t decode_groups(std::string_view text, std::string& out);

// 0 to 63 for a character of the alphabet, nothing for any other.
std::optional<unsigned> symbol_value(char c);

}  // namespace moskel::base64
