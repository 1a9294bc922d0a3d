// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) with a strict decoder whose
// failure texts say what was wrong and where. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace moskel::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Accepts only the canonical form: padding exactly where the length needs it, no other character
// (not even a blank or a line break), zero bits left over in the last symbol. Failures read
// "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}", "Invalid last symbol {byte},
// offset {i}." or "Invalid padding".
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace moskel::base64
