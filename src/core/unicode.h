// Unicode text helpers shared by every caller: the White_Space test, trimming and splitting at
// white space, and full default lower-casing. Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace moskel::unicode {

// Membership in the Unicode White_Space property (U+3000 and U+0085 included).
bool is_white_space(char32_t code_point);

// The text without White_Space characters at either end; a view into `text`.
std::string_view trim(std::string_view text);

// The pieces of `text` between runs of White_Space characters, empty pieces dropped; views into
// `text`. Bytes that are not valid UTF-8 count as part of a word.
std::vector<std::string_view> split_words(std::string_view text);

// Full Unicode default lower-case mapping of the whole text (no language tailoring), so one code
// point may become several. Bytes that are not valid UTF-8 pass through unchanged.
std::string to_lower(std::string_view text);

}  // namespace moskel::unicode
