/*
 * Gives each word of a sentence a token class under the rules of one language. An explicit noun or
 * verb prefix decides first; without one the word is checked against fixed lists, and a word that
 * matches nothing is Other. English and French share one routine and differ only in their lists,
 * while Japanese has its own, with particles and verb endings. The tokenize functions run a
 * classifier over words that are already split and number them from zero. The lists are constant,
 * so calls share no changing state.
 */
#include "modules/validation/word_classes.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/unicode.h"

namespace moskel::validation {

namespace {

using namespace std::string_view_literals;

// Nouns are recognised by this prefix alone, whatever follows it; no list below yields Noun.
// "_N:report" is a Noun and "report" is Other.
constexpr std::string_view kNounPrefix = "_N:";
// Lets a verb that is in no list count as one, as in "_V:rename". The prefix is case-sensitive,
// because it is tested before any lower-casing.
constexpr std::string_view kVerbPrefix = "_V:";

// English lists, tested on the lower-cased word in this order.
constexpr std::array kEnglishArticles = {"a"sv,    "an"sv,    "the"sv,  "this"sv,
                                         "that"sv, "these"sv, "those"sv};
// A single word, but kept as a list so that it fits EuropeanLists like the others.
constexpr std::array kEnglishPlease = {"please"sv};
// Only these exact forms count: "analyzes" is not listed and comes out as Other.
constexpr std::array kEnglishVerbs = {
    "analyze"sv,  "summarize"sv, "translate"sv, "create"sv,   "generate"sv, "convert"sv,
    "delete"sv,   "update"sv,    "extract"sv,   "explain"sv,  "describe"sv, "teach"sv,
    "process"sv,  "find"sv,      "search"sv,    "show"sv,     "display"sv,  "list"sv,
    "get"sv,      "make"sv,      "write"sv,     "read"sv,     "check"sv,    "verify"sv,
    "validate"sv, "compare"sv,   "format"sv,    "optimize"sv, "review"sv,   "edit"sv,
};
constexpr std::array kEnglishPrepositions = {
    "to"sv,    "in"sv,     "on"sv,      "at"sv,      "by"sv,      "for"sv,
    "with"sv,  "from"sv,   "into"sv,    "over"sv,    "about"sv,   "under"sv,
    "after"sv, "before"sv, "through"sv, "between"sv, "without"sv,
};

// French lists, tested the same way.
constexpr std::array kFrenchArticles = {"le"sv,  "la"sv,  "un"sv,  "ce"sv,  "les"sv,
                                        "une"sv, "des"sv, "ces"sv, "cet"sv, "cette"sv};
constexpr std::array kFrenchPlease = {"veuillez"sv};
constexpr std::array kFrenchVerbs = {
    "analyser"sv,  "résumer"sv,   "traduire"sv, "créer"sv,     "générer"sv, "convertir"sv,
    "supprimer"sv, "mettre"sv,    "extraire"sv, "expliquer"sv, "décrire"sv, "enseigner"sv,
    "traiter"sv,   "trouver"sv,   "chercher"sv, "afficher"sv,  "lister"sv,  "obtenir"sv,
    "faire"sv,     "écrire"sv,    "lire"sv,     "vérifier"sv,  "valider"sv, "comparer"sv,
    "formater"sv,  "optimiser"sv, "réviser"sv,  "modifier"sv,
};
// "de" is a preposition while "des" is an article above; comparing whole words keeps them apart.
constexpr std::array kFrenchPrepositions = {"à"sv,    "de"sv,   "en"sv,   "par"sv,
                                            "sur"sv,  "avec"sv, "pour"sv, "dans"sv,
                                            "vers"sv, "sous"sv, "sans"sv, "entre"sv};

// Japanese lists, compared unchanged.
constexpr std::array kJapaneseParticles = {
    "が"sv, "を"sv, "に"sv, "で"sv, "と"sv, "へ"sv,   "の"sv,   "も"sv,   "は"sv,
    "や"sv, "か"sv, "ね"sv, "よ"sv, "わ"sv, "から"sv, "まで"sv, "より"sv,
};
// All of these but 読み込んで end in して and would also be caught by the endings below. That one depends
// on this list.
constexpr std::array kJapaneseVerbs = {
    "分析して"sv, "要約して"sv, "翻訳して"sv, "作成して"sv, "削除して"sv, "更新して"sv,
    "検索して"sv, "表示して"sv, "保存して"sv, "送信して"sv, "受信して"sv, "読み込んで"sv,
};
// Tested as suffixes, so 確認して is a verb without being listed, and so is して alone.
constexpr std::array kJapaneseVerbEndings = {"して"sv, "する"sv};
// Each of these marks takes several bytes in UTF-8, so they are compared as whole strings and not
// through the one-byte test.
constexpr std::array kJapanesePunctuation = {"、"sv, "。"sv, "！"sv, "？"sv};

// One-byte marks.
constexpr std::string_view kEuropeanMarks = "!\"&',./:;?";
// Smaller than the European set: under the Japanese rules the ASCII marks . ! ? : ; are not
// punctuation.
constexpr std::string_view kJapaneseAsciiMarks = "\"&',/";

// string_view equality tests the length before the bytes, so a miss is one comparison.
bool in(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_one_of_marks(std::string_view word, std::string_view marks) {
  // The length test has to come first, because front() needs a non-empty word. It also keeps a run
  // such as "?!" from counting as a mark.
  return word.size() == 1 && marks.find(word.front()) != std::string_view::npos;
}

// The prefix test that every language makes first; Other means "no prefix".
TokenClass prefix_class(std::string_view word) {
  if (word.starts_with(kNounPrefix)) return TokenClass::Noun;
  if (word.starts_with(kVerbPrefix)) return TokenClass::Verb;
  return TokenClass::Other;
}

// Spans over the arrays above, which live as long as the program, so copying this struct copies no
// words.
struct EuropeanLists {
  std::span<const std::string_view> articles;
  std::span<const std::string_view> please;
  std::span<const std::string_view> verbs;
  std::span<const std::string_view> prepositions;
};

// "The" is lower-cased and found among the articles, whereas "_N:the" returns Noun before any list
// is read. An empty word matches no test and comes out as Other. Particle is never returned here.
TokenClass classify_european(std::string_view word, const EuropeanLists& lists) {
  word = unicode::trim(word);
  if (const TokenClass prefixed = prefix_class(word); prefixed != TokenClass::Other) {
    return prefixed;
  }
  // Kept in a named variable because the lookups below take views of it.
  const std::string lowered = unicode::to_lower(word);
  if (in(lists.articles, lowered)) return TokenClass::Article;
  if (in(lists.please, lowered)) return TokenClass::Please;
  if (in(lists.verbs, lowered)) return TokenClass::Verb;
  if (in(lists.prepositions, lowered)) return TokenClass::Preposition;
  if (is_one_of_marks(word, kEuropeanMarks)) return TokenClass::Punctuation;
  return TokenClass::Other;
}

constexpr EuropeanLists kEnglishLists{kEnglishArticles, kEnglishPlease, kEnglishVerbs,
                                      kEnglishPrepositions};
constexpr EuropeanLists kFrenchLists{kFrenchArticles, kFrenchPlease, kFrenchVerbs,
                                     kFrenchPrepositions};

// The classifier is a template parameter, so both the plain functions and the capturing lambda in
// tokenize can be passed.
template <typename Classifier>
std::vector<DslToken> tokenize_with(std::span<const std::string_view> words, Classifier classify) {
  std::vector<DslToken> tokens;
  tokens.reserve(words.size());
  for (std::size_t position = 0; position < words.size(); ++position) {
    // The token receives the word as it was split, not the trimmed form that the classifier looks
    // at.
    tokens.push_back(DslToken{words[position], position, classify(words[position])});
  }
  return tokens;
}

}  // namespace

// The comparison is exact, so "EN" and "en-US" match neither test and get the Japanese rules.
RuleLanguage rule_language(std::string_view locale) {
  if (locale == "en") return RuleLanguage::English;
  if (locale == "fr") return RuleLanguage::French;
  return RuleLanguage::Japanese;
}

RuleLanguage rule_language(std::optional<std::string_view> locale) {
  // *locale is a plain view, so this calls the overload above and not itself.
  return locale ? rule_language(*locale) : RuleLanguage::Japanese;
}

std::vector<std::string_view> split_words(std::string_view text) {
  // The qualifier is needed: without it the name would find this function again and recurse
  // without end.
  return unicode::split_words(text);
}

TokenClass classify_token_en(std::string_view word) {
  return classify_european(word, kEnglishLists);
}

TokenClass classify_token_fr(std::string_view word) {
  return classify_european(word, kFrenchLists);
}

// Nothing is lower-cased and there are no article or preposition lists, so "the" is Other here.
// Particles have to stand as words of their own: 私が written together does not match が.
TokenClass classify_token_ja(std::string_view word) {
  word = unicode::trim(word);
  if (const TokenClass prefixed = prefix_class(word); prefixed != TokenClass::Other) {
    return prefixed;
  }
  if (in(kJapaneseParticles, word)) return TokenClass::Particle;
  if (in(kJapaneseVerbs, word)) return TokenClass::Verb;
  for (std::string_view ending : kJapaneseVerbEndings) {
    if (word.ends_with(ending)) return TokenClass::Verb;
  }
  if (is_one_of_marks(word, kJapaneseAsciiMarks) || in(kJapanesePunctuation, word)) {
    return TokenClass::Punctuation;
  }
  return TokenClass::Other;
}

TokenClass classify_token(RuleLanguage language, std::string_view word) {
  switch (language) {
    case RuleLanguage::English:
      return classify_token_en(word);
    case RuleLanguage::French:
      return classify_token_fr(word);
    case RuleLanguage::Japanese:
      break;
  }
  // Also the result for a value outside the enumerators, in line with the fallback in
  // rule_language.
  return classify_token_ja(word);
}

std::vector<DslToken> tokenize_en(std::span<const std::string_view> words) {
  return tokenize_with(words, classify_token_en);
}

std::vector<DslToken> tokenize_fr(std::span<const std::string_view> words) {
  return tokenize_with(words, classify_token_fr);
}

std::vector<DslToken> tokenize_ja(std::span<const std::string_view> words) {
  return tokenize_with(words, classify_token_ja);
}

std::vector<DslToken> tokenize(RuleLanguage language, std::span<const std::string_view> words) {
  // The language is captured by value and chosen per word through classify_token, so the result
  // equals that of the matching tokenize function above.
  return tokenize_with(
      words, [language](std::string_view word) { return classify_token(language, word); });
}

}  // namespace moskel::validation
