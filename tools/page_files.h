// Build-time rules for page files: the text form the page must be stored in, and the script hash
// that a content-security policy would name. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moskel::tools {

// Why `content` is not UTF-8 without a byte-order mark with CR LF after every line, the last
// included ("line 3: line ends with LF alone, expected CR LF"); nothing when it is.
std::optional<std::string> page_text_problem(std::string_view content);

// "'sha256-" + Base64 of the SHA-256 digest of `content` with every CR LF made LF + "'".
std::string script_hash_of(std::string_view content);

}  // namespace moskel::tools
