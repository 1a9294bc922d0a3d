// How far a JSON string's text runs with nothing to escape or unescape, found eight bytes at a
// time, so that the strict reader and the compact writer copy whole runs of a long text (a
// workspace of tens of megabytes) instead of looking at one character at a time. Any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace moskel::json {

// The index of the first byte at or after `from` that is a quotation mark, a backslash, a control
// byte (below 0x20) or the start of an ill-formed UTF-8 sequence; `text.size()` when there is none.
// Well-formed non-ASCII sequences belong to the run.
std::size_t plain_run_end(std::string_view text, std::size_t from);

// The same for text already known to be UTF-8: the first quotation mark, backslash or control byte
// at or after `from`; non-ASCII bytes are not looked at.
std::size_t escape_run_end(std::string_view text, std::size_t from);

}  // namespace moskel::json
