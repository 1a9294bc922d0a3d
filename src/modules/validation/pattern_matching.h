// Scores a DSL sentence against every built-in sentence pattern of its language, word by word from
// the first word. Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "modules/validation/word_classes.h"

namespace moskel::validation {

struct PatternMatchResult {
  std::string pattern_id;
  std::string pattern_name;
  double match_score = 0.0;
  std::vector<std::string> missing_elements;
  bool is_complete = false;

  bool operator==(const PatternMatchResult&) const = default;
};

// Every member is always written.
void to_json(OrderedJson& json, const PatternMatchResult& result);

// What one pattern block accepts in its slot.
struct ExpectedToken {
  enum class Kind { Noun, Verb, Particle, Article, Literal };
  Kind kind = Kind::Literal;
  // The word the slot wants; an empty Particle word takes any word, an empty Literal none.
  std::string_view word;

  bool operator==(const ExpectedToken&) const = default;
};

ExpectedToken expected_token(std::string_view block_type, RuleLanguage language);

// One result per pattern of the language that `locale` selects (see rule_language), best score
// first; equal scores keep table order.
std::vector<PatternMatchResult> analyze_patterns(std::string_view input, std::string_view locale);

// Command body of analyze_dsl_patterns: an absent locale means "ja".
std::vector<PatternMatchResult> analyze_dsl_patterns(std::string_view input,
                                                     std::optional<std::string_view> locale);

}  // namespace moskel::validation
