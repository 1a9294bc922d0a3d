// The wizard records' JSON form and properties that must hold over every built-in wizard.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_reader.h"
#include "modules/wizards/builtin_wizards.h"
#include "modules/wizards/wizard_records.h"

namespace moskel::wizards {
namespace {

// ---------------------------------------------------------------------------------------------
// Helpers

// The block language's 40 types.
std::set<std::string> block_language_types() {
  // The total is 3 types here, 9 particles, 6 articles, 12 verbs and 10 punctuation marks, which
  // makes 40. A type added to the block language has to be added here and to the count checked
  // below.
  std::set<std::string> types = {"moskel_noun", "moskel_other", "moskel_verb_custom"};
  for (const char* w : {"ga", "wo", "ni", "de", "to", "he", "kara", "made", "yori"}) {
    types.insert(std::string("moskel_particle_") + w);
  }
  for (const char* w : {"a", "an", "the", "this", "that", "please"}) {
    types.insert(std::string("moskel_article_") + w);
  }
  for (const char* w : {"analyze", "summarize", "translate", "create", "generate", "convert",
                        "delete", "update", "extract", "explain", "describe", "teach"}) {
    types.insert(std::string("moskel_verb_") + w);
  }
  for (const char* w : {"touten", "kuten", "exclaim", "question", "dquote", "squote", "comma",
                        "slash", "amp", "period"}) {
    types.insert(std::string("moskel_punct_") + w);
  }
  return types;
}

// Back to the notation the data tables are written in, to compare chains at a glance.
std::string chain_text(const std::vector<WizardBlock>& blocks) {
  // A moskel_noun with the value "text" followed by moskel_particle_wo becomes: noun "text" +
  // particle_wo. A value taken from a step is not shown.
  std::string text;
  for (const WizardBlock& block : blocks) {
    if (!text.empty()) text += " + ";
    // Cuts off the length of the prefix without checking that it is there, so every type passed in
    // must begin with "moskel_".
    text += block.block_type.substr(std::string_view("moskel_").size());
    if (block.default_value) text += " \"" + *block.default_value + "\"";
  }
  return text;
}

// The first rule whose every condition equals the answer under its step id, else the fallback.
const std::vector<WizardBlock>& chain_for(const WizardTemplate& wizard,
                                          const std::map<std::string, std::string>& answers) {
  // The order of the rules matters, since the first match wins. An unanswered step fails its
  // condition, and a rule without conditions would match any answers. The result refers into the
  // wizard, which must outlive it; one test also relies on this to compare addresses.
  for (const BlockRule& rule : wizard.block_rules) {
    bool all = std::all_of(rule.conditions.begin(), rule.conditions.end(), [&](const auto& c) {
      auto answer = answers.find(c.first);
      return answer != answers.end() && answer->second == c.second;
    });
    if (all) return rule.blocks;
  }
  return wizard.fallback_blocks;
}

std::vector<std::string> ids(const std::vector<WizardTemplate>& wizards) {
  std::vector<std::string> out;
  for (const auto& w : wizards) out.push_back(w.id);
  return out;
}

// Keeps the language next to its wizards for failure messages and for the tests that treat
// Japanese differently.
struct LanguageSet {
  const char* language;
  std::vector<WizardTemplate> wizards;
};

std::vector<LanguageSet> all_sets() {
  return {{"ja", builtin_wizards_ja()}, {"en", builtin_wizards_en()}, {"fr", builtin_wizards_fr()}};
}

bool has_japanese_text(std::string_view text) {
  // Every kana and CJK character lies at U+3000 or above, encoded with a lead byte of 0xE3..0xE9.
  return std::any_of(text.begin(), text.end(), [](char c) {
    // char may be signed, and then 0xE3 would be negative and never fall in the range. Accented
    // Latin letters start with 0xC3 to 0xC5 and most emoji with 0xF0, and following bytes stay
    // below 0xC0, so none of these count as Japanese.
    auto b = static_cast<unsigned char>(c);
    return b >= 0xE3 && b <= 0xE9;
  });
}

// ---------------------------------------------------------------------------------------------
// JSON form

TEST(WizardJson, WritesDeclaredOrderAndLeavesAbsentMembersOut) {
  // Covers the cases that the writer must tell apart: an option with and without description and
  // icon, a block with a default value, with a value from a step and with neither, and a quote
  // that needs escaping.
  WizardTemplate wizard{
      "w_ja",
      "名前 \"q\"",
      "カタカナ",
      "\u2696\uFE0F",
      {WizardStep{"scene",
                  "場面",
                  "",
                  WizardInputType::Radio,
                  {WizardOption{"a", "A", std::nullopt, std::nullopt},
                   WizardOption{"b", "B", "説明", "🇯🇵"}},
                  false}},
      {BlockRule{{{"scene", "a"}},
                 {WizardBlock{"moskel_particle_wo", std::nullopt, std::nullopt}}}},
      {WizardBlock{"moskel_noun", "メール", std::nullopt},
       WizardBlock{"moskel_other", std::nullopt, "scene"}}};
  // The comparison is on text, so the order of the members counts. Absent optionals vanish, but
  // the empty description and the false "required" are values and must be written.
  EXPECT_EQ(
      write_compact(OrderedJson(wizard)),
      R"({"id":"w_ja","name":"名前 \"q\"","description":"カタカナ","icon":"⚖️",)"
      R"("steps":[{"id":"scene","title":"場面","description":"","input_type":"radio",)"
      R"("options":[{"value":"a","label":"A"},{"value":"b","label":"B","description":"説明","icon":"🇯🇵"}],)"
      R"("required":false}],)"
      R"("block_rules":[{"conditions":{"scene":"a"},"blocks":[{"block_type":"moskel_particle_wo"}]}],)"
      R"("fallback_blocks":[{"block_type":"moskel_noun","default_value":"メール"},)"
      R"({"block_type":"moskel_other","value_from_step":"scene"}]})");
}

TEST(WizardJson, InputTypesAreWrittenByName) {
  // The text input type is written as one word, without an underscore.
  const std::pair<WizardInputType, const char*> cases[] = {
      {WizardInputType::Select, "\"select\""},
      {WizardInputType::Radio, "\"radio\""},
      {WizardInputType::TextInput, "\"textinput\""},
  };
  for (const auto& [type, text] : cases) EXPECT_EQ(write_compact(OrderedJson(type)), text);
}

TEST(WizardJson, BuiltInConditionsNameBothStepsWhateverTheirOrder) {
  // The ordered form keeps members in the order they were written, so comparing it directly would
  // make the test depend on that order.
  OrderedJson list = builtin_wizards_en();
  // Read back as a free value, whose objects compare as sets of members.
  Json read = *json::parse_json(write_compact(list));
  // Rule 4 of the translation wizard is the second target with the second language, since each
  // target has three rules: 4 = 1 * 3 + 1.
  EXPECT_EQ(read[1]["block_rules"][4]["conditions"],
            Json({{"language", "fr"}, {"target", "text"}}));
  // Whole objects are compared, so an extra member would fail as well as a missing one.
  EXPECT_EQ(read[1]["steps"][1]["options"][2], Json({{"value", "es"},
                                                     {"label", "Spanish"},
                                                     {"description", "English to Spanish"},
                                                     {"icon", "🇪🇸"}}));
  EXPECT_EQ(read[0]["fallback_blocks"][0], Json({{"block_type", "moskel_article_please"}}));
}

// ---------------------------------------------------------------------------------------------
// Built-in data

TEST(BuiltinWizards, EachSetHoldsItsThreeWizardsInOrder) {
  // The position matters as much as the id, because other tests pick wizards by index.
  EXPECT_EQ(ids(builtin_wizards_ja()),
            (std::vector<std::string>{"analyze_ja", "translate_ja", "summary_ja"}));
  EXPECT_EQ(ids(builtin_wizards_en()),
            (std::vector<std::string>{"analyze_en", "translate_en", "summary_en"}));
  EXPECT_EQ(ids(builtin_wizards_fr()),
            (std::vector<std::string>{"analyze_fr", "translate_fr", "summary_fr"}));
}

TEST(BuiltinWizards, EveryStepIsARequiredRadioOfThreeOptionsWithDescriptionAndIcon) {
  for (const auto& set : all_sets()) {
    for (const auto& wizard : set.wizards) {
      // The size checks are assertions, so a wrong count ends the test at once; the checks on the
      // contents let it go on and report each bad entry.
      ASSERT_EQ(wizard.steps.size(), 2u) << wizard.id;
      for (const auto& step : wizard.steps) {
        EXPECT_EQ(step.input_type, WizardInputType::Radio) << wizard.id;
        EXPECT_TRUE(step.required) << wizard.id;
        ASSERT_EQ(step.options.size(), 3u) << wizard.id << " " << step.id;
        for (const auto& option : step.options) {
          // The first half keeps an absent description from being dereferenced, so it is reported
          // as a failure and does not crash the test.
          EXPECT_TRUE(option.description && !option.description->empty()) << option.value;
          EXPECT_TRUE(option.icon && !option.icon->empty()) << option.value;
        }
      }
    }
  }
}

TEST(BuiltinWizards, ConditionsNameStepsAndTheirOptionsAndBlocksAreBlockLanguageTypes) {
  const auto types = block_language_types();
  // Checks the helper's own list first: a misspelt duplicate or a lost word would otherwise weaken
  // every check below.
  ASSERT_EQ(types.size(), 40u);
  for (const auto& set : all_sets()) {
    for (const auto& wizard : set.wizards) {
      // Used for rule chains and fallbacks alike, so both follow the same rules: at least one
      // block, known types, and no value taken from a step.
      auto check_chain = [&](const std::vector<WizardBlock>& blocks) {
        EXPECT_FALSE(blocks.empty()) << wizard.id;
        for (const auto& block : blocks) {
          EXPECT_TRUE(types.count(block.block_type)) << wizard.id << " " << block.block_type;
          EXPECT_FALSE(block.value_from_step) << wizard.id;
          if (block.default_value) {
            EXPECT_FALSE(block.default_value->empty()) << wizard.id;
            // Only these three types may carry a text of their own; a default value on any other
            // type counts as an error in the data.
            bool has_field = block.block_type == "moskel_noun" ||
                             block.block_type == "moskel_other" ||
                             block.block_type == "moskel_verb_custom";
            EXPECT_TRUE(has_field) << wizard.id << " " << block.block_type;
          }
        }
      };
      for (const auto& rule : wizard.block_rules) {
        EXPECT_EQ(rule.conditions.size(), 2u) << wizard.id;
        for (const auto& [step_id, value] : rule.conditions) {
          auto step = std::find_if(wizard.steps.begin(), wizard.steps.end(),
                                   [&](const WizardStep& s) { return s.id == step_id; });
          // Must stop the test on failure, since the next check reads through the iterator.
          ASSERT_NE(step, wizard.steps.end()) << wizard.id << " " << step_id;
          // A condition whose value is not among the step's options could never be met by an
          // answer, and its rule would be dead.
          EXPECT_TRUE(std::any_of(step->options.begin(), step->options.end(),
                                  [&](const WizardOption& o) { return o.value == value; }))
              << wizard.id << " " << step_id << "=" << value;
        }
        check_chain(rule.blocks);
      }
      check_chain(wizard.fallback_blocks);
    }
  }
}

TEST(BuiltinWizards, JapaneseAndEnglishRulesCoverEveryAnswerPairInOrder) {
  // The French set is left out because it has rules for the first option of its first step only.
  for (const auto& set :
       {LanguageSet{"ja", builtin_wizards_ja()}, LanguageSet{"en", builtin_wizards_en()}}) {
    for (const auto& wizard : set.wizards) {
      // Three options in each of two steps give 9 pairs. The assertion also keeps the index below
      // within the rules.
      ASSERT_EQ(wizard.block_rules.size(), 9u) << wizard.id;
      std::set<std::string> chains;
      std::size_t index = 0;
      for (const auto& first : wizard.steps[0].options) {
        for (const auto& second : wizard.steps[1].options) {
          // The conditions are a map from step id to value, so they can be compared directly with
          // the answers, whatever order the table names them in.
          std::map<std::string, std::string> answers = {{wizard.steps[0].id, first.value},
                                                        {wizard.steps[1].id, second.value}};
          // Rule i is the i-th pair in option order, and no earlier rule catches the pair.
          EXPECT_EQ(wizard.block_rules[index].conditions, answers) << wizard.id << " " << index;
          const auto& chain = chain_for(wizard, answers);
          // Compares addresses, not contents: an earlier rule with an equal chain would otherwise
          // hide that it had caught the pair.
          EXPECT_EQ(&chain, &wizard.block_rules[index].blocks) << wizard.id << " " << index;
          chains.insert(chain_text(chain));
          ++index;
        }
      }
      // A set drops duplicates, so 9 entries mean that no two answer pairs build the same chain,
      // for instance through a row copied and not changed.
      EXPECT_EQ(chains.size(), 9u) << wizard.id;
      // If the fallback equalled a rule's chain, a lost rule would go unnoticed by its result.
      EXPECT_FALSE(chains.count(chain_text(wizard.fallback_blocks))) << wizard.id;
    }
  }
}

TEST(BuiltinWizards, ChainsUseTheWordsOfTheirLanguage) {
  const std::set<std::string> english_articles = {"a", "an", "the", "this", "that", "please"};
  for (const auto& set : all_sets()) {
    bool japanese = std::string_view(set.language) == "ja";
    for (const auto& wizard : set.wizards) {
      // Holds pointers into the wizard, which is not changed while they are used, so no chain is
      // copied.
      std::vector<const std::vector<WizardBlock>*> chains = {&wizard.fallback_blocks};
      for (const auto& rule : wizard.block_rules) chains.push_back(&rule.blocks);
      for (const auto* chain : chains) {
        for (const auto& block : *chain) {
          // Blocks without a text become an empty string, which passes both text checks, so they
          // are judged by their type alone.
          std::string text = block.default_value.value_or("");
          if (japanese) {
            // A search backwards from position 0 finds the prefix only at the start of the type;
            // npos means that it is not there.
            EXPECT_EQ(block.block_type.rfind("moskel_article_", 0), std::string::npos) << wizard.id;
            EXPECT_FALSE(english_articles.count(text)) << wizard.id << " " << text;
          } else {
            EXPECT_EQ(block.block_type.rfind("moskel_particle_", 0), std::string::npos)
                << wizard.id;
            EXPECT_FALSE(has_japanese_text(text)) << wizard.id << " " << text;
          }
        }
      }
    }
  }
}

TEST(BuiltinWizards, AllTextsAreWellFormed) {
  for (const auto& set : all_sets()) {
    // The writer repairs bad bytes silently, so look for its replacement character.
    std::string text = write_compact(OrderedJson(set.wizards));
    // The text must also read back as JSON before the searches in it mean anything.
    ASSERT_TRUE(json::parse_json(text)) << set.language;
    // Looks for a backslash followed by u in the output: characters have to be written as
    // themselves, not as escapes.
    EXPECT_EQ(text.find("\\u"), std::string::npos) << "escaped character in " << set.language;
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "replaced byte in " << set.language;
    // The French texts use the plain apostrophe only.
    EXPECT_EQ(text.find("\u2019"), std::string::npos) << set.language;
  }
}

struct SpotCase {
  // A pointer to the function that builds the set, so each case gets a new list when it runs.
  std::vector<WizardTemplate> (*set)();
  // The position in the set: 0 is analysis, 1 translation and 2 summary.
  std::size_t wizard;
  std::map<std::string, std::string> answers;
  const char* chain;
};

TEST(BuiltinWizards, AnswersGiveTheirChains) {
  // Cases with a rule and cases without one are mixed. In the French analysis wizard "document"
  // with "detailed" has its own chain, while "code" with "comparison" has none and gives the
  // fallback with "cible". The last case has no answers at all, so no condition can hold and the
  // fallback is used again.
  const SpotCase cases[] = {
      {builtin_wizards_fr,
       0,
       {{"target", "document"}, {"method", "detailed"}},
       R"(article_please + verb_custom "analyser" + article_the + noun "document" + other "en" + noun "détail")"},
      {builtin_wizards_fr,
       0,
       {{"target", "code"}, {"method", "comparison"}},
       R"(article_please + verb_custom "analyser" + article_the + noun "cible")"},
      {builtin_wizards_fr,
       1,
       {{"target", "email"}, {"language", "ja"}},
       R"(article_please + verb_custom "traduire" + article_the + noun "texte")"},
      {builtin_wizards_fr,
       1,
       {{"target", "document"}, {"language", "es"}},
       R"(article_please + verb_custom "traduire" + article_the + noun "document" + other "en" + noun "espagnol")"},
      {builtin_wizards_fr,
       2,
       {{"target", "article"}, {"format", "brief"}},
       R"(article_please + verb_custom "résumer" + article_the + noun "article" + noun "brièvement")"},
      {builtin_wizards_fr,
       2,
       {{"target", "article"}, {"format", "bullets"}},
       R"(article_please + verb_custom "résumer" + article_the + noun "article" + other "en" + noun "points clés")"},
      {builtin_wizards_fr,
       2,
       {{"target", "meeting"}, {"format", "brief"}},
       R"(article_please + verb_custom "résumer" + article_the + noun "contenu")"},
      // "detailed" belongs to a different step in each of these two wizards.
      {builtin_wizards_ja,
       0,
       {{"target", "code"}, {"format", "detailed"}},
       R"(noun "対象" + particle_wo + verb_analyze)"},
      {builtin_wizards_ja,
       2,
       {{"target", "meeting"}, {"format", "bullets"}},
       R"(noun "議事録" + particle_wo + noun "箇条書き" + particle_de + verb_summarize)"},
      {builtin_wizards_ja,
       1,
       {{"target", "email"}, {"language", "zh"}},
       R"(noun "メール" + particle_wo + noun "中国語" + particle_ni + verb_translate)"},
      {builtin_wizards_en,
       2,
       {{"target", "meeting"}, {"format", "bullets"}},
       R"(article_please + verb_custom "summarize" + article_the + noun "meeting notes" + other "as" + noun "bullet points")"},
      {builtin_wizards_en,
       1,
       {{"target", "text"}, {"language", "ja"}},
       R"(article_please + verb_custom "translate" + article_the + noun "text" + other "to" + noun "Japanese")"},
      {builtin_wizards_en,
       0,
       {},
       R"(article_please + verb_custom "analyze" + article_the + noun "target")"},
  };
  for (const auto& c : cases) {
    // The list has to stay in a variable, because chain_for returns a reference into it.
    auto wizards = c.set();
    EXPECT_EQ(chain_text(chain_for(wizards.at(c.wizard), c.answers)), c.chain)
        << wizards[c.wizard].id;
  }
}

// A first answer other than the first option therefore always ends in the fallback.
TEST(BuiltinWizards, FrenchWizardsHaveThreeRulesForTheFirstOptionOnly) {
  for (const auto& wizard : builtin_wizards_fr()) {
    ASSERT_EQ(wizard.block_rules.size(), 3u) << wizard.id;
    for (std::size_t i = 0; i < 3; ++i) {
      // Rule i pairs the first option of step 0 with option i of step 1, so rule 2 is the first
      // target with the third choice.
      std::map<std::string, std::string> expected = {
          {wizard.steps[0].id, wizard.steps[0].options[0].value},
          {wizard.steps[1].id, wizard.steps[1].options[i].value}};
      EXPECT_EQ(wizard.block_rules[i].conditions, expected) << wizard.id;
    }
    // The four blocks are please, the verb, the article and a general noun, as in the fallback
    // chains spelt out above.
    EXPECT_EQ(wizard.fallback_blocks.size(), 4u) << wizard.id;
  }
}

TEST(BuiltinWizards, IconsKeepEveryCodePoint) {
  // The table below points at options inside these lists, so they must live until the loop has
  // ended.
  auto ja = builtin_wizards_ja();
  auto en = builtin_wizards_en();
  auto fr = builtin_wizards_fr();
  // Several icons are two code points: a symbol followed by U+FE0F, which asks for the emoji form,
  // or a flag made of two regional letters. Losing the second one would change the picture but
  // still leave valid text.
  const std::pair<const WizardOption*, const char*> cases[] = {
      {&ja[0].steps[1].options[2], "\u2696\uFE0F"},
      {&en[1].steps[0].options[2], "\u2709\uFE0F"},
      {&ja[1].steps[1].options[2], "\U0001F1E8\U0001F1F3"},
      {&en[1].steps[1].options[0], "\U0001F1EF\U0001F1F5"},
      {&fr[1].steps[1].options[0], "\U0001F1EC\U0001F1E7"},
      {&fr[2].steps[0].options[2], "\U0001F91D"},
  };
  // The icon is optional, and an absent one is unequal to any text, so it fails here without being
  // dereferenced.
  for (const auto& [option, icon] : cases) EXPECT_EQ(option->icon, icon) << option->value;
  EXPECT_EQ(fr[0].icon, "\U0001F50D");
  EXPECT_EQ(fr[1].name, "Assistant de traduction");
  EXPECT_EQ(fr[2].steps[1].description, "Sous quelle forme résumer ?");
}

TEST(BuiltinWizards, LocaleSelectsTheSetExactly) {
  // Same choices as through the command, but here an absent locale is nullopt and no argument
  // parsing is involved.
  const std::pair<std::optional<std::string_view>, const char*> cases[] = {
      {std::nullopt, "analyze_ja"}, {"", "analyze_ja"},      {"ja", "analyze_ja"},
      {"EN", "analyze_ja"},         {"fr-FR", "analyze_ja"}, {" en", "analyze_ja"},
      {"en", "analyze_en"},         {"fr", "analyze_fr"},
  };
  for (const auto& [locale, first] : cases) {
    auto wizards = wizard_templates(locale);
    // Checked before the first element is read.
    ASSERT_EQ(wizards.size(), 3u);
    EXPECT_EQ(wizards[0].id, first) << locale.value_or("(absent)");
  }
}

// Nothing is kept between calls: each call builds its whole set again, whichever sets were asked
// for before it and whatever became of the lists handed out (the command moves each one into its
// writer). A list kept and appended to, or moved out of a cache, gives a later call more or less.
TEST(BuiltinWizards, EveryCallBuildsItsWholeSetAgain) {
  const std::optional<std::string_view> locales[] = {std::nullopt, "en", "fr"};
  // The number is the count of rules in the first wizard, 3 for French and 9 for the others. The
  // entries stand in the same order as the locales, since both are read with the same index.
  const std::pair<const char*, std::size_t> first_wizard[] = {{"analyze_ja", 9}, {"analyze_en", 9}, {"analyze_fr", 3}};
  std::vector<std::string> written;
  // The first round records the texts and the next two compare with them. The locales take turns
  // within a round, so each set is also built again after the other two.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < std::size(locales); ++i) {
      std::vector<WizardTemplate> wizards = wizard_templates(locales[i]);
      ASSERT_EQ(wizards.size(), 3u) << "round " << round << ", " << first_wizard[i].first;
      EXPECT_EQ(wizards[0].id, first_wizard[i].first) << "round " << round;
      EXPECT_EQ(wizards[0].block_rules.size(), first_wizard[i].second) << "round " << round;
      // Moves the list away as the command does, so a function that handed out shared storage
      // would be found empty in the next round.
      OrderedJson list(std::move(wizards));
      if (round == 0) {
        written.push_back(write_compact(list));
      } else {
        // The whole text is compared, which also covers the wizards and members that the checks
        // above do not look at.
        EXPECT_EQ(write_compact(list), written[i]) << "round " << round << ", " << first_wizard[i].first;
      }
    }
  }
}

}  // namespace
}  // namespace moskel::wizards
