// Reading the user's files for projects, exports and templates: whole regular files only, with a
// size cap checked before reading, UTF-8 checked; and the extension test. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace moskel::projects {

// Larger files are refused before a byte is read.
inline constexpr std::size_t kMaxFileBytes = 64u * 1024 * 1024;

// The whole file as UTF-8 text: a regular file of at most `max_bytes` (anything else is refused
// without blocking and without reading); bytes that are not UTF-8 give "stream did not contain
// valid UTF-8".
Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes = kMaxFileBytes);

// Whether the full Unicode lower-casing of `path` ends with `suffix` (given in lower case).
bool has_extension(std::string_view path, std::string_view suffix);

}  // namespace moskel::projects
