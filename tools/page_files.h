// Build-time rules for page files: the text form the page must be stored in, and the script hash
// that a content-security policy would name. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moskel::tools {

// Why `content` is not UTF-8 without a byte-order mark with CR LF after every line, the last
// included ("line 3: line ends with LF alone, expected CR LF"); nothing when it is.
std::optional<std::string> page_text_problem(std::string_view content);

// "'sha256-" + Base64 of the SHA-256 digest of `content` with every CR LF made LF + "'".
std::string script_hash_of(std::string_view content);

// The integrity value a <script> element carries for `content`: "sha384-" + Base64 of the
// SHA-384 digest of its bytes as they are.
std::string integrity_of(std::string_view content);

// One <script> element with a `src` attribute; `integrity` is "" when the element has none.
struct ScriptReference {
  std::string src;
  std::string integrity;
};

// The <script src=...> elements of an HTML document, in document order. Attribute values may be
// double-quoted, single-quoted or bare; names are compared without regard to case.
std::vector<ScriptReference> script_references(std::string_view html);

}  // namespace moskel::tools
