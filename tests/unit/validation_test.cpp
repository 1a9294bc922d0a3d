/*
 * Exercises the sentence checker from single words up to whole answers. A sentence is text cut
 * into words at white space; a _N: or _V: prefix, or else the word lists of one language, gives
 * each word a class. The grammar check turns these classes into findings with positions and fixes,
 * and pattern matching scores the same kind of text against a table of sentence outlines. Japanese
 * rules apply unless the locale is exactly "en" or "fr". Expected values sit in tables, so a
 * changed rule or word list usually means changed rows in more than one of them.
 */
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "modules/validation/grammar_check.h"
#include "modules/validation/pattern_matching.h"
#include "modules/validation/sentence_patterns.h"
#include "modules/validation/word_classes.h"

namespace moskel::validation {
namespace {

using TC = TokenClass;
constexpr RuleLanguage kJa = RuleLanguage::Japanese;
constexpr RuleLanguage kEn = RuleLanguage::English;
constexpr RuleLanguage kFr = RuleLanguage::French;

// ---------------------------------------------------------------------------------------------
// Word classes

TEST(RuleLanguage, OnlyExactEnAndFrLeaveJapanese) {
  EXPECT_EQ(rule_language(std::string_view("en")), kEn);
  EXPECT_EQ(rule_language(std::string_view("fr")), kFr);
  // The locale is compared as it stands, with no case folding, region stripping or trimming.
  // "en-US" and "en " therefore get Japanese rules, as does another language such as "de".
  for (std::string_view locale : {"ja", "", "EN", "Fr", "en-US", "fr_FR", "de", "en "}) {
    EXPECT_EQ(rule_language(locale), kJa) << locale;
  }
  // A missing locale is accepted and means Japanese too, which the later cases with std::nullopt
  // rely on.
  EXPECT_EQ(rule_language(std::optional<std::string_view>()), kJa);
}

struct ClassCase {
  RuleLanguage language;
  std::string_view word;
  TokenClass expected;
};

// The rows pin the order of the decisions. A prefix wins over the lists, so "_N:して" is a noun
// although "して" alone is a verb, and "_N:the" is no article. A word is matched whole: "analyze."
// with its full stop is Other, since punctuation is recognised only when it stands as a word of
// its own.
TEST(WordClasses, ClassifiesEachWordByItsLanguage) {
  // Near misses matter here as much as hits. "toward" and "until" are expected as Other and not as
  // prepositions, and a language does not know the words of another: "please" is Please in English
  // but Other in French and Japanese.
  const ClassCase cases[] = {
      // Prefixes decide first, in every language, and only in upper case.
      {kJa, "_N:", TC::Noun},
      {kEn, "_N:", TC::Noun},
      {kFr, "_V:", TC::Verb},
      {kJa, "_V:", TC::Verb},
      {kEn, "_n:x", TC::Other},
      {kEn, "_N:the", TC::Noun},
      {kEn, "_V:please", TC::Verb},
      {kJa, "_N:して", TC::Noun},
      // English lists, in any letter case.
      {kEn, "The", TC::Article},
      {kEn, "THOSE", TC::Article},
      {kEn, "Please", TC::Please},
      {kEn, "EDIT", TC::Verb},
      {kEn, "analyze.", TC::Other},
      {kEn, "without", TC::Preposition},
      {kEn, "toward", TC::Other},
      {kEn, "until", TC::Other},
      {kEn, ":", TC::Punctuation},
      {kEn, ";", TC::Punctuation},
      {kEn, "?", TC::Punctuation},
      {kEn, "..", TC::Other},
      {kEn, "-", TC::Other},
      {kEn, "、", TC::Other},
      {kEn, "veuillez", TC::Other},
      {kEn, "le", TC::Other},
      // French lists.
      {kFr, "CETTE", TC::Article},
      {kFr, "VeUiLlEz", TC::Please},
      {kFr, "please", TC::Other},
      {kFr, "Écrire", TC::Verb},
      {kFr, "MODIFIER", TC::Verb},
      {kFr, "À", TC::Preposition},
      {kFr, "entre", TC::Preposition},
      {kFr, "jusqu'à", TC::Other},
      {kFr, "the", TC::Other},
      {kFr, ".", TC::Punctuation},
      {kFr, "。", TC::Other},
      // Japanese lists and verb endings, compared unchanged.
      {kJa, "わ", TC::Particle},
      {kJa, "より", TC::Particle},
      {kJa, "について", TC::Other},
      {kJa, "読み込んで", TC::Verb},
      {kJa, "生成して", TC::Verb},
      {kJa, "保存する", TC::Verb},
      {kJa, "して", TC::Verb},
      {kJa, "する", TC::Verb},
      {kJa, "教えて", TC::Other},
      {kJa, "、", TC::Punctuation},
      {kJa, "？", TC::Punctuation},
      {kJa, "&", TC::Punctuation},
      {kJa, ".", TC::Other},
      {kJa, "!", TC::Other},
      {kJa, ":", TC::Other},
      {kJa, "the", TC::Other},
      {kJa, "please", TC::Other},
      {kJa, "to", TC::Other},
  };
  for (const ClassCase& c : cases) {
    EXPECT_EQ(classify_token(c.language, c.word), c.expected)
        << c.word << " in language " << static_cast<int>(c.language);
  }
  // The functions for one language must follow the same lists as classify_token, so "Please"
  // changes its class with the function called.
  EXPECT_EQ(classify_token_en("Please"), TC::Please);
  EXPECT_EQ(classify_token_fr("Please"), TC::Other);
  EXPECT_EQ(classify_token_ja("が"), TC::Particle);
  // A word handed over with blanks around it is trimmed first.
  EXPECT_EQ(classify_token_en(" the\u3000"), TC::Article);
}

// Positions number words, not bytes or blocks. Leading blanks yield no word, so the noun starts at
// 0. The ideographic space inside 東京 タワー cuts it in two, and as the prefix stays with the first
// half, タワー at position 1 is only Other.
TEST(WordClasses, TokensCountPositionsFromTheFirstWord) {
  // Kept in a named string because the words are views: a temporary would be gone before the
  // tokenizers read them.
  const std::string text = "  \u3000_N:東京\u3000タワー を\n_V:見て ";
  const std::vector<std::string_view> words = split_words(text);
  const std::vector<DslToken> expected = {{"_N:東京", 0, TC::Noun},
                                          {"タワー", 1, TC::Other},
                                          {"を", 2, TC::Particle},
                                          {"_V:見て", 3, TC::Verb}};
  EXPECT_EQ(tokenize_ja(words), expected);
  EXPECT_EQ(tokenize_en(words)[2].token_class, TC::Other);
  EXPECT_TRUE(tokenize_fr(split_words(" \n\t")).empty());
}

// Every word that a block writes into the DSL text, with the class it must get.
struct BlockWords {
  // Each text ends with a blank so that neighbouring blocks stay separate words. An empty output,
  // such as that of the が block in English, adds no word and so has an empty class list.
  std::string_view output;
  // One entry per word, in order, and not one per block: the French update block writes "_V:mettre
  // à jour " and needs Verb, Preposition and Other.
  std::vector<TokenClass> classes;
};

struct BlockOutputRow {
  std::string_view block_type;
  BlockWords ja;
  BlockWords en;
  BlockWords fr;
};

// Ties the text of each block to the word lists, so that a change to either side shows up here.
// Some rows expect Other on purpose of the lists: English "toward " is Other while French "vers "
// is a Preposition, so a rule about prepositions passes over the first and applies to the second.
TEST(WordClasses, EveryBlockOutputGetsTheClassOfItsKind) {
  // clang-format off
  const BlockOutputRow rows[] = {
      {"moskel_noun",           {"_N:User ", {TC::Noun}},       {"_N:User ", {TC::Noun}},      {"_N:User ", {TC::Noun}}},
      {"moskel_other",          {"text ", {TC::Other}},         {"text ", {TC::Other}},        {"text ", {TC::Other}}},
      {"moskel_verb_custom",    {"_V:作成して ", {TC::Verb}},   {"_V:process ", {TC::Verb}},   {"_V:traiter ", {TC::Verb}}},
      {"moskel_particle_ga",    {"が ", {TC::Particle}},        {"", {}},                      {"", {}}},
      {"moskel_particle_wo",    {"を ", {TC::Particle}},        {"", {}},                      {"", {}}},
      {"moskel_particle_ni",    {"に ", {TC::Particle}},        {"to ", {TC::Preposition}},    {"à ", {TC::Preposition}}},
      {"moskel_particle_de",    {"で ", {TC::Particle}},        {"with ", {TC::Preposition}},  {"avec ", {TC::Preposition}}},
      {"moskel_particle_to",    {"と ", {TC::Particle}},        {"and ", {TC::Other}},         {"et ", {TC::Other}}},
      {"moskel_particle_he",    {"へ ", {TC::Particle}},        {"toward ", {TC::Other}},      {"vers ", {TC::Preposition}}},
      {"moskel_particle_kara",  {"から ", {TC::Particle}},      {"from ", {TC::Preposition}},  {"de ", {TC::Preposition}}},
      {"moskel_particle_made",  {"まで ", {TC::Particle}},      {"until ", {TC::Other}},       {"jusqu'à ", {TC::Other}}},
      {"moskel_particle_yori",  {"より ", {TC::Particle}},      {"than ", {TC::Other}},        {"que ", {TC::Other}}},
      {"moskel_article_a",      {"a ", {TC::Other}},            {"a ", {TC::Article}},         {"un ", {TC::Article}}},
      {"moskel_article_an",     {"an ", {TC::Other}},           {"an ", {TC::Article}},        {"une ", {TC::Article}}},
      {"moskel_article_the",    {"the ", {TC::Other}},          {"the ", {TC::Article}},       {"le ", {TC::Article}}},
      {"moskel_article_this",   {"this ", {TC::Other}},         {"this ", {TC::Article}},      {"ce ", {TC::Article}}},
      {"moskel_article_that",   {"that ", {TC::Other}},         {"that ", {TC::Article}},      {"cette ", {TC::Article}}},
      {"moskel_article_please", {"please ", {TC::Other}},       {"please ", {TC::Please}},     {"veuillez ", {TC::Please}}},
      {"moskel_verb_analyze",   {"_V:分析して ", {TC::Verb}},   {"_V:analyze ", {TC::Verb}},   {"_V:analyser ", {TC::Verb}}},
      {"moskel_verb_summarize", {"_V:要約して ", {TC::Verb}},   {"_V:summarize ", {TC::Verb}}, {"_V:résumer ", {TC::Verb}}},
      {"moskel_verb_translate", {"_V:翻訳して ", {TC::Verb}},   {"_V:translate ", {TC::Verb}}, {"_V:traduire ", {TC::Verb}}},
      {"moskel_verb_create",    {"_V:作成して ", {TC::Verb}},   {"_V:create ", {TC::Verb}},    {"_V:créer ", {TC::Verb}}},
      {"moskel_verb_generate",  {"_V:生成して ", {TC::Verb}},   {"_V:generate ", {TC::Verb}},  {"_V:générer ", {TC::Verb}}},
      {"moskel_verb_convert",   {"_V:変換して ", {TC::Verb}},   {"_V:convert ", {TC::Verb}},   {"_V:convertir ", {TC::Verb}}},
      {"moskel_verb_delete",    {"_V:削除して ", {TC::Verb}},   {"_V:delete ", {TC::Verb}},    {"_V:supprimer ", {TC::Verb}}},
      {"moskel_verb_update",    {"_V:更新して ", {TC::Verb}},   {"_V:update ", {TC::Verb}},    {"_V:mettre à jour ", {TC::Verb, TC::Preposition, TC::Other}}},
      {"moskel_verb_extract",   {"_V:抽出して ", {TC::Verb}},   {"_V:extract ", {TC::Verb}},   {"_V:extraire ", {TC::Verb}}},
      {"moskel_verb_explain",   {"_V:説明して ", {TC::Verb}},   {"_V:explain ", {TC::Verb}},   {"_V:expliquer ", {TC::Verb}}},
      {"moskel_verb_describe",  {"_V:解説して ", {TC::Verb}},   {"_V:describe ", {TC::Verb}},  {"_V:décrire ", {TC::Verb}}},
      {"moskel_verb_teach",     {"_V:教えて ", {TC::Verb}},     {"_V:teach ", {TC::Verb}},     {"_V:enseigner ", {TC::Verb}}},
      {"moskel_punct_touten",   {"、 ", {TC::Punctuation}},     {", ", {TC::Punctuation}},     {", ", {TC::Punctuation}}},
      {"moskel_punct_kuten",    {"。 ", {TC::Punctuation}},     {". ", {TC::Punctuation}},     {". ", {TC::Punctuation}}},
      {"moskel_punct_exclaim",  {"！ ", {TC::Punctuation}},     {"! ", {TC::Punctuation}},     {"! ", {TC::Punctuation}}},
      {"moskel_punct_question", {"？ ", {TC::Punctuation}},     {"? ", {TC::Punctuation}},     {"? ", {TC::Punctuation}}},
      {"moskel_punct_dquote",   {"\" ", {TC::Punctuation}},     {"\" ", {TC::Punctuation}},    {"\" ", {TC::Punctuation}}},
      {"moskel_punct_squote",   {"' ", {TC::Punctuation}},      {"' ", {TC::Punctuation}},     {"' ", {TC::Punctuation}}},
      {"moskel_punct_comma",    {", ", {TC::Punctuation}},      {", ", {TC::Punctuation}},     {", ", {TC::Punctuation}}},
      {"moskel_punct_slash",    {"/ ", {TC::Punctuation}},      {"/ ", {TC::Punctuation}},     {"/ ", {TC::Punctuation}}},
      {"moskel_punct_amp",      {"& ", {TC::Punctuation}},      {"& ", {TC::Punctuation}},     {"& ", {TC::Punctuation}}},
      // The Japanese period block writes the ASCII full stop, which Japanese rules do not list.
      {"moskel_punct_period",   {". ", {TC::Other}},            {". ", {TC::Punctuation}},     {". ", {TC::Punctuation}}},
  };
  // clang-format on
  const auto classes_of = [](RuleLanguage language, std::string_view output) {
    std::vector<TokenClass> classes;
    // Cutting comes before classifying, so a block that writes several words yields a class for
    // each of them and the count is checked along with the classes.
    for (const DslToken& token : tokenize(language, split_words(output))) {
      classes.push_back(token.token_class);
    }
    return classes;
  };
  for (const BlockOutputRow& row : rows) {
    EXPECT_EQ(classes_of(kJa, row.ja.output), row.ja.classes) << row.block_type << " (ja)";
    EXPECT_EQ(classes_of(kEn, row.en.output), row.en.classes) << row.block_type << " (en)";
    EXPECT_EQ(classes_of(kFr, row.fr.output), row.fr.classes) << row.block_type << " (fr)";
  }
}

// ---------------------------------------------------------------------------------------------
// Grammar check

struct ExpectedFix {
  // Together with the target this says where the block goes: before or after the word at that
  // position. The label of a fix is not compared here; the JSON cases cover it.
  AutoFixActionType action;
  std::string_view block_type;
  // Can differ from the position of the finding itself. In "_N:a は _N:b を _V:x" the missing
  // subject is reported at the verb, position 4, but its fix inserts at 0, the start of the
  // sentence.
  std::size_t target;
};

// Compared field by field with one ValidationError; the message text is left to the JSON cases.
struct ExpectedFinding {
  ValidationErrorCode code;
  // Zero-based index of a word: "_N:a が を _V:x" has its second particle at 2.
  std::size_t position;
  ValidationSeverity severity;
  // Absent means that the answer must offer no fix, as for KutenNotAfterVerb, and not that the fix
  // goes unchecked.
  std::optional<ExpectedFix> fix = std::nullopt;
};

// Japanese rows show when が and を are asked for: a sentence without a verb, such as "_N:a か", has
// no such finding. In "_N:a _V:x _N:b" both are missing; the subject fix targets 0, the start, and
// the object fix targets 1, right before the verb.
struct GrammarCase {
  std::optional<std::string_view> locale;
  // Two English rows differ by what follows please. In "the please _V:analyze _N:x" the article is
  // reported because please comes after it, while please itself is accepted before a verb. In
  // "_V:check the please" no verb follows, so please is reported as well.
  std::string_view input;
  // Order counts. In English and French, findings about words inside the sentence come first, then
  // MissingVerb, then an article that ends the sentence. So "the" gives MissingVerb before
  // ArticleNotBeforeNoun, but "the . _N:x" gives them the other way round, because its article has
  // a word after it.
  std::vector<ExpectedFinding> findings;
};

using enum ValidationErrorCode;
// Only errors make an answer invalid; a sentence with nothing but warnings still has is_valid
// true.
constexpr ValidationSeverity kError = ValidationSeverity::error;
constexpr ValidationSeverity kWarning = ValidationSeverity::warning;
// In English and French a missing verb is inserted before its target, and a missing noun after the
// article or preposition that calls for it.
constexpr AutoFixActionType kBefore = AutoFixActionType::insert_before;
constexpr AutoFixActionType kAfter = AutoFixActionType::insert_after;

// clang-format off
const GrammarCase kGrammarCases[] = {
    // Japanese
    {"ja", "_N:ユーザー が _N:文書 を _V:分析して", {}},
    {std::nullopt, "_N:a が _N:b を 生成して", {}},
    {"ja", "が _N:x を _V:分析して", {{ParticleWithoutNoun, 0, kError, ExpectedFix{kBefore, "moskel_noun", 0}}}},
    {"ja", "_N:a が を _V:x", {{ConsecutiveParticles, 2, kError, ExpectedFix{kBefore, "moskel_noun", 2}}}},
    {"ja", "_N:a が 。 を _N:b", {{KutenNotAfterVerb, 2, kError}}},
    {"ja", "、 _N:a", {{ToutenNotAfterParticle, 0, kError}}},
    {"ja", "_N:a 、", {{ToutenNotAfterParticle, 1, kError}}},
    {"ja", "_N:a を 、 _N:b が _V:x", {{ToutenAfterWo, 2, kError}}},
    {"ja", "_N:a が 、 _N:b を _V:x", {}},
    {"ja", "。", {{KutenNotAfterVerb, 0, kError}}},
    {"ja", "_N:a が _N:b を _V:x 。", {}},
    {"ja", "_N:a _N:b", {{ConsecutiveNouns, 1, kWarning, ExpectedFix{kBefore, "moskel_particle_to", 1}}}},
    {"ja", "_N:a _V:x _N:b", {{VerbNotAtEnd, 1, kWarning},
                              {MissingSubject, 1, kWarning, ExpectedFix{kBefore, "moskel_particle_ga", 0}},
                              {MissingObject, 1, kWarning, ExpectedFix{kBefore, "moskel_particle_wo", 1}}}},
    {"ja", "_N:a が _N:b を _V:x _V:y", {{VerbNotAtEnd, 4, kWarning}}},
    // Every verb before the last noun or verb is reported, each at its own place.
    {"ja", "_V:a _N:b が _N:c を _V:d _V:e 。", {{VerbNotAtEnd, 0, kWarning}, {VerbNotAtEnd, 5, kWarning}}},
    {"ja", "_N:a は _N:b を _V:x", {{MissingSubject, 4, kWarning, ExpectedFix{kBefore, "moskel_particle_ga", 0}}}},
    {"ja", "_N:a が _V:x", {{MissingObject, 2, kWarning, ExpectedFix{kBefore, "moskel_particle_wo", 2}}}},
    // Token findings come before the verb pass, which comes before subject and object.
    {"ja", "_V:x _N:a 。", {{KutenNotAfterVerb, 2, kError}, {VerbNotAtEnd, 0, kWarning},
                           {MissingSubject, 0, kWarning, ExpectedFix{kBefore, "moskel_particle_ga", 0}},
                           {MissingObject, 0, kWarning, ExpectedFix{kBefore, "moskel_particle_wo", 0}}}},
    {"ja", "_V:分析して が", {{MissingObject, 0, kWarning, ExpectedFix{kBefore, "moskel_particle_wo", 0}}}},
    {"ja", "_N:a か", {}},
    // Any locale but exactly "en" or "fr" is checked under Japanese rules.
    {"EN", "_V:analyze _N:report", {{VerbNotAtEnd, 0, kWarning},
                                    {MissingSubject, 0, kWarning, ExpectedFix{kBefore, "moskel_particle_ga", 0}},
                                    {MissingObject, 0, kWarning, ExpectedFix{kBefore, "moskel_particle_wo", 0}}}},
    // English
    {"en", "_V:analyze _N:report", {}},
    {"en", "please _V:analyze this _N:data", {}},
    {"en", "the", {{MissingVerb, 0, kWarning, ExpectedFix{kBefore, "moskel_verb_analyze", 0}},
                   {ArticleNotBeforeNoun, 0, kError, ExpectedFix{kAfter, "moskel_noun", 0}}}},
    {"en", "_V:analyze the the _N:x", {{ArticleNotBeforeNoun, 1, kError, ExpectedFix{kAfter, "moskel_noun", 1}},
                                       {ConsecutiveArticles, 2, kError}}},
    {"en", "_V:check the please", {{ArticleNotBeforeNoun, 1, kError, ExpectedFix{kAfter, "moskel_noun", 1}},
                                   {PleasePosition, 2, kWarning}}},
    {"en", "the please _V:analyze _N:x", {{ArticleNotBeforeNoun, 0, kError, ExpectedFix{kAfter, "moskel_noun", 0}}}},
    {"en", "please _N:x", {{MissingVerb, 0, kWarning, ExpectedFix{kBefore, "moskel_verb_analyze", 0}}}},
    {"en", "please please", {{PleasePosition, 1, kWarning}}},
    {"en", "_V:analyze _N:x please _N:y", {{PleasePosition, 2, kWarning}}},
    {"en", ". _V:analyze _N:x . .", {{PeriodNotAtEnd, 0, kWarning}, {PeriodNotAtEnd, 3, kWarning}}},
    {"en", "to , please", {{PrepositionWithoutObject, 0, kWarning, ExpectedFix{kAfter, "moskel_noun", 0}},
                           {PleasePosition, 2, kWarning}}},
    {"en", "_V:go to _V:analyze", {{PrepositionWithoutObject, 1, kWarning, ExpectedFix{kAfter, "moskel_noun", 1}}}},
    {"en", "_V:go to the _N:x to toward x", {}},
    {"en", "_V:go to", {}},
    {"en", "the . _N:x", {{ArticleNotBeforeNoun, 0, kError, ExpectedFix{kAfter, "moskel_noun", 0}},
                          {PeriodNotAtEnd, 1, kWarning},
                          {MissingVerb, 0, kWarning, ExpectedFix{kBefore, "moskel_verb_analyze", 0}}}},
    // French
    {"fr", "_V:mettre à jour le _N:fichier", {}},
    {"fr", "veuillez _V:analyser ce _N:document", {}},
    {"fr", "Le", {{MissingVerb, 0, kWarning, ExpectedFix{kBefore, "moskel_verb_analyze", 0}},
                  {ArticleNotBeforeNoun, 0, kError, ExpectedFix{kAfter, "moskel_noun", 0}}}},
    {"fr", "_V:analyser _N:x veuillez", {{PleasePosition, 2, kWarning}}},
    {"fr", "_V:analyser _N:x please", {}},
};
// clang-format on

TEST(GrammarCheck, FindingsPerLanguage) {
  for (const GrammarCase& c : kGrammarCases) {
    // Adds the sentence and locale to each failure in this iteration, which the finding number
    // alone would not identify.
    SCOPED_TRACE(std::string(c.input) + " / " + std::string(c.locale.value_or("(none)")));
    const ValidationResult result = validate_dsl_sequence(c.input, c.locale);
    // Has to stop on a mismatch, since the loop below indexes result.errors by the expected count.
    // ASSERT leaves the whole test, so the rows after a wrong count are not run.
    ASSERT_EQ(result.errors.size(), c.findings.size());
    std::size_t errors = 0;
    for (std::size_t k = 0; k < c.findings.size(); ++k) {
      const ExpectedFinding& expected = c.findings[k];
      const ValidationError& actual = result.errors[k];
      EXPECT_EQ(actual.code, expected.code) << "finding " << k;
      EXPECT_EQ(actual.position, expected.position) << "finding " << k;
      EXPECT_EQ(actual.severity, expected.severity) << "finding " << k;
      // Each finding has to carry a suggestion, whether or not it offers an autofix.
      EXPECT_TRUE(actual.suggestion.has_value()) << "finding " << k;
      // Fails both for a missing fix and for an unexpected one, and guards the dereferences below:
      // past this line the two optionals are either both filled or both empty.
      ASSERT_EQ(actual.autofix.has_value(), expected.fix.has_value()) << "finding " << k;
      if (expected.fix) {
        EXPECT_EQ(actual.autofix->action_type, expected.fix->action) << "finding " << k;
        EXPECT_EQ(actual.autofix->block_type, expected.fix->block_type) << "finding " << k;
        EXPECT_EQ(actual.autofix->target_position, expected.fix->target) << "finding " << k;
      }
      // Counted from the expected rows and not from the answer, so the totals are checked against
      // an independent sum.
      if (expected.severity == kError) ++errors;
    }
    EXPECT_EQ(result.error_count, errors);
    // Works because the rows use just two severities. "please please" has one finding and no
    // error, so warning_count must be 1 and is_valid true.
    EXPECT_EQ(result.warning_count, c.findings.size() - errors);
    EXPECT_EQ(result.is_valid, errors == 0);
  }
}

// A text of blanks counts as empty, the ideographic space included. It has to be valid, so a rule
// such as MissingVerb must not fire for a sentence without words.
TEST(GrammarCheck, EmptyInputHasNoFindingsInAnyLocale) {
  for (std::string_view input : {"", "  \n\t\u3000 "}) {
    for (std::optional<std::string_view> locale :
         {std::optional<std::string_view>(), std::optional<std::string_view>("ja"),
          std::optional<std::string_view>("en"), std::optional<std::string_view>("fr")}) {
      // Compared as text, so the order of members counts and errors has to appear as an empty
      // array instead of being left out.
      EXPECT_EQ(write_compact(OrderedJson(validate_dsl_sequence(input, locale))),
                R"j({"isValid":true,"errors":[],"errorCount":0,"warningCount":0})j");
    }
  }
}

// Comparing the answer as one string covers what the field-by-field cases leave out: messages,
// suggestions, fix labels and the order of members.
struct GrammarJsonCase {
  std::string_view locale;
  // The first Japanese sentence has ten words, at positions 0 to 9. が at 0 has no noun before it,
  // が at 1 follows a particle, _N:b at 3 follows a noun, 、 at 5 follows を, 、 at 8 follows a noun,
  // 。 at 9 follows no verb, and the verb at 6 stands before _N:c. That makes five errors and two
  // warnings.
  std::string_view input;
  // A finding without a fix has no autofix member at all, as with ToutenAfterWo; a null member
  // would not match.
  std::string_view json;
};

// The full answers, texts included, for sentences that set off every rule of each language.
const GrammarJsonCase kGrammarJsonCases[] = {
    {"ja", "が が _N:a _N:b を 、 _V:x _N:c 、 。",
     R"j({"isValid":false,"errors":[)j"
     R"j({"code":"ParticleWithoutNoun","message":"助詞「が」の前に名詞がありません","position":0,"severity":"error","suggestion":"名詞ブロックを追加してください","autofix":{"actionType":"insert_before","blockType":"moskel_noun","targetPosition":0,"label":"名詞を追加"}},)j"
     R"j({"code":"ConsecutiveParticles","message":"助詞「が」が連続しています","position":1,"severity":"error","suggestion":"間に名詞や動詞を追加してください","autofix":{"actionType":"insert_before","blockType":"moskel_noun","targetPosition":1,"label":"名詞を追加"}},)j"
     R"j({"code":"ConsecutiveNouns","message":"名詞が連続しています","position":3,"severity":"warning","suggestion":"間に助詞を追加することを検討してください","autofix":{"actionType":"insert_before","blockType":"moskel_particle_to","targetPosition":3,"label":"「と」を追加"}},)j"
     R"j({"code":"ToutenAfterWo","message":"「を」の後に読点「、」は使用できません","position":5,"severity":"error","suggestion":"読点を削除するか、別の助詞を使用してください"},)j"
     R"j({"code":"ToutenNotAfterParticle","message":"読点「、」は助詞の後でのみ使用できます","position":8,"severity":"error","suggestion":"読点の前に助詞を追加してください"},)j"
     R"j({"code":"KutenNotAfterVerb","message":"句点「。」は動詞の後でのみ使用できます","position":9,"severity":"error","suggestion":"句点の前に動詞を追加してください"},)j"
     R"j({"code":"VerbNotAtEnd","message":"動詞が末尾にありません","position":6,"severity":"warning","suggestion":"動詞を文末に移動してください"}],)j"
     R"j("errorCount":5,"warningCount":2})j"},
    {"ja", "、 _V:x",
     R"j({"isValid":false,"errors":[)j"
     R"j({"code":"ToutenNotAfterParticle","message":"読点「、」は文頭では使用できません","position":0,"severity":"error","suggestion":"読点を削除してください"},)j"
     R"j({"code":"MissingSubject","message":"主語がありません（「が」がありません）","position":1,"severity":"warning","suggestion":"「名詞 が」を追加してください","autofix":{"actionType":"insert_before","blockType":"moskel_particle_ga","targetPosition":0,"label":"「が」を追加"}},)j"
     R"j({"code":"MissingObject","message":"目的語がありません（「を」がありません）","position":1,"severity":"warning","suggestion":"「名詞 を」を追加してください","autofix":{"actionType":"insert_before","blockType":"moskel_particle_wo","targetPosition":1,"label":"「を」を追加"}}],)j"
     R"j("errorCount":1,"warningCount":2})j"},
    {"en", "_V:go the THE to , . please _N:a the",
     R"j({"isValid":false,"errors":[)j"
     R"j({"code":"ArticleNotBeforeNoun","message":"Article 'the' should be followed by a noun","position":1,"severity":"error","suggestion":"Add a noun after the article","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":1,"label":"Add noun"}},)j"
     R"j({"code":"ConsecutiveArticles","message":"Consecutive articles: 'THE' follows another article","position":2,"severity":"error","suggestion":"Remove one of the articles"},)j"
     R"j({"code":"ArticleNotBeforeNoun","message":"Article 'THE' should be followed by a noun","position":2,"severity":"error","suggestion":"Add a noun after the article","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":2,"label":"Add noun"}},)j"
     R"j({"code":"PrepositionWithoutObject","message":"Preposition 'to' should be followed by a noun","position":3,"severity":"warning","suggestion":"Add a noun after the preposition","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":3,"label":"Add noun"}},)j"
     R"j({"code":"PeriodNotAtEnd","message":"Period should be at the end of the sentence","position":5,"severity":"warning","suggestion":"Move the period to the end"},)j"
     R"j({"code":"PleasePosition","message":"'please' is typically placed at the start or before a verb","position":6,"severity":"warning","suggestion":"Move 'please' to the beginning or before the verb"},)j"
     R"j({"code":"ArticleNotBeforeNoun","message":"Article 'the' at end of sentence needs a noun","position":8,"severity":"error","suggestion":"Add a noun after the article","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":8,"label":"Add noun"}}],)j"
     R"j("errorCount":4,"warningCount":3})j"},
    {"en", "The",
     R"j({"isValid":false,"errors":[)j"
     R"j({"code":"MissingVerb","message":"Sentence has no verb (action)","position":0,"severity":"warning","suggestion":"Add a verb to specify the action","autofix":{"actionType":"insert_before","blockType":"moskel_verb_analyze","targetPosition":0,"label":"Add verb"}},)j"
     R"j({"code":"ArticleNotBeforeNoun","message":"Article 'The' at end of sentence needs a noun","position":0,"severity":"error","suggestion":"Add a noun after the article","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":0,"label":"Add noun"}}],)j"
     R"j("errorCount":1,"warningCount":1})j"},
    {"fr", "_V:aller le Le à , . veuillez _N:a le",
     R"j({"isValid":false,"errors":[)j"
     R"j({"code":"ArticleNotBeforeNoun","message":"L'article 'le' doit être suivi d'un nom","position":1,"severity":"error","suggestion":"Ajoutez un nom après l'article","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":1,"label":"Ajouter un nom"}},)j"
     R"j({"code":"ConsecutiveArticles","message":"Articles consécutifs : 'Le' suit un autre article","position":2,"severity":"error","suggestion":"Supprimez l'un des articles"},)j"
     R"j({"code":"ArticleNotBeforeNoun","message":"L'article 'Le' doit être suivi d'un nom","position":2,"severity":"error","suggestion":"Ajoutez un nom après l'article","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":2,"label":"Ajouter un nom"}},)j"
     R"j({"code":"PrepositionWithoutObject","message":"La préposition 'à' doit être suivie d'un nom","position":3,"severity":"warning","suggestion":"Ajoutez un nom après la préposition","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":3,"label":"Ajouter un nom"}},)j"
     R"j({"code":"PeriodNotAtEnd","message":"Le point doit être à la fin de la phrase","position":5,"severity":"warning","suggestion":"Déplacez le point à la fin"},)j"
     R"j({"code":"PleasePosition","message":"'veuillez' doit être placé en début de phrase ou avant un verbe","position":6,"severity":"warning","suggestion":"Déplacez 'veuillez' au début ou avant le verbe"},)j"
     R"j({"code":"ArticleNotBeforeNoun","message":"L'article 'le' en fin de phrase nécessite un nom","position":8,"severity":"error","suggestion":"Ajoutez un nom après l'article","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":8,"label":"Ajouter un nom"}}],)j"
     R"j("errorCount":4,"warningCount":3})j"},
    {"fr", "un",
     R"j({"isValid":false,"errors":[)j"
     R"j({"code":"MissingVerb","message":"La phrase ne contient pas de verbe (action)","position":0,"severity":"warning","suggestion":"Ajoutez un verbe pour préciser l'action","autofix":{"actionType":"insert_before","blockType":"moskel_verb_analyze","targetPosition":0,"label":"Ajouter un verbe"}},)j"
     R"j({"code":"ArticleNotBeforeNoun","message":"L'article 'un' en fin de phrase nécessite un nom","position":0,"severity":"error","suggestion":"Ajoutez un nom après l'article","autofix":{"actionType":"insert_after","blockType":"moskel_noun","targetPosition":0,"label":"Ajouter un nom"}}],)j"
     R"j("errorCount":1,"warningCount":1})j"},
};

TEST(GrammarCheck, AnswerJsonWithTextsOfEachLanguage) {
  for (const GrammarJsonCase& c : kGrammarJsonCases) {
    const OrderedJson json = validate_dsl_sequence(c.input, c.locale);
    EXPECT_EQ(write_compact(json), c.json) << c.input;
  }
}

// ---------------------------------------------------------------------------------------------
// Sentence patterns

std::vector<std::string> ids_of(const std::vector<PatternTemplate>& patterns) {
  // Keeps the order of the input, so comparing two id lists checks the order as well as the
  // content.
  std::vector<std::string> ids;
  for (const PatternTemplate& pattern : patterns) ids.push_back(pattern.id);
  return ids;
}

// Ids in table order. The match cases repeat this order, because patterns with equal scores are
// expected to stay in it.
const std::vector<std::string> kJapaneseIds = {"sov_basic",   "ov_simple",   "topic_about",
                                               "means_de",    "parallel_to", "source_dest",
                                               "osv_emphasis"};
// Shared by the English and French tables, which differ in their texts but not in their ids or
// order.
const std::vector<std::string> kEuropeanIds = {"svo_basic",    "svo_article",      "svo_prep",
                                               "polite",       "svo_article_prep", "from_to",
                                               "with_modifier"};

TEST(SentencePatterns, TableChosenByExactLocale) {
  EXPECT_EQ(ids_of(get_patterns("en")), kEuropeanIds);
  EXPECT_EQ(ids_of(get_patterns("fr")), kEuropeanIds);
  // The ids are the same for both languages, so only a translated name proves that the right table
  // came back.
  EXPECT_EQ(get_patterns("en")[0].name, "Simple Command");
  EXPECT_EQ(get_patterns("fr")[0].name, "Commande simple");
  EXPECT_EQ(ids_of(get_patterns(std::nullopt)), kJapaneseIds);
  for (std::string_view locale : {"ja", "", "EN", "de", "fr-FR"}) {
    EXPECT_EQ(ids_of(get_patterns(locale)), kJapaneseIds) << locale;
  }
  EXPECT_EQ(get_patterns("en"), pattern_table("en"));
}

// The blocks chosen here cover three kinds: an open slot, whose label describes what to fill in; a
// fixed word with a default value; and a fixed word without one, such as "veuillez", whose label
// is the word itself.
TEST(SentencePatterns, BlocksWrittenWithDefaultOnlyWhenPresent) {
  const std::vector<PatternTemplate> japanese = get_patterns("ja");
  EXPECT_EQ(write_compact(OrderedJson(japanese[0].blocks[0])),
            R"({"blockType":"moskel_noun","label":"主語","isPlaceholder":true})");
  EXPECT_EQ(
      write_compact(OrderedJson(japanese[2].blocks[1])),
      R"({"blockType":"moskel_other","label":"について","isPlaceholder":false,"defaultValue":"について"})");
  // A verb can be fixed as well. Its label 動詞 names the kind of word while the default 保存して holds
  // the text, so for verbs the label cannot be checked as a word.
  EXPECT_EQ(
      write_compact(OrderedJson(japanese[4].blocks[4])),
      R"({"blockType":"moskel_verb_custom","label":"動詞","isPlaceholder":false,"defaultValue":"保存して"})");
  EXPECT_EQ(
      write_compact(OrderedJson(get_patterns("en")[0])),
      R"({"id":"svo_basic","name":"Simple Command","description":"Basic imperative: verb + object","structure":"Verb Noun","example":"analyze document","blocks":[{"blockType":"moskel_verb_analyze","label":"Action","isPlaceholder":true},{"blockType":"moskel_noun","label":"Object","isPlaceholder":true}]})");
  EXPECT_EQ(
      write_compact(OrderedJson(get_patterns("fr")[3])),
      R"({"id":"polite","name":"Requête polie","description":"Impératif poli avec 'veuillez'","structure":"veuillez Verbe Nom","example":"veuillez analyser ce document","blocks":[{"blockType":"moskel_article_please","label":"veuillez","isPlaceholder":false},{"blockType":"moskel_verb_analyze","label":"Action","isPlaceholder":true},{"blockType":"moskel_article_this","label":"ce","isPlaceholder":false},{"blockType":"moskel_noun","label":"Objet","isPlaceholder":true}]})");
  // The whole list converts to a JSON array in table order, which puts the last id at index 6.
  const OrderedJson all = get_patterns("ja");
  ASSERT_TRUE(all.is_array());
  EXPECT_EQ(all.size(), 7u);
  EXPECT_EQ(all[6]["id"], "osv_emphasis");
}

// Slips in the hand-written tables show up as a fixed word that its own slot would refuse, or
// as English and French outlines that drift apart.
TEST(SentencePatterns, FixedWordsAreWhatTheirSlotsExpect) {
  for (RuleLanguage language : {kJa, kEn, kFr}) {
    for (const PatternRow& pattern : pattern_rows(language)) {
      ASSERT_FALSE(pattern.blocks.empty()) << pattern.id;
      for (const PatternBlockRow& block : pattern.blocks) {
        // A placeholder is still to be filled in, so it must not bring a default value along.
        EXPECT_FALSE(block.is_placeholder && block.default_value) << pattern.id;
        const ExpectedToken expected = expected_token(block.block_type, language);
        // Placeholders have a descriptive label and verb slots name no particular word, so neither
        // offers a word to compare. The other fixed blocks go on: for the Japanese moskel_other,
        // expected word and label are both について.
        if (block.is_placeholder || expected.kind == ExpectedToken::Kind::Verb) continue;
        EXPECT_EQ(expected.word, block.label) << pattern.id << " " << block.block_type;
      }
    }
  }
  const auto english = pattern_rows(kEn);
  const auto french = pattern_rows(kFr);
  // Equal lengths have to be established before one counter indexes both tables; the block counts
  // get the same guard before the inner loop.
  ASSERT_EQ(english.size(), french.size());
  for (std::size_t k = 0; k < english.size(); ++k) {
    EXPECT_EQ(english[k].id, french[k].id);
    ASSERT_EQ(english[k].blocks.size(), french[k].blocks.size()) << english[k].id;
    for (std::size_t b = 0; b < english[k].blocks.size(); ++b) {
      EXPECT_EQ(english[k].blocks[b].block_type, french[k].blocks[b].block_type);
      EXPECT_EQ(english[k].blocks[b].is_placeholder, french[k].blocks[b].is_placeholder);
      // In these two tables the label of a fixed block is the word itself, so no default is
      // expected, unlike in some Japanese rows.
      EXPECT_FALSE(english[k].blocks[b].default_value || french[k].blocks[b].default_value);
    }
  }
  // Index 5 is from_to: verb, noun, from, noun, to, noun. Its six blocks are the divisor behind
  // the scores 1/3 and 2/3 in the match cases.
  EXPECT_EQ(english[5].blocks.size(), 6u);
  EXPECT_EQ(english[0].blocks.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Pattern matching

struct ExpectedTokenCase {
  std::string_view block_type;
  RuleLanguage language;
  // The word is empty where the kind alone decides, as for nouns and verbs, and also where a block
  // type has no word in that language.
  ExpectedToken expected;
};

// Most kinds are recognised by the start of the block type: moskel_noun_extra is a noun and even
// moskel_verbose a verb. moskel_other has to match exactly, since moskel_other_x yields a literal
// without a word.
TEST(PatternMatching, ExpectedTokenPerBlockType) {
  using K = ExpectedToken::Kind;
  // Endings without an entry have fallbacks: an article becomes "the" or "le", a Japanese particle
  // becomes が, and an English or French particle gets the empty word. The が block in French and
  // the を block in English get the empty word too, in line with the empty texts those blocks write
  // there.
  const ExpectedTokenCase cases[] = {
      {"moskel_noun", kJa, {K::Noun, ""}},
      {"moskel_noun_extra", kEn, {K::Noun, ""}},
      {"moskel_verb_custom", kFr, {K::Verb, ""}},
      {"moskel_verbose", kJa, {K::Verb, ""}},
      {"moskel_article_please", kFr, {K::Article, "veuillez"}},
      {"moskel_article_that", kFr, {K::Article, "cette"}},
      {"moskel_article_an", kJa, {K::Article, "an"}},
      {"moskel_article_other", kEn, {K::Article, "the"}},
      {"moskel_article_x", kFr, {K::Article, "le"}},
      {"moskel_particle_wo", kJa, {K::Particle, "を"}},
      {"moskel_particle_wo", kEn, {K::Particle, ""}},
      {"moskel_particle_ga", kFr, {K::Particle, ""}},
      {"moskel_particle_made", kFr, {K::Particle, "jusqu'à"}},
      {"moskel_particle_yori", kEn, {K::Particle, "than"}},
      {"moskel_particle_x", kJa, {K::Particle, "が"}},
      {"moskel_particle_x", kEn, {K::Particle, ""}},
      {"moskel_other", kJa, {K::Literal, "について"}},
      {"moskel_other", kEn, {K::Literal, "about"}},
      {"moskel_other", kFr, {K::Literal, "concernant"}},
      {"moskel_other_x", kJa, {K::Literal, ""}},
      {"moskel_punct_kuten", kJa, {K::Literal, ""}},
      {"moskel_template_abc", kEn, {K::Literal, ""}},
  };
  for (const ExpectedTokenCase& c : cases) {
    EXPECT_EQ(expected_token(c.block_type, c.language), c.expected) << c.block_type;
  }
}

struct ExpectedMatch {
  std::string_view id;
  // Matched blocks divided by all blocks of the pattern: two of the six from_to blocks give 1/3. A
  // wrong word in a slot sets the score to 0 even when earlier slots matched, while a sentence
  // that merely stops early keeps what it reached, as svo_prep with 0.5 shows.
  double score;
  // What is still needed, in block order. After a wrong word the list opens with a message that
  // counts from one, unlike the findings: for "_V:analyze _N:report", svo_article gives "Position
  // 2: the required" and then "Object".
  std::vector<std::string> missing;
  // Needs all blocks matched and no word left over: "_V:analyze _N:report ." scores 1.0 on
  // svo_basic, but its third word makes the match incomplete.
  bool complete;
};

// Words are matched to slots strictly by place. In "_V:translate _N:big data to _N:Japanese" the
// word data stands in the third slot, where svo_prep wants "to", so that score is 0 although "to"
// comes right after.
struct MatchCase {
  std::optional<std::string_view> locale;
  // In the French row "De" fills the "de" slot despite its capital, so from_to reaches four of six
  // blocks, 2/3, and still lacks "à" and "Cible".
  std::string_view input;
  // The leading results of the answer, in order.
  std::vector<ExpectedMatch> leading;
  // The ids of the whole answer, in order, when the case fixes them.
  std::vector<std::string_view> order = {};
};

// clang-format off
const MatchCase kMatchCases[] = {
    {"en", "_V:analyze _N:report",
     {{"svo_basic", 1.0, {}, true},
      {"svo_prep", 0.5, {"to", "Target"}, false},
      {"with_modifier", 0.5, {"with", "Tool/Method"}, false},
      {"from_to", 1.0 / 3.0, {"from", "Source", "to", "Target"}, false},
      {"svo_article", 0.0, {"Position 2: the required", "Object"}, false},
      {"polite", 0.0, {"Position 1: please required", "Action", "this", "Object"}, false},
      {"svo_article_prep", 0.0, {"Position 2: the required", "Object", "to", "Target"}, false}}},
    {"en", "_V:analyze _N:report .",
     {{"svo_basic", 1.0, {}, false}},
     {"svo_basic", "svo_article", "svo_prep", "polite", "svo_article_prep", "from_to", "with_modifier"}},
    {"ja", "_N:ユーザー が _N:文書 を _V:分析して",
     {{"sov_basic", 1.0, {}, true},
      {"ov_simple", 0.0, {"位置2: を が必要", "動詞"}, false}},
     {"sov_basic", "ov_simple", "topic_about", "means_de", "parallel_to", "source_dest", "osv_emphasis"}},
    {"fr", "_V:traduire _N:texte De _N:anglais",
     {{"svo_basic", 1.0, {}, false},
      {"from_to", 2.0 / 3.0, {"à", "Cible"}, false},
      {"svo_article", 0.0, {"Position 2 : le requis", "Objet"}, false},
      {"svo_prep", 0.0, {"Position 3 : à requis", "Cible"}, false}}},
    {"en", "_V:translate _N:big data to _N:Japanese",
     {{"svo_basic", 1.0, {}, false},
      {"svo_article", 0.0, {"Position 2: the required", "Object"}, false},
      {"svo_prep", 0.0, {"Position 3: to required", "Target"}, false}}},
    {"en", "", {{"svo_basic", 0.0, {"Action", "Object"}, false}},
     {"svo_basic", "svo_article", "svo_prep", "polite", "svo_article_prep", "from_to", "with_modifier"}},
    {std::nullopt, " \n ",
     {{"sov_basic", 0.0, {"主語", "が", "目的語", "を", "動詞"}, false},
      {"ov_simple", 0.0, {"目的語", "を", "動詞"}, false}},
     {"sov_basic", "ov_simple", "topic_about", "means_de", "parallel_to", "source_dest", "osv_emphasis"}},
    // Article slots ignore letter case in every language; Japanese particle slots are exact.
    {"en", "_V:summarize The _N:report", {{"svo_article", 1.0, {}, true}}},
    {"fr", "_V:résumer Le _N:rapport", {{"svo_article", 1.0, {}, true}}},
    {"ja", "_N:x を 要約して", {{"ov_simple", 1.0, {}, true}}},
    {"ja", "_N:データ について _V:分析して", {{"topic_about", 1.0, {}, true}}},
    {"ja", "_N:データ about _V:分析して", {{"sov_basic", 0.0, {"位置2: が が必要", "目的語", "を", "動詞"}, false}}},
    {"en", "please _V:analyze THIS _N:data", {{"polite", 1.0, {}, true}}},
    {"en", "_V:convert the _N:file TO",
     {{"svo_article", 1.0, {}, false},
      {"svo_article_prep", 0.8, {"Target"}, false}}},
    // Completeness does not rank: equal scores keep table order.
    {"en", "_V:translate _N:text from _N:English to _N:Japanese",
     {{"svo_basic", 1.0, {}, false},
      {"from_to", 1.0, {}, true}}},
    // "EN" is scored with the Japanese table and rules.
    {"EN", "_V:analyze _N:report",
     {{"sov_basic", 0.0, {"位置1: 主語 が必要", "が", "目的語", "を", "動詞"}, false}}},
};
// clang-format on

TEST(PatternMatching, ScoresAndRanksEveryPattern) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(std::string(c.input) + " / " + std::string(c.locale.value_or("(none)")));
    const std::vector<PatternMatchResult> results = analyze_dsl_patterns(c.input, c.locale);
    // Each pattern of the table is returned, even with a score of 0 or for an empty sentence, and
    // each language's table has seven.
    ASSERT_EQ(results.size(), 7u);
    ASSERT_LE(c.leading.size(), results.size());
    for (std::size_t k = 0; k < c.leading.size(); ++k) {
      EXPECT_EQ(results[k].pattern_id, c.leading[k].id) << "result " << k;
      // Exact comparison of doubles works as long as the score comes from a single division of
      // whole numbers: 4 / 5 rounds to the same double as the literal 0.8.
      EXPECT_EQ(results[k].match_score, c.leading[k].score) << "result " << k;
      EXPECT_EQ(results[k].missing_elements, c.leading[k].missing) << "result " << k;
      EXPECT_EQ(results[k].is_complete, c.leading[k].complete) << "result " << k;
    }
    if (!c.order.empty()) {
      std::vector<std::string_view> ids;
      // Taken by reference because the ids are stored as views: a view into a copy made for one
      // iteration could outlive it.
      for (const PatternMatchResult& result : results) ids.push_back(result.pattern_id);
      EXPECT_EQ(ids, c.order);
    }
    // Covers the ranking of rows that fix no full order; equal neighbours are allowed, since ties
    // are common at 0.
    for (std::size_t k = 1; k < results.size(); ++k) {
      EXPECT_GE(results[k - 1].match_score, results[k].match_score);
    }
  }
}

// Indexes are ranks for this sentence and not places in the table: from_to is sixth in the table
// but second here with 2/3.
TEST(PatternMatching, ResultJsonKeepsEveryMemberAndShortestScores) {
  const OrderedJson french = analyze_dsl_patterns("_V:traduire _N:texte De _N:anglais", "fr");
  // The score 2/3 has to be written with the fewest digits that read back as the same double.
  EXPECT_EQ(
      write_compact(french[1]),
      R"({"patternId":"from_to","patternName":"Conversion de-à","matchScore":0.6666666666666666,"missingElements":["à","Cible"],"isComplete":false})");
  // A whole score keeps its ".0", and missingElements stays as an empty array when nothing is
  // missing.
  EXPECT_EQ(
      write_compact(french[0]),
      R"({"patternId":"svo_basic","patternName":"Commande simple","matchScore":1.0,"missingElements":[],"isComplete":false})");
  const OrderedJson japanese =
      analyze_dsl_patterns("_N:ユーザー が _N:文書 を _V:分析して", std::nullopt);
  // The patterns after the first all score 0 for this sentence, so table order puts ov_simple at
  // index 1.
  EXPECT_EQ(
      write_compact(japanese[1]),
      R"({"patternId":"ov_simple","patternName":"目的語-動詞文型","matchScore":0.0,"missingElements":["位置2: を が必要","動詞"],"isComplete":false})");
}

}  // namespace
}  // namespace moskel::validation
