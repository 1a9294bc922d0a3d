// UTF-8 checks and repair for text that comes from the system or from outside. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace moskel {

bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed byte sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace moskel
