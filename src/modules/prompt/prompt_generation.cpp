/*
 * Joins segments into one prompt text, with or without a mark after each noun; the variants that
 * take text parse the DSL input first.
 */
#include "modules/prompt/prompt_generation.h"

namespace moskel::prompt {

namespace {

constexpr std::string_view kNounMark = " (NOUN)";

std::string join_segments(const std::vector<DslSegment>& segments, bool mark_nouns) {
  // An upper bound, one for the line feed plus text, blank and mark per segment, so appending
  // never reallocates: noun "cat" and run "sits" reserve 24 for the 16 characters of "cat (NOUN)
  // sits\n".
  std::size_t length = 1;
  for (const DslSegment& segment : segments) length += segment.text.size() + 1 + kNounMark.size();
  std::string prompt;
  prompt.reserve(length);
  bool first = true;
  for (const DslSegment& segment : segments) {
    // An empty first segment writes nothing, so no separator follows it.
    if (!first && !prompt.empty()) prompt += ' ';
    first = false;
    prompt += segment.text;
    if (mark_nouns && segment.is_noun) prompt += kNounMark;
  }
  // No text gives an empty prompt, not a lone line feed.
  if (!prompt.empty()) prompt += '\n';
  return prompt;
}

}  // namespace

std::string generate_prompt(const std::vector<DslSegment>& segments) {
  return join_segments(segments, true);
}

std::string generate_raw_prompt(const std::vector<DslSegment>& segments) {
  return join_segments(segments, false);
}

std::string generate_prompt_from_text(std::string_view input) {
  return generate_prompt(parse_dsl_segments(input));
}

std::string generate_raw_prompt_from_text(std::string_view input) {
  return generate_raw_prompt(parse_dsl_segments(input));
}

}  // namespace moskel::prompt
