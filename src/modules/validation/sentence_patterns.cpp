/*
 * Holds the pattern tables of three languages as compile-time rows and hands them out in two
 * forms. pattern_rows gives a view of the constant rows, which the matcher reads in place;
 * pattern_table and get_patterns build owned records from the same rows, and the to_json overloads
 * write those records out. The block arrays come first and each table row refers to one of them,
 * so texts and blocks of a row have to be kept in step by hand. Row order matters, because matcher
 * results with equal scores keep it.
 */
#include "modules/validation/sentence_patterns.h"

#include <array>

namespace moskel::validation {

namespace {

// A slot the user fills with a word of their own.
constexpr PatternBlockRow P(std::string_view block_type, std::string_view label) {
  // The placeholder flag is only carried into the records; the matcher goes by the block type and
  // does not read it.
  return {block_type, label, true, std::nullopt};
}
// A fixed word.
constexpr PatternBlockRow F(std::string_view block_type, std::string_view label) {
  // Without a default value, to_json leaves the key out for this block.
  return {block_type, label, false, std::nullopt};
}
// A fixed block whose text field gets `default_value`.
constexpr PatternBlockRow F(std::string_view block_type, std::string_view label,
                            std::string_view default_value) {
  // The value is separate from the label: the two are equal for について but differ for the block
  // labelled 動詞 with the text 保存して.
  return {block_type, label, false, default_value};
}

// clang-format off
// Japanese blocks.
constexpr std::array kSovBasicJa = {P("moskel_noun", "主語"), F("moskel_particle_ga", "が"), P("moskel_noun", "目的語"), F("moskel_particle_wo", "を"), P("moskel_verb_analyze", "動詞")};
// The array length follows from the initialiser and becomes m in the matcher, so adding a block
// changes the partial scores. Here "_N:メール を" gives 2/3.
constexpr std::array kOvSimpleJa = {P("moskel_noun", "目的語"), F("moskel_particle_wo", "を"), P("moskel_verb_summarize", "動詞")};
// The matcher treats moskel_other as a literal, so slot 2 takes について and no other word.
constexpr std::array kTopicAboutJa = {P("moskel_noun", "トピック"), F("moskel_other", "について", "について"), P("moskel_verb_analyze", "動詞")};
// The two nouns are told apart by position alone: で has to be word 2 and を word 4.
constexpr std::array kMeansDeJa = {P("moskel_noun", "手段/場所"), F("moskel_particle_de", "で"), P("moskel_noun", "目的語"), F("moskel_particle_wo", "を"), P("moskel_verb_translate", "動詞")};
// This is the one Japanese pattern whose closing verb is fixed, with a default text. Matching is
// not affected, since any word classed as a verb fits a moskel_verb block.
constexpr std::array kParallelToJa = {P("moskel_noun", "対象1"), F("moskel_particle_to", "と"), P("moskel_noun", "対象2"), F("moskel_particle_wo", "を"), F("moskel_verb_custom", "動詞", "保存して")};
// "_N:英語 から" fits two of the five blocks and scores 0.4 here, while the other Japanese patterns
// fail at word 2 and score 0.
constexpr std::array kSourceDestJa = {P("moskel_noun", "起点"), F("moskel_particle_kara", "から"), P("moskel_noun", "終点"), F("moskel_particle_ni", "に"), P("moskel_verb_translate", "動詞")};
// The same blocks as sov_basic with the two particles swapped. Word 2 decides between them: を
// zeroes sov_basic and が zeroes this one.
constexpr std::array kOsvEmphasisJa = {P("moskel_noun", "目的語"), F("moskel_particle_wo", "を"), P("moskel_noun", "主語"), F("moskel_particle_ga", "が"), P("moskel_verb_analyze", "動詞")};

// The matcher uses only the id, name and blocks; structure and example are never parsed, so a
// changed block array needs its texts changed by hand. The size is part of the type: an eighth row
// does not compile, but a removed row does and leaves an empty pattern at the end.
constexpr std::array<PatternRow, 7> kJapanesePatterns = {{
    {"sov_basic", "基本文型（主語-目的語-動詞）", "「誰が何をどうする」の基本形", "名詞 が 名詞 を 動詞", "ユーザー が ドキュメント を 分析して", kSovBasicJa},
    {"ov_simple", "目的語-動詞文型", "「何をどうする」のシンプル形", "名詞 を 動詞", "ドキュメント を 要約して", kOvSimpleJa},
    {"topic_about", "トピック文型（について）", "「〇〇について」でトピックを指定", "名詞 について 動詞", "データ について 分析して", kTopicAboutJa},
    {"means_de", "手段・場所文型（で）", "「〇〇で」で手段や場所を指定", "名詞 で 名詞 を 動詞", "日本語 で メール を 翻訳して", kMeansDeJa},
    {"parallel_to", "並列文型（と）", "「AとBを」で複数の対象を指定", "名詞 と 名詞 を 動詞", "データ と 結果 を 保存して", kParallelToJa},
    {"source_dest", "起点-終点文型（から...に）", "「どこからどこへ」の移動・変換", "名詞 から 名詞 に 動詞", "英語 から 日本語 に 翻訳して", kSourceDestJa},
    {"osv_emphasis", "目的語先行文型（を...が）", "目的語を先に述べて強調する形", "名詞 を 名詞 が 動詞", "ドキュメント を ユーザー が 分析して", kOsvEmphasisJa},
}};

// English blocks.
constexpr std::array kSvoBasicEn = {P("moskel_verb_analyze", "Action"), P("moskel_noun", "Object")};
// The article slot ignores case but wants this one word: "The" fits, while "a" zeroes the score.
constexpr std::array kSvoArticleEn = {P("moskel_verb_summarize", "Action"), F("moskel_article_the", "the"), P("moskel_noun", "Object")};
// Starts with the two blocks of svo_basic, so "translate _N:text" completes that pattern and
// scores 2/4 here.
constexpr std::array kSvoPrepEn = {P("moskel_verb_translate", "Action"), P("moskel_noun", "Object"), F("moskel_particle_ni", "to"), P("moskel_noun", "Target")};
// please has an article block type, so it is compared as a fixed word and not by its token class.
// The word "this" in slot 3 is just as binding.
constexpr std::array kPoliteEn = {F("moskel_article_please", "please"), P("moskel_verb_analyze", "Action"), F("moskel_article_this", "this"), P("moskel_noun", "Object")};
// Extends svo_article: "convert the _N:file" scores 3/5 here and 3/3 there.
constexpr std::array kSvoArticlePrepEn = {P("moskel_verb_convert", "Action"), F("moskel_article_the", "the"), P("moskel_noun", "Object"), F("moskel_particle_ni", "to"), P("moskel_noun", "Target")};
// The longest row, with six blocks. "from" has to be word 3 and "to" word 5, so the reverse order
// does not fit; "translate _N:text from _N:English" scores 4/6, about 0.67.
constexpr std::array kFromToEn = {P("moskel_verb_translate", "Action"), P("moskel_noun", "Object"), F("moskel_particle_kara", "from"), P("moskel_noun", "Source"), F("moskel_particle_ni", "to"), P("moskel_noun", "Target")};
// Shares its first two blocks with svo_prep and from_to. A third word of "with", "to" or "from"
// leaves just one of the three above zero.
constexpr std::array kWithModifierEn = {P("moskel_verb_analyze", "Action"), P("moskel_noun", "Object"), F("moskel_particle_de", "with"), P("moskel_noun", "Tool/Method")};

// These ids come back in the French table, so an id identifies a pattern only together with its
// language.
constexpr std::array<PatternRow, 7> kEnglishPatterns = {{
    {"svo_basic", "Simple Command", "Basic imperative: verb + object", "Verb Noun", "analyze document", kSvoBasicEn},
    {"svo_article", "Command with Article", "Imperative with definite/indefinite article", "Verb Article Noun", "summarize the report", kSvoArticleEn},
    {"svo_prep", "Command with Preposition", "Imperative with prepositional phrase", "Verb Noun Prep Noun", "translate document to Japanese", kSvoPrepEn},
    {"polite", "Polite Request", "Polite imperative with 'please'", "please Verb Noun", "please analyze this data", kPoliteEn},
    {"svo_article_prep", "Full Command", "Complete command with article and preposition", "Verb Article Noun Prep Noun", "convert the file to PDF", kSvoArticlePrepEn},
    {"from_to", "From-To Conversion", "Conversion or transfer pattern", "Verb Noun from Noun to Noun", "translate text from English to Japanese", kFromToEn},
    {"with_modifier", "Command with Modifier", "Command specifying method or tool", "Verb Noun with Noun", "analyze data with AI", kWithModifierEn},
}};

// French blocks.
constexpr std::array kSvoBasicFr = {P("moskel_verb_analyze", "Action"), P("moskel_noun", "Objet")};
constexpr std::array kSvoArticleFr = {P("moskel_verb_summarize", "Action"), F("moskel_article_the", "le"), P("moskel_noun", "Objet")};
// The à here is only a label. The matcher takes its own à from its row for moskel_particle_ni, so
// a new wording has to be made in both tables.
constexpr std::array kSvoPrepFr = {P("moskel_verb_translate", "Action"), P("moskel_noun", "Objet"), F("moskel_particle_ni", "à"), P("moskel_noun", "Cible")};
constexpr std::array kPoliteFr = {F("moskel_article_please", "veuillez"), P("moskel_verb_analyze", "Action"), F("moskel_article_this", "ce"), P("moskel_noun", "Objet")};
constexpr std::array kSvoArticlePrepFr = {P("moskel_verb_convert", "Action"), F("moskel_article_the", "le"), P("moskel_noun", "Objet"), F("moskel_particle_ni", "à"), P("moskel_noun", "Cible")};
constexpr std::array kFromToFr = {P("moskel_verb_translate", "Action"), P("moskel_noun", "Objet"), F("moskel_particle_kara", "de"), P("moskel_noun", "Source"), F("moskel_particle_ni", "à"), P("moskel_noun", "Cible")};
constexpr std::array kWithModifierFr = {P("moskel_verb_analyze", "Action"), P("moskel_noun", "Objet"), F("moskel_particle_de", "avec"), P("moskel_noun", "Outil/Méthode")};

// Has the same ids and the same block types in the same order as the English table. Only the texts
// and labels differ, so a structural change to one table needs the same change in the other to
// keep them parallel.
constexpr std::array<PatternRow, 7> kFrenchPatterns = {{
    {"svo_basic", "Commande simple", "Impératif basique : verbe + objet", "Verbe Nom", "analyser document", kSvoBasicFr},
    {"svo_article", "Commande avec article", "Impératif avec article défini/indéfini", "Verbe Article Nom", "résumer le rapport", kSvoArticleFr},
    {"svo_prep", "Commande avec préposition", "Impératif avec complément prépositionnel", "Verbe Nom Prép Nom", "traduire document en japonais", kSvoPrepFr},
    {"polite", "Requête polie", "Impératif poli avec 'veuillez'", "veuillez Verbe Nom", "veuillez analyser ce document", kPoliteFr},
    {"svo_article_prep", "Commande complète", "Commande avec article et préposition", "Verbe Article Nom Prép Nom", "convertir le fichier en PDF", kSvoArticlePrepFr},
    {"from_to", "Conversion de-à", "Patron de conversion ou transfert", "Verbe Nom de Nom à Nom", "traduire texte de anglais à japonais", kFromToFr},
    {"with_modifier", "Commande avec modificateur", "Commande précisant la méthode ou l'outil", "Verbe Nom avec Nom", "analyser données avec IA", kWithModifierFr},
}};
// clang-format on

PatternTemplate to_record(const PatternRow& row) {
  // Every view is copied into a string, so the record does not depend on the table.
  PatternTemplate pattern{std::string(row.id),          std::string(row.name),
                          std::string(row.description), std::string(row.structure),
                          std::string(row.example),     {}};
  pattern.blocks.reserve(row.blocks.size());
  for (const PatternBlockRow& block : row.blocks) {
    // The optional is converted by hand because a string can be built from a view only explicitly.
    // An absent default stays absent and does not become an empty string.
    pattern.blocks.push_back(PatternBlock{
        std::string(block.block_type), std::string(block.label), block.is_placeholder,
        block.default_value ? std::optional<std::string>(*block.default_value) : std::nullopt});
  }
  return pattern;
}

}  // namespace

void to_json(OrderedJson& json, const PatternBlock& block) {
  // Starts from an empty object, so anything json held before is dropped.
  json = OrderedJson::object();
  json["blockType"] = block.block_type;
  json["label"] = block.label;
  json["isPlaceholder"] = block.is_placeholder;
  if (block.default_value) json["defaultValue"] = *block.default_value;
}

void to_json(OrderedJson& json, const PatternTemplate& pattern) {
  json = OrderedJson::object();
  json["id"] = pattern.id;
  json["name"] = pattern.name;
  json["description"] = pattern.description;
  json["structure"] = pattern.structure;
  json["example"] = pattern.example;
  // Each block is written through the PatternBlock overload above.
  json["blocks"] = pattern.blocks;
}

// The span refers to arrays that live as long as the program, so the caller may keep it.
std::span<const PatternRow> pattern_rows(RuleLanguage language) {
  switch (language) {
    case RuleLanguage::English:
      return kEnglishPatterns;
    case RuleLanguage::French:
      return kFrenchPatterns;
    case RuleLanguage::Japanese:
      break;
  }
  return kJapanesePatterns;
}

std::vector<PatternTemplate> pattern_table(std::string_view locale) {
  std::vector<PatternTemplate> patterns;
  // A locale other than "en" or "fr" gives the Japanese table, so the result is never empty.
  for (const PatternRow& row : pattern_rows(rule_language(locale))) {
    patterns.push_back(to_record(row));
  }
  return patterns;
}

std::vector<PatternTemplate> get_patterns(std::optional<std::string_view> locale) {
  // "ja" has no test of its own in rule_language; it takes the same fallback as an unknown locale.
  return pattern_table(locale.value_or("ja"));
}

}  // namespace moskel::validation
