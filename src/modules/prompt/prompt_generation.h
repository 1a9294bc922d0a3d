// Turns a DSL text into the prompt: the marked form for the preview and the raw form that is sent
// to AI providers. Pure functions that accept any text; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "modules/prompt/dsl_segments.h"

namespace moskel::prompt {

// Segments joined by single blanks on one line with " (NOUN)" after each noun; a non-empty
// prompt ends with one line feed.
std::string generate_prompt(const std::vector<DslSegment>& segments);

// The same without the noun marks.
std::string generate_raw_prompt(const std::vector<DslSegment>& segments);

// Command bodies of generate_prompt_from_text and generate_raw_prompt_from_text.
std::string generate_prompt_from_text(std::string_view input);
std::string generate_raw_prompt_from_text(std::string_view input);

}  // namespace moskel::prompt
