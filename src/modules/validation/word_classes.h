// Cuts a DSL text into words and gives each word its class under Japanese, English or French
// rules. Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace moskel::validation {

enum class TokenClass : std::uint8_t {
  Noun = 0,
  Particle = 1,
  Verb = 2,
  Punctuation = 3,
  Article = 4,
  Preposition = 5,
  Please = 6,
  Other = 7,
};

// One word of the DSL text; `word` points into the caller's text.
struct DslToken {
  std::string_view word;
  std::size_t position = 0;
  TokenClass token_class = TokenClass::Other;

  bool operator==(const DslToken&) const = default;
};

// Which rules, patterns and texts apply.
enum class RuleLanguage { Japanese, English, French };

// Exactly "en" and exactly "fr" pick their languages; every other text picks Japanese.
RuleLanguage rule_language(std::string_view locale);
// An absent locale counts as "ja".
RuleLanguage rule_language(std::optional<std::string_view> locale);

// Words between runs of Unicode White_Space, as views into `text`.
std::vector<std::string_view> split_words(std::string_view text);

TokenClass classify_token_en(std::string_view word);
TokenClass classify_token_fr(std::string_view word);
TokenClass classify_token_ja(std::string_view word);
TokenClass classify_token(RuleLanguage language, std::string_view word);

std::vector<DslToken> tokenize_en(std::span<const std::string_view> words);
std::vector<DslToken> tokenize_fr(std::span<const std::string_view> words);
std::vector<DslToken> tokenize_ja(std::span<const std::string_view> words);
std::vector<DslToken> tokenize(RuleLanguage language, std::span<const std::string_view> words);

}  // namespace moskel::validation
