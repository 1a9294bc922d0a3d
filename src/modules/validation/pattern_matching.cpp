/*
 * Lays word i of a sentence over block i of each pattern and asks whether the word fits.
 * analyze_patterns picks the language and splits the input once, score walks the blocks of one
 * pattern, and expected_token turns a block type into a word class or a fixed word. The fixed
 * words come from the tables here and not from the labels in the pattern rows, which only feed the
 * messages. A sentence that stops early earns a partial score, while a wrong word leaves the score
 * at zero.
 */
#include "modules/validation/pattern_matching.h"

#include <algorithm>
#include <array>

#include "core/unicode.h"
#include "modules/validation/sentence_patterns.h"

namespace moskel::validation {

namespace {

using Kind = ExpectedToken::Kind;

// The word each fixed block writes into the DSL text of a language.
struct SlotWords {
  std::string_view block_type;
  std::string_view japanese;
  std::string_view english;
  std::string_view french;
};

// clang-format off
constexpr std::array<SlotWords, 6> kArticleWords = {{
    {"moskel_article_a",      "a",      "a",      "un"},
    {"moskel_article_an",     "an",     "an",     "une"},
    {"moskel_article_the",    "the",    "the",    "le"},
    {"moskel_article_this",   "this",   "this",   "ce"},
    {"moskel_article_that",   "that",   "that",   "cette"},
    {"moskel_article_please", "please", "please", "veuillez"},
}};
// Used for a block type that begins with moskel_article but has no row above.
constexpr SlotWords kOtherArticleWord = {"moskel_article", "the", "the", "le"};

// The English and French ga and wo write no word, so their slots take any word.
constexpr std::array<SlotWords, 9> kParticleWords = {{
    {"moskel_particle_ga",   "が",   "",       ""},
    {"moskel_particle_wo",   "を",   "",       ""},
    {"moskel_particle_ni",   "に",   "to",     "à"},
    {"moskel_particle_de",   "で",   "with",   "avec"},
    {"moskel_particle_to",   "と",   "and",    "et"},
    {"moskel_particle_he",   "へ",   "toward", "vers"},
    {"moskel_particle_kara", "から", "from",   "de"},
    {"moskel_particle_made", "まで", "until",  "jusqu'à"},
    {"moskel_particle_yori", "より", "than",   "que"},
}};
// The same fallback for particles: Japanese then wants が, while English and French take any word.
constexpr SlotWords kOtherParticleWord = {"moskel_particle", "が", "", ""};

// Holds both the block type that expected_token tests for and the words that go with it.
constexpr SlotWords kFreeTextWord = {"moskel_other", "について", "about", "concernant"};
// clang-format on

std::string_view word_in(const SlotWords& row, RuleLanguage language) {
  switch (language) {
    case RuleLanguage::English:
      return row.english;
    case RuleLanguage::French:
      return row.french;
    case RuleLanguage::Japanese:
      break;
  }
  // Reached for Japanese and for a value outside the enumerators, so every path returns a word.
  return row.japanese;
}

template <std::size_t N>
std::string_view slot_word(const std::array<SlotWords, N>& rows, const SlotWords& fallback,
                           std::string_view block_type, RuleLanguage language) {
  for (const SlotWords& row : rows) {
    if (row.block_type == block_type) return word_in(row, language);
  }
  return word_in(fallback, language);
}

bool fits(std::string_view word, const ExpectedToken& expected, RuleLanguage language) {
  switch (expected.kind) {
    case Kind::Noun:
      // A word is classed as Noun only through its prefix, so "_N:report" fills this slot and a
      // bare "report" does not.
      return classify_token(language, word) == TokenClass::Noun;
    case Kind::Verb:
      return classify_token(language, word) == TokenClass::Verb;
    case Kind::Particle:
      if (expected.word.empty()) return true;
      // Japanese is compared byte for byte; for the other languages the line below lets "To" fill
      // a "to" slot.
      if (language == RuleLanguage::Japanese) return word == expected.word;
      return unicode::to_lower(word) == expected.word;
    case Kind::Article:
      return unicode::to_lower(word) == expected.word;
    case Kind::Literal:
      // An empty word marks a block type that expected_token does not know. It fits nothing, not
      // even an empty word.
      return !expected.word.empty() && word == expected.word;
  }
  return false;
}

std::string position_text(std::size_t position, std::string_view label, RuleLanguage language) {
  const std::string number = std::to_string(position);
  switch (language) {
    case RuleLanguage::English:
      return "Position " + number + ": " + std::string(label) + " required";
    case RuleLanguage::French:
      return "Position " + number + " : " + std::string(label) + " requis";
    case RuleLanguage::Japanese:
      break;
  }
  return "位置" + number + ": " + std::string(label) + " が必要";
}

// For svo_prep m is 4: "translate _N:text" fits two blocks, scores 2/4 = 0.5 and lists "to" and
// "Target" as missing. "translate the" fails at the second block, so it lists "Position 2: Object
// required", then the bare labels "to" and "Target", and scores 0.
PatternMatchResult score(const PatternRow& pattern, const std::vector<std::string_view>& words,
                         RuleLanguage language) {
  PatternMatchResult result{std::string(pattern.id), std::string(pattern.name), 0.0, {}, false};
  const std::size_t m = pattern.blocks.size();
  std::size_t matched = 0;
  bool failed = false;
  for (std::size_t i = 0; i < m; ++i) {
    const PatternBlockRow& block = pattern.blocks[i];
    // Either the sentence has ended or an earlier word was wrong. In both cases the block is
    // listed by its bare label and no word is tested.
    if (i >= words.size() || failed) {
      result.missing_elements.emplace_back(block.label);
    } else if (fits(words[i], expected_token(block.block_type, language), language)) {
      ++matched;
    } else {
      result.missing_elements.push_back(position_text(i + 1, block.label, language));
      failed = true;
    }
  }
  // A failed pattern keeps 0.0 even if earlier blocks fitted. The test on m prevents a division by
  // zero.
  if (!failed && m > 0) result.match_score = static_cast<double>(matched) / static_cast<double>(m);
  // Words past the last block do not lower the score but rule out completeness: three words on a
  // two-block pattern can give 1.0 and false.
  result.is_complete = words.size() == m && matched == m;
  return result;
}

}  // namespace

void to_json(OrderedJson& json, const PatternMatchResult& result) {
  json = OrderedJson::object();
  json["patternId"] = result.pattern_id;
  json["patternName"] = result.pattern_name;
  json["matchScore"] = result.match_score;
  json["missingElements"] = result.missing_elements;
  json["isComplete"] = result.is_complete;
}

// Noun and verb blocks go by prefix alone, so moskel_verb_translate accepts any verb. The returned
// word is a view of a constant row and stays valid after the call.
ExpectedToken expected_token(std::string_view block_type, RuleLanguage language) {
  if (block_type.starts_with("moskel_noun")) return {Kind::Noun, {}};
  if (block_type.starts_with("moskel_verb")) return {Kind::Verb, {}};
  if (block_type.starts_with("moskel_article")) {
    return {Kind::Article, slot_word(kArticleWords, kOtherArticleWord, block_type, language)};
  }
  if (block_type.starts_with("moskel_particle")) {
    return {Kind::Particle, slot_word(kParticleWords, kOtherParticleWord, block_type, language)};
  }
  if (block_type == kFreeTextWord.block_type) {
    return {Kind::Literal, word_in(kFreeTextWord, language)};
  }
  return {Kind::Literal, {}};
}

std::vector<PatternMatchResult> analyze_patterns(std::string_view input, std::string_view locale) {
  const RuleLanguage language = rule_language(locale);
  const std::vector<std::string_view> words = split_words(input);
  std::vector<PatternMatchResult> results;
  for (const PatternRow& pattern : pattern_rows(language)) {
    results.push_back(score(pattern, words, language));
  }
  // Ties are common, since every pattern that fails scores 0; a plain sort could shuffle them out
  // of table order.
  std::stable_sort(results.begin(), results.end(),
                   [](const PatternMatchResult& a, const PatternMatchResult& b) {
                     return a.match_score > b.match_score;
                   });
  return results;
}

std::vector<PatternMatchResult> analyze_dsl_patterns(std::string_view input,
                                                     std::optional<std::string_view> locale) {
  return analyze_patterns(input, locale.value_or("ja"));
}

}  // namespace moskel::validation
