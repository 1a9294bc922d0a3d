// The built-in wizards of each interface language, built as fresh records on every call from
// constant tables. Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "modules/wizards/wizard_records.h"

namespace moskel::wizards {

// analyze_ja, translate_ja, summary_ja: nine rules each, one per answer pair.
std::vector<WizardTemplate> builtin_wizards_ja();
// analyze_en, translate_en, summary_en: nine rules each.
std::vector<WizardTemplate> builtin_wizards_en();
// analyze_fr, translate_fr, summary_fr: three rules each, all for the first option of step one.
std::vector<WizardTemplate> builtin_wizards_fr();

// The set the page gets: exactly "en" or "fr" (byte for byte) selects that language; anything
// else, an absent locale included, selects Japanese.
std::vector<WizardTemplate> wizard_templates(std::optional<std::string_view> locale);

// A chain written as block type names without "moskel_", joined by " + ", each optionally
// followed by its default text in double quotes: `noun "データ" + particle_wo + verb_analyze`.
std::vector<WizardBlock> parse_chain(std::string_view chain);

}  // namespace moskel::wizards
