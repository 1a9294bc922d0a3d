#include "modules/validation/grammar_check.h"

#include <array>

#include "modules/validation/word_classes.h"

namespace moskel::validation {

namespace {

using enum ValidationErrorCode;
using enum ValidationSeverity;
using enum AutoFixActionType;

// What one rule reports; "{}" in the message stands for the quoted word as written.
struct FindingRow {
  ValidationErrorCode code;
  ValidationSeverity severity;
  std::string_view message;
  std::string_view suggestion;
  std::optional<AutoFixActionType> fix = std::nullopt;
  std::string_view fix_block_type = {};
  std::string_view fix_label = {};
};

struct JapaneseFindings {
  FindingRow particle_without_noun;
  FindingRow consecutive_particles;
  FindingRow verb_not_at_end;
  FindingRow consecutive_nouns;
  FindingRow missing_subject;
  FindingRow missing_object;
  FindingRow touten_after_wo;
  FindingRow touten_at_start;
  FindingRow touten_after_word;
  FindingRow kuten_not_after_verb;
};

// clang-format off
constexpr JapaneseFindings kJapanese{
    {ParticleWithoutNoun, error, "助詞「{}」の前に名詞がありません", "名詞ブロックを追加してください", insert_before, "moskel_noun", "名詞を追加"},
    {ConsecutiveParticles, error, "助詞「{}」が連続しています", "間に名詞や動詞を追加してください", insert_before, "moskel_noun", "名詞を追加"},
    {VerbNotAtEnd, warning, "動詞が末尾にありません", "動詞を文末に移動してください"},
    {ConsecutiveNouns, warning, "名詞が連続しています", "間に助詞を追加することを検討してください", insert_before, "moskel_particle_to", "「と」を追加"},
    {MissingSubject, warning, "主語がありません（「が」がありません）", "「名詞 が」を追加してください", insert_before, "moskel_particle_ga", "「が」を追加"},
    {MissingObject, warning, "目的語がありません（「を」がありません）", "「名詞 を」を追加してください", insert_before, "moskel_particle_wo", "「を」を追加"},
    {ToutenAfterWo, error, "「を」の後に読点「、」は使用できません", "読点を削除するか、別の助詞を使用してください"},
    {ToutenNotAfterParticle, error, "読点「、」は文頭では使用できません", "読点を削除してください"},
    {ToutenNotAfterParticle, error, "読点「、」は助詞の後でのみ使用できます", "読点の前に助詞を追加してください"},
    {KutenNotAfterVerb, error, "句点「。」は動詞の後でのみ使用できます", "句点の前に動詞を追加してください"},
};
// clang-format on

// English and French share the rules; only the texts differ.
struct EuropeanFindings {
  FindingRow article_in_sentence;
  FindingRow article_at_end;
  FindingRow consecutive_articles;
  FindingRow preposition_without_object;
  FindingRow please_position;
  FindingRow period_not_at_end;
  FindingRow missing_verb;
};

// clang-format off
constexpr EuropeanFindings kEnglish{
    {ArticleNotBeforeNoun, error, "Article '{}' should be followed by a noun", "Add a noun after the article", insert_after, "moskel_noun", "Add noun"},
    {ArticleNotBeforeNoun, error, "Article '{}' at end of sentence needs a noun", "Add a noun after the article", insert_after, "moskel_noun", "Add noun"},
    {ConsecutiveArticles, error, "Consecutive articles: '{}' follows another article", "Remove one of the articles"},
    {PrepositionWithoutObject, warning, "Preposition '{}' should be followed by a noun", "Add a noun after the preposition", insert_after, "moskel_noun", "Add noun"},
    {PleasePosition, warning, "'please' is typically placed at the start or before a verb", "Move 'please' to the beginning or before the verb"},
    {PeriodNotAtEnd, warning, "Period should be at the end of the sentence", "Move the period to the end"},
    {MissingVerb, warning, "Sentence has no verb (action)", "Add a verb to specify the action", insert_before, "moskel_verb_analyze", "Add verb"},
};

constexpr EuropeanFindings kFrench{
    {ArticleNotBeforeNoun, error, "L'article '{}' doit être suivi d'un nom", "Ajoutez un nom après l'article", insert_after, "moskel_noun", "Ajouter un nom"},
    {ArticleNotBeforeNoun, error, "L'article '{}' en fin de phrase nécessite un nom", "Ajoutez un nom après l'article", insert_after, "moskel_noun", "Ajouter un nom"},
    {ConsecutiveArticles, error, "Articles consécutifs : '{}' suit un autre article", "Supprimez l'un des articles"},
    {PrepositionWithoutObject, warning, "La préposition '{}' doit être suivie d'un nom", "Ajoutez un nom après la préposition", insert_after, "moskel_noun", "Ajouter un nom"},
    {PleasePosition, warning, "'veuillez' doit être placé en début de phrase ou avant un verbe", "Déplacez 'veuillez' au début ou avant le verbe"},
    {PeriodNotAtEnd, warning, "Le point doit être à la fin de la phrase", "Déplacez le point à la fin"},
    {MissingVerb, warning, "La phrase ne contient pas de verbe (action)", "Ajoutez un verbe pour préciser l'action", insert_before, "moskel_verb_analyze", "Ajouter un verbe"},
};
// clang-format on

std::string fill(std::string_view text, std::string_view word) {
  std::string filled(text);
  if (const std::size_t slot = filled.find("{}"); slot != std::string::npos) {
    filled.replace(slot, 2, word);
  }
  return filled;
}

// Collects findings in the order the rules report them and keeps the counts in step.
class Findings {
 public:
  void add(const FindingRow& row, std::size_t position, std::size_t fix_target = 0,
           std::string_view quoted = {}) {
    ValidationError finding{row.code,     fill(row.message, quoted),   position,
                            row.severity, std::string(row.suggestion), std::nullopt};
    if (row.fix) {
      finding.autofix = AutoFixAction{*row.fix, std::string(row.fix_block_type), fix_target,
                                      std::string(row.fix_label)};
    }
    if (row.severity == error) {
      result_.is_valid = false;
      ++result_.error_count;
    } else {
      ++result_.warning_count;
    }
    result_.errors.push_back(std::move(finding));
  }

  ValidationResult take() { return std::move(result_); }

 private:
  ValidationResult result_;
};

void check_japanese(const std::vector<DslToken>& tokens, Findings& findings) {
  const JapaneseFindings& texts = kJapanese;
  bool has_ga = false;
  bool has_wo = false;
  std::optional<std::size_t> first_verb;
  // Every verb before the last noun or verb has a noun or verb after it.
  std::optional<std::size_t> last_noun_or_verb;

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const DslToken& token = tokens[i];
    const TokenClass c = token.token_class;
    const bool first = i == 0;
    // No previous token behaves like a word of no special class.
    const TokenClass p = first ? TokenClass::Other : tokens[i - 1].token_class;

    has_ga = has_ga || token.word == "が";
    has_wo = has_wo || token.word == "を";
    if (c == TokenClass::Verb && !first_verb) first_verb = i;
    if (c == TokenClass::Noun || c == TokenClass::Verb) last_noun_or_verb = i;

    if (c == TokenClass::Noun && p == TokenClass::Noun) {
      findings.add(texts.consecutive_nouns, i, i);
    } else if (c == TokenClass::Particle) {
      if (p == TokenClass::Particle) {
        findings.add(texts.consecutive_particles, i, i, token.word);
      } else if (first) {
        findings.add(texts.particle_without_noun, 0, 0, token.word);
      }
    } else if (c == TokenClass::Punctuation && token.word == "、") {
      if (first) {
        findings.add(texts.touten_at_start, 0);
      } else if (tokens[i - 1].word == "を") {
        findings.add(texts.touten_after_wo, i);
      } else if (p != TokenClass::Particle) {
        findings.add(texts.touten_after_word, i);
      }
    } else if (c == TokenClass::Punctuation && token.word == "。") {
      if (p != TokenClass::Verb) findings.add(texts.kuten_not_after_verb, i);
    }
  }

  for (const DslToken& token : tokens) {
    if (token.token_class == TokenClass::Verb && last_noun_or_verb &&
        token.position < *last_noun_or_verb) {
      findings.add(texts.verb_not_at_end, token.position);
    }
  }

  if (first_verb) {
    const std::size_t v = *first_verb;
    if (!has_ga) findings.add(texts.missing_subject, v, 0);
    if (!has_wo) findings.add(texts.missing_object, v, v);
  }
}

bool is_any_of(TokenClass c, std::initializer_list<TokenClass> classes) {
  for (TokenClass candidate : classes) {
    if (c == candidate) return true;
  }
  return false;
}

void check_european(const std::vector<DslToken>& tokens, const EuropeanFindings& texts,
                    Findings& findings) {
  using enum TokenClass;
  const std::size_t n = tokens.size();
  bool has_verb = false;
  bool has_content = false;

  for (std::size_t i = 0; i < n; ++i) {
    const DslToken& token = tokens[i];
    const TokenClass c = token.token_class;
    has_verb = has_verb || c == Verb;
    has_content = has_content || is_any_of(c, {Noun, Article, Other});

    bool done = false;
    if (i > 0) {
      const DslToken& previous = tokens[i - 1];
      const TokenClass p = previous.token_class;
      if (p == Article && is_any_of(c, {Verb, Punctuation, Article, Preposition, Please})) {
        findings.add(texts.article_in_sentence, i - 1, i - 1, previous.word);
        if (c == Article) {
          findings.add(texts.consecutive_articles, i, 0, token.word);
          done = true;
        }
      } else if (p == Preposition && !is_any_of(c, {Noun, Article, Other})) {
        findings.add(texts.preposition_without_object, i - 1, i - 1, previous.word);
      }
    }
    if (done) continue;

    if (c == Punctuation && token.word == "." && i < n - 1) {
      findings.add(texts.period_not_at_end, i);
    }
    if (c == Please && i > 0 && (i == n - 1 || tokens[i + 1].token_class != Verb)) {
      findings.add(texts.please_position, i);
    }
  }

  if (!has_verb && has_content) findings.add(texts.missing_verb, 0, 0);
  if (tokens.back().token_class == Article) {
    findings.add(texts.article_at_end, n - 1, n - 1, tokens.back().word);
  }
}

}  // namespace

std::string_view to_string(ValidationSeverity severity) {
  return severity == error ? "error" : "warning";
}

std::string_view to_string(AutoFixActionType action_type) {
  return action_type == insert_before ? "insert_before" : "insert_after";
}

std::string_view to_string(ValidationErrorCode code) {
  // Indexed by the code's value.
  static constexpr std::array<std::string_view, 16> kNames = {
      "ParticleWithoutNoun",
      "ConsecutiveParticles",
      "VerbNotAtEnd",
      "ConsecutiveNouns",
      "MissingSubject",
      "MissingObject",
      "ToutenAfterWo",
      "ToutenNotAfterParticle",
      "KutenNotAfterVerb",
      "ArticleNotBeforeNoun",
      "ConsecutiveArticles",
      "VerbAtStartEn",
      "PrepositionWithoutObject",
      "PleasePosition",
      "PeriodNotAtEnd",
      "MissingVerb",
  };
  return kNames.at(static_cast<std::size_t>(code));
}

void to_json(OrderedJson& json, const AutoFixAction& action) {
  json = OrderedJson::object();
  json["actionType"] = to_string(action.action_type);
  json["blockType"] = action.block_type;
  json["targetPosition"] = action.target_position;
  json["label"] = action.label;
}

void to_json(OrderedJson& json, const ValidationError& finding) {
  json = OrderedJson::object();
  json["code"] = to_string(finding.code);
  json["message"] = finding.message;
  json["position"] = finding.position;
  json["severity"] = to_string(finding.severity);
  if (finding.suggestion) json["suggestion"] = *finding.suggestion;
  if (finding.autofix) json["autofix"] = *finding.autofix;
}

void to_json(OrderedJson& json, const ValidationResult& result) {
  json = OrderedJson::object();
  json["isValid"] = result.is_valid;
  json["errors"] = result.errors;
  json["errorCount"] = result.error_count;
  json["warningCount"] = result.warning_count;
}

ValidationResult validate_sequence(std::string_view input, std::string_view locale) {
  const std::vector<std::string_view> words = split_words(input);
  if (words.empty()) return ValidationResult{};

  const RuleLanguage language = rule_language(locale);
  const std::vector<DslToken> tokens = tokenize(language, words);
  Findings findings;
  switch (language) {
    case RuleLanguage::English:
      check_european(tokens, kEnglish, findings);
      break;
    case RuleLanguage::French:
      check_european(tokens, kFrench, findings);
      break;
    case RuleLanguage::Japanese:
      check_japanese(tokens, findings);
      break;
  }
  return findings.take();
}

ValidationResult validate_dsl_sequence(std::string_view input,
                                       std::optional<std::string_view> locale) {
  return validate_sequence(input, locale.value_or("ja"));
}

}  // namespace moskel::validation
