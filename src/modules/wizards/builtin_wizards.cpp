/*
 * Builds the wizard records for Japanese, English and French from constant tables of string views.
 * A request enters at wizard_templates, which picks one language set; to_records walks that set's
 * rows, and to_record copies each row into owned strings, groups its option rows into steps and
 * turns its answer pairs into block rules. Every chain text, rule or fallback, goes through
 * parse_chain. The tables are the only shared state and are constant, so each call parses afresh
 * and the caller owns the result. The tables and the code are tied by position: a wizard needs at
 * least two steps, and each rule pairs an answer to the first with an answer to the second.
 */
#include "modules/wizards/builtin_wizards.h"

#include <span>
#include <string>

namespace moskel::wizards {

namespace {

// The tables leave this out and parse_chain puts it before every block name, so `particle_wo`
// becomes `moskel_particle_wo`.
constexpr std::string_view kTypePrefix = "moskel_";
// Both spaces belong to the separator. parse_chain looks for it without regard to quotes, so a
// default text in the tables must not contain it, while a plain space as in "bullet points" is
// fine.
constexpr std::string_view kJoin = " + ";

// One row per option, as the wizard's question table reads: a row that names a step starts it,
// the rows after it with an empty step id add options to it.
struct OptionRow {
  // Non-empty starts a new step. In a row where it is empty, to_steps ignores the title and
  // description as well and takes only the four option fields.
  std::string_view step_id;
  std::string_view title;
  std::string_view description;
  // The answer value that rules match on. It must be spelled exactly as in the RuleRow entries of
  // the same wizard, since nothing here checks one against the other.
  std::string_view value;
  std::string_view label;
  std::string_view option_description;
  std::string_view icon;
};

// Every built-in rule names the two steps of its wizard, in step order.
struct RuleRow {
  // Option value expected from the first step, not a step id. to_record adds the ids from the
  // built steps, so swapping the steps in a table without swapping these columns would attach each
  // value to the wrong question.
  std::string_view first;
  std::string_view second;
  // Written in the notation that parse_chain reads; it becomes the blocks of the rule.
  std::string_view chain;
};

// Ties the tables of one wizard together. The spans only view the arrays, which have static
// storage, so the rows can be constants themselves and the views stay valid for the whole run.
struct WizardRow {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view icon;
  std::span<const OptionRow> steps;
  std::span<const RuleRow> rules;
  // A chain in the same notation that belongs to no answer pair. It fills fallback_blocks, which
  // for pairs without a rule is the only chain the record offers.
  std::string_view fallback;
};

// clang-format off
constexpr OptionRow kAnalyzeJaSteps[] = {
    {"target", "分析対象", "何を分析しますか？", "document", "ドキュメント", "文書やレポートを分析", "📄"},
    {"", "", "", "data", "データ", "数値やデータセットを分析", "📊"},
    {"", "", "", "code", "コード", "ソースコードを分析", "💻"},
    {"method", "分析方法", "どのように分析しますか？", "detailed", "詳細分析", "細部まで徹底的に分析", "🔬"},
    {"", "", "", "summary", "要約分析", "要点をまとめて分析", "📋"},
    {"", "", "", "comparison", "比較分析", "他との違いを分析", "⚖️"},
};
// Three targets times three methods give nine rows, so every pair has a rule. The method alters
// more than one noun: "detailed" joins with particle_ni, "comparison" with particle_de, and
// "summary" drops the method noun and changes the verb block. For example, "data" with "summary"
// gives three blocks: moskel_noun with the default データ, moskel_particle_wo and
// moskel_verb_summarize.
constexpr RuleRow kAnalyzeJaRules[] = {
    {"document", "detailed", R"(noun "ドキュメント" + particle_wo + noun "詳細" + particle_ni + verb_analyze)"},
    {"document", "summary", R"(noun "ドキュメント" + particle_wo + verb_summarize)"},
    {"document", "comparison", R"(noun "ドキュメント" + particle_wo + noun "比較" + particle_de + verb_analyze)"},
    {"data", "detailed", R"(noun "データ" + particle_wo + noun "詳細" + particle_ni + verb_analyze)"},
    {"data", "summary", R"(noun "データ" + particle_wo + verb_summarize)"},
    {"data", "comparison", R"(noun "データ" + particle_wo + noun "比較" + particle_de + verb_analyze)"},
    {"code", "detailed", R"(noun "コード" + particle_wo + noun "詳細" + particle_ni + verb_analyze)"},
    {"code", "summary", R"(noun "コード" + particle_wo + verb_summarize)"},
    {"code", "comparison", R"(noun "コード" + particle_wo + noun "比較" + particle_de + verb_analyze)"},
};

// The language values here are answers within the wizard and have no part in choosing the
// interface language. Each language set offers its own three targets, so a value such as "zh"
// found here need not exist in the other sets.
constexpr OptionRow kTranslateJaSteps[] = {
    {"target", "翻訳対象", "何を翻訳しますか？", "document", "ドキュメント", "文書やマニュアルを翻訳", "📄"},
    {"", "", "", "text", "テキスト", "短いテキストを翻訳", "📝"},
    {"", "", "", "email", "メール", "メール文面を翻訳", "✉️"},
    {"language", "言語設定", "翻訳先の言語を選択してください", "en", "英語", "日本語→英語", "🇬🇧"},
    {"", "", "", "fr", "フランス語", "日本語→フランス語", "🇫🇷"},
    {"", "", "", "zh", "中国語", "日本語→中国語", "🇨🇳"},
};
// The second column holds the option value, while the chain carries the language name as display
// text: "fr" matches the answer, フランス語 lands in the block.
constexpr RuleRow kTranslateJaRules[] = {
    {"document", "en", R"(noun "ドキュメント" + particle_wo + noun "英語" + particle_ni + verb_translate)"},
    {"document", "fr", R"(noun "ドキュメント" + particle_wo + noun "フランス語" + particle_ni + verb_translate)"},
    {"document", "zh", R"(noun "ドキュメント" + particle_wo + noun "中国語" + particle_ni + verb_translate)"},
    {"text", "en", R"(noun "テキスト" + particle_wo + noun "英語" + particle_ni + verb_translate)"},
    {"text", "fr", R"(noun "テキスト" + particle_wo + noun "フランス語" + particle_ni + verb_translate)"},
    {"text", "zh", R"(noun "テキスト" + particle_wo + noun "中国語" + particle_ni + verb_translate)"},
    {"email", "en", R"(noun "メール" + particle_wo + noun "英語" + particle_ni + verb_translate)"},
    {"email", "fr", R"(noun "メール" + particle_wo + noun "フランス語" + particle_ni + verb_translate)"},
    {"email", "zh", R"(noun "メール" + particle_wo + noun "中国語" + particle_ni + verb_translate)"},
};

constexpr OptionRow kSummaryJaSteps[] = {
    {"target", "要約対象", "何を要約しますか？", "article", "記事", "ニュースや記事を要約", "📰"},
    {"", "", "", "report", "レポート", "報告書やレポートを要約", "📑"},
    {"", "", "", "meeting", "議事録", "会議内容を要約", "🤝"},
    {"format", "要約形式", "どの形式で要約しますか？", "brief", "簡潔", "短くまとめる", "⚡"},
    {"", "", "", "detailed", "詳細", "詳しくまとめる", "📖"},
    {"", "", "", "bullets", "箇条書き", "ポイントを箇条書きで", "📌"},
};
// The particle follows the format: "bullets" takes particle_de, while "brief" and "detailed" take
// particle_ni. A new format needs its particle chosen in each of its three rows.
constexpr RuleRow kSummaryJaRules[] = {
    {"article", "brief", R"(noun "記事" + particle_wo + noun "簡潔" + particle_ni + verb_summarize)"},
    {"article", "detailed", R"(noun "記事" + particle_wo + noun "詳細" + particle_ni + verb_summarize)"},
    {"article", "bullets", R"(noun "記事" + particle_wo + noun "箇条書き" + particle_de + verb_summarize)"},
    {"report", "brief", R"(noun "レポート" + particle_wo + noun "簡潔" + particle_ni + verb_summarize)"},
    {"report", "detailed", R"(noun "レポート" + particle_wo + noun "詳細" + particle_ni + verb_summarize)"},
    {"report", "bullets", R"(noun "レポート" + particle_wo + noun "箇条書き" + particle_de + verb_summarize)"},
    {"meeting", "brief", R"(noun "議事録" + particle_wo + noun "簡潔" + particle_ni + verb_summarize)"},
    {"meeting", "detailed", R"(noun "議事録" + particle_wo + noun "詳細" + particle_ni + verb_summarize)"},
    {"meeting", "bullets", R"(noun "議事録" + particle_wo + noun "箇条書き" + particle_de + verb_summarize)"},
};

constexpr OptionRow kAnalyzeEnSteps[] = {
    {"target", "Analysis Target", "What do you want to analyze?", "document", "Document", "Analyze documents and reports", "📄"},
    {"", "", "", "data", "Data", "Analyze numbers and datasets", "📊"},
    {"", "", "", "code", "Code", "Analyze source code", "💻"},
    {"method", "Analysis Method", "How should it be analyzed?", "detailed", "Detailed", "Thorough in-depth analysis", "🔬"},
    {"", "", "", "summary", "Summary", "Summarized key points", "📋"},
    {"", "", "", "comparison", "Comparison", "Compare differences", "⚖️"},
};
// Here the verb is the quoted default of a verb_custom block, where the Japanese chains use a
// separate block type for each verb. Only "detailed" adds words after the target; "summary" and
// "comparison" differ from each other in the verb text alone.
constexpr RuleRow kAnalyzeEnRules[] = {
    {"document", "detailed", R"(article_please + verb_custom "analyze" + article_the + noun "document" + other "in" + noun "detail")"},
    {"document", "summary", R"(article_please + verb_custom "summarize" + article_the + noun "document")"},
    {"document", "comparison", R"(article_please + verb_custom "compare" + article_the + noun "document")"},
    {"data", "detailed", R"(article_please + verb_custom "analyze" + article_the + noun "data" + other "in" + noun "detail")"},
    {"data", "summary", R"(article_please + verb_custom "summarize" + article_the + noun "data")"},
    {"data", "comparison", R"(article_please + verb_custom "compare" + article_the + noun "data")"},
    {"code", "detailed", R"(article_please + verb_custom "analyze" + article_the + noun "code" + other "in" + noun "detail")"},
    {"code", "summary", R"(article_please + verb_custom "summarize" + article_the + noun "code")"},
    {"code", "comparison", R"(article_please + verb_custom "compare" + article_the + noun "code")"},
};

constexpr OptionRow kTranslateEnSteps[] = {
    {"target", "Translation Target", "What do you want to translate?", "document", "Document", "Translate documents and manuals", "📄"},
    {"", "", "", "text", "Text", "Translate short text", "📝"},
    {"", "", "", "email", "Email", "Translate email content", "✉️"},
    {"language", "Target Language", "Select the target language", "ja", "Japanese", "English to Japanese", "🇯🇵"},
    {"", "", "", "fr", "French", "English to French", "🇫🇷"},
    {"", "", "", "es", "Spanish", "English to Spanish", "🇪🇸"},
};
// All nine chains have the same six blocks and differ only in the two noun texts, the target and
// the language name.
constexpr RuleRow kTranslateEnRules[] = {
    {"document", "ja", R"(article_please + verb_custom "translate" + article_the + noun "document" + other "to" + noun "Japanese")"},
    {"document", "fr", R"(article_please + verb_custom "translate" + article_the + noun "document" + other "to" + noun "French")"},
    {"document", "es", R"(article_please + verb_custom "translate" + article_the + noun "document" + other "to" + noun "Spanish")"},
    {"text", "ja", R"(article_please + verb_custom "translate" + article_the + noun "text" + other "to" + noun "Japanese")"},
    {"text", "fr", R"(article_please + verb_custom "translate" + article_the + noun "text" + other "to" + noun "French")"},
    {"text", "es", R"(article_please + verb_custom "translate" + article_the + noun "text" + other "to" + noun "Spanish")"},
    {"email", "ja", R"(article_please + verb_custom "translate" + article_the + noun "email" + other "to" + noun "Japanese")"},
    {"email", "fr", R"(article_please + verb_custom "translate" + article_the + noun "email" + other "to" + noun "French")"},
    {"email", "es", R"(article_please + verb_custom "translate" + article_the + noun "email" + other "to" + noun "Spanish")"},
};

constexpr OptionRow kSummaryEnSteps[] = {
    {"target", "Summary Target", "What do you want to summarize?", "article", "Article", "Summarize news and articles", "📰"},
    {"", "", "", "report", "Report", "Summarize reports", "📑"},
    {"", "", "", "meeting", "Meeting Notes", "Summarize meeting content", "🤝"},
    {"format", "Summary Format", "How should it be summarized?", "brief", "Brief", "Short and concise", "⚡"},
    {"", "", "", "detailed", "Detailed", "Comprehensive summary", "📖"},
    {"", "", "", "bullets", "Bullet Points", "Key points as bullet list", "📌"},
};
// The value "meeting" stands for the text "meeting notes", which stays one block because its inner
// space is not the separator. "briefly" travels in a noun block with no joining word before it, so
// the "brief" chains have five blocks and the others six.
constexpr RuleRow kSummaryEnRules[] = {
    {"article", "brief", R"(article_please + verb_custom "summarize" + article_the + noun "article" + noun "briefly")"},
    {"article", "detailed", R"(article_please + verb_custom "summarize" + article_the + noun "article" + other "in" + noun "detail")"},
    {"article", "bullets", R"(article_please + verb_custom "summarize" + article_the + noun "article" + other "as" + noun "bullet points")"},
    {"report", "brief", R"(article_please + verb_custom "summarize" + article_the + noun "report" + noun "briefly")"},
    {"report", "detailed", R"(article_please + verb_custom "summarize" + article_the + noun "report" + other "in" + noun "detail")"},
    {"report", "bullets", R"(article_please + verb_custom "summarize" + article_the + noun "report" + other "as" + noun "bullet points")"},
    {"meeting", "brief", R"(article_please + verb_custom "summarize" + article_the + noun "meeting notes" + noun "briefly")"},
    {"meeting", "detailed", R"(article_please + verb_custom "summarize" + article_the + noun "meeting notes" + other "in" + noun "detail")"},
    {"meeting", "bullets", R"(article_please + verb_custom "summarize" + article_the + noun "meeting notes" + other "as" + noun "bullet points")"},
};

constexpr OptionRow kAnalyzeFrSteps[] = {
    {"target", "Cible d'analyse", "Que voulez-vous analyser ?", "document", "Document", "Analyser des documents et rapports", "📄"},
    {"", "", "", "data", "Données", "Analyser des chiffres et jeux de données", "📊"},
    {"", "", "", "code", "Code", "Analyser du code source", "💻"},
    {"method", "Méthode d'analyse", "Comment souhaitez-vous analyser ?", "detailed", "Détaillée", "Analyse approfondie", "🔬"},
    {"", "", "", "summary", "Résumée", "Points clés résumés", "📋"},
    {"", "", "", "comparison", "Comparaison", "Comparer les différences", "⚖️"},
};
// Only "document" has rules. The steps still offer "data" and "code", so six of the nine possible
// answer pairs, such as "data" with "summary", match no row and leave just the wizard's fallback
// chain.
constexpr RuleRow kAnalyzeFrRules[] = {
    {"document", "detailed", R"(article_please + verb_custom "analyser" + article_the + noun "document" + other "en" + noun "détail")"},
    {"document", "summary", R"(article_please + verb_custom "résumer" + article_the + noun "document")"},
    {"document", "comparison", R"(article_please + verb_custom "comparer" + article_the + noun "document")"},
};

constexpr OptionRow kTranslateFrSteps[] = {
    {"target", "Cible de traduction", "Que voulez-vous traduire ?", "document", "Document", "Traduire des documents", "📄"},
    {"", "", "", "text", "Texte", "Traduire un texte court", "📝"},
    {"", "", "", "email", "E-mail", "Traduire un e-mail", "✉️"},
    {"language", "Langue cible", "Sélectionnez la langue cible", "en", "Anglais", "Français vers anglais", "🇬🇧"},
    {"", "", "", "ja", "Japonais", "Français vers japonais", "🇯🇵"},
    {"", "", "", "es", "Espagnol", "Français vers espagnol", "🇪🇸"},
};
// Rules exist for "document" alone; "text" and "email" can be picked but have no row for any
// language.
constexpr RuleRow kTranslateFrRules[] = {
    {"document", "en", R"(article_please + verb_custom "traduire" + article_the + noun "document" + other "en" + noun "anglais")"},
    {"document", "ja", R"(article_please + verb_custom "traduire" + article_the + noun "document" + other "en" + noun "japonais")"},
    {"document", "es", R"(article_please + verb_custom "traduire" + article_the + noun "document" + other "en" + noun "espagnol")"},
};

constexpr OptionRow kSummaryFrSteps[] = {
    {"target", "Cible du résumé", "Que voulez-vous résumer ?", "article", "Article", "Résumer des articles", "📰"},
    {"", "", "", "report", "Rapport", "Résumer des rapports", "📑"},
    {"", "", "", "meeting", "Compte-rendu", "Résumer une réunion", "🤝"},
    {"format", "Format du résumé", "Sous quelle forme résumer ?", "brief", "Bref", "Court et concis", "⚡"},
    {"", "", "", "detailed", "Détaillé", "Résumé complet", "📖"},
    {"", "", "", "bullets", "Points clés", "Liste à puces", "📌"},
};
// Covers "article" only. "report" and "meeting" have no row, whatever the format.
constexpr RuleRow kSummaryFrRules[] = {
    {"article", "brief", R"(article_please + verb_custom "résumer" + article_the + noun "article" + noun "brièvement")"},
    {"article", "detailed", R"(article_please + verb_custom "résumer" + article_the + noun "article" + other "en" + noun "détail")"},
    {"article", "bullets", R"(article_please + verb_custom "résumer" + article_the + noun "article" + other "en" + noun "points clés")"},
};

// Row order is the order of the returned vector. The fallback chains name a general noun such as
// 対象 instead of one of the answers.
constexpr WizardRow kJaWizards[] = {
    {"analyze_ja", "分析ウィザード", "対象を選んで分析プロンプトを自動生成", "🔍", kAnalyzeJaSteps, kAnalyzeJaRules,
     R"(noun "対象" + particle_wo + verb_analyze)"},
    {"translate_ja", "翻訳ウィザード", "対象と言語を選んで翻訳プロンプトを自動生成", "🌐", kTranslateJaSteps, kTranslateJaRules,
     R"(noun "テキスト" + particle_wo + verb_translate)"},
    {"summary_ja", "要約ウィザード", "対象と形式を選んで要約プロンプトを自動生成", "📋", kSummaryJaSteps, kSummaryJaRules,
     R"(noun "内容" + particle_wo + verb_summarize)"},
};
// The ids end in the language code, so the same wizard has a different id in each set and ids stay
// distinct across all three.
constexpr WizardRow kEnWizards[] = {
    {"analyze_en", "Analysis Wizard", "Select a target and generate an analysis prompt", "🔍", kAnalyzeEnSteps, kAnalyzeEnRules,
     R"(article_please + verb_custom "analyze" + article_the + noun "target")"},
    {"translate_en", "Translation Wizard", "Select target and language to generate a translation prompt", "🌐", kTranslateEnSteps, kTranslateEnRules,
     R"(article_please + verb_custom "translate" + article_the + noun "text")"},
    {"summary_en", "Summary Wizard", "Select target and format to generate a summary prompt", "📋", kSummaryEnSteps, kSummaryEnRules,
     R"(article_please + verb_custom "summarize" + article_the + noun "content")"},
};
// Same three wizards in the same order as the other sets; the shorter rule tables need no extra
// handling, because the spans carry their own lengths.
constexpr WizardRow kFrWizards[] = {
    {"analyze_fr", "Assistant d'analyse", "Choisissez une cible et générez un prompt d'analyse", "🔍", kAnalyzeFrSteps, kAnalyzeFrRules,
     R"(article_please + verb_custom "analyser" + article_the + noun "cible")"},
    {"translate_fr", "Assistant de traduction", "Choisissez la cible et la langue pour générer un prompt de traduction", "🌐", kTranslateFrSteps, kTranslateFrRules,
     R"(article_please + verb_custom "traduire" + article_the + noun "texte")"},
    {"summary_fr", "Assistant de résumé", "Choisissez la cible et le format pour générer un prompt de résumé", "📋", kSummaryFrSteps, kSummaryFrRules,
     R"(article_please + verb_custom "résumer" + article_the + noun "contenu")"},
};
// clang-format on

std::vector<WizardStep> to_steps(std::span<const OptionRow> rows) {
  // Folds the flat rows into steps in one pass, keeping their order. The six rows of
  // kAnalyzeJaSteps give two steps, "target" and "method", with three options each.
  std::vector<WizardStep> steps;
  for (const OptionRow& row : rows) {
    // The second test guards the back() call below, which is undefined on an empty vector: a first
    // row without an id opens a step with an empty id.
    if (!row.step_id.empty() || steps.empty()) {
      // Every built-in step is a required radio step; the tables have no column for either. The
      // option list starts empty because the row that opens the step adds its own option just
      // below.
      steps.push_back(WizardStep{std::string(row.step_id),
                                 std::string(row.title),
                                 std::string(row.description),
                                 WizardInputType::Radio,
                                 {},
                                 true});
    }
    // Runs for every row, the one that opened the step included, so each row yields exactly one
    // option. Description and icon are always set here, and an empty table cell would become a
    // present but empty string.
    steps.back().options.push_back(WizardOption{std::string(row.value), std::string(row.label),
                                                std::string(row.option_description),
                                                std::string(row.icon)});
  }
  return steps;
}

// Copies the plain fields, then expands each rule row into conditions keyed by step id. For
// kAnalyzeEnRules, the row "code", "summary" becomes target = code and method = summary, followed
// by the parsed chain.
WizardTemplate to_record(const WizardRow& row) {
  // The values follow the member order of WizardTemplate, so reordering those members means
  // reordering these. The empty braces are block_rules, filled by the loop once the step ids are
  // known.
  WizardTemplate wizard{std::string(row.id),          std::string(row.name),
                        std::string(row.description), std::string(row.icon),
                        to_steps(row.steps),          {},
                        parse_chain(row.fallback)};
  // at() throws std::out_of_range if the table gave fewer than two steps. A third step would be
  // kept in the record, but no rule would set a condition on it. The references stay valid because
  // the loop grows block_rules and leaves steps alone.
  const std::string& first = wizard.steps.at(0).id;
  const std::string& second = wizard.steps.at(1).id;
  for (const RuleRow& rule : row.rules) {
    // The conditions are a map, so the two step ids must differ; with equal ids only one of the
    // two conditions would remain.
    wizard.block_rules.push_back(
        BlockRule{{{first, std::string(rule.first)}, {second, std::string(rule.second)}},
                  parse_chain(rule.chain)});
  }
  return wizard;
}

// Keeps the table order, one record per row.
std::vector<WizardTemplate> to_records(std::span<const WizardRow> rows) {
  std::vector<WizardTemplate> wizards;
  wizards.reserve(rows.size());
  for (const WizardRow& row : rows) wizards.push_back(to_record(row));
  return wizards;
}

// Strips ASCII spaces at both ends and nothing else; a tab or a full-width space stays. Text made
// only of spaces becomes empty. The result is a view into the argument, so it must not outlive
// that text.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// Cuts one piece per turn from the front of the chain, then splits the piece at its first double
// quote into name and default text. An empty chain gives no blocks. Block names are not checked
// against a list, so a misspelt one passes straight into the record.
std::vector<WizardBlock> parse_chain(std::string_view chain) {
  std::vector<WizardBlock> blocks;
  while (!chain.empty()) {
    // On the last piece this is npos, and substr then takes all that remains.
    std::size_t end = chain.find(kJoin);
    std::string_view piece = chain.substr(0, end);
    // Must follow the line above, which still reads the old chain; piece keeps viewing the same
    // characters afterwards. Setting the chain to empty ends the loop, so a trailing separator
    // adds no block, while a leading one gives a block named by the prefix alone.
    chain = end == std::string_view::npos ? std::string_view() : chain.substr(end + kJoin.size());

    WizardBlock block;
    std::size_t quote = piece.find('"');
    // Without a quote the whole piece is the name. For `noun "データ"` the part before the quote is
    // `noun` plus a space, and trimming removes that space so that it does not end up in the type.
    block.block_type = std::string(kTypePrefix) + std::string(trim_blanks(piece.substr(0, quote)));
    // No quote leaves the default unset, which the JSON form omits; `noun ""` instead gives a
    // present, empty default.
    if (quote != std::string_view::npos) {
      std::string_view text = piece.substr(quote + 1);
      // Drops one closing quote if it is the very last character. A missing one is tolerated, and
      // quotes further inside stay in the text. A blank after the closing quote would keep that
      // quote in the default.
      if (!text.empty() && text.back() == '"') text.remove_suffix(1);
      block.default_value = std::string(text);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::vector<WizardTemplate> builtin_wizards_ja() { return to_records(kJaWizards); }
std::vector<WizardTemplate> builtin_wizards_en() { return to_records(kEnWizards); }
std::vector<WizardTemplate> builtin_wizards_fr() { return to_records(kFrWizards); }

std::vector<WizardTemplate> wizard_templates(std::optional<std::string_view> locale) {
  // Comparing an optional with a string is false when the optional is empty, so an absent locale
  // passes both tests without a separate check. Longer or differently cased forms such as "en-US"
  // or "EN" pass them too and end at Japanese.
  if (locale == "en") return builtin_wizards_en();
  if (locale == "fr") return builtin_wizards_fr();
  return builtin_wizards_ja();
}

}  // namespace moskel::wizards
