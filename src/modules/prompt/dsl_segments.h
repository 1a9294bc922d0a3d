// Cuts a DSL text into prompt segments: nouns apart, every other run of words joined. Pure
// function; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace moskel::prompt {

// One piece of the prompt: the text of one noun word (prefix removed), or a run of other words
// joined by single blanks. Either may be empty.
struct DslSegment {
  std::string text;
  bool is_noun = false;

  bool operator==(const DslSegment&) const = default;
};

// Lines and double blanks only separate runs of words; they never reach the prompt.
std::vector<DslSegment> parse_dsl_segments(std::string_view input);

}  // namespace moskel::prompt
