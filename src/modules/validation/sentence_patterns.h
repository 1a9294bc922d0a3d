// The built-in sentence patterns of each interface language, as constant rows for the matcher and
// as owned records for the page. Pure functions over constant data; callable from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "modules/validation/word_classes.h"

namespace moskel::validation {

struct PatternBlock {
  std::string block_type;
  std::string label;
  bool is_placeholder = false;
  std::optional<std::string> default_value;

  bool operator==(const PatternBlock&) const = default;
};

struct PatternTemplate {
  std::string id;
  std::string name;
  std::string description;
  std::string structure;
  std::string example;
  std::vector<PatternBlock> blocks;

  bool operator==(const PatternTemplate&) const = default;
};

// `defaultValue` is left out when the block has none.
void to_json(OrderedJson& json, const PatternBlock& block);
void to_json(OrderedJson& json, const PatternTemplate& pattern);

// The constant table behind the records, read in place by the matcher.
struct PatternBlockRow {
  std::string_view block_type;
  std::string_view label;
  bool is_placeholder;
  std::optional<std::string_view> default_value;
};

struct PatternRow {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view structure;
  std::string_view example;
  std::span<const PatternBlockRow> blocks;
};

// The seven patterns of the language, in table order.
std::span<const PatternRow> pattern_rows(RuleLanguage language);

// The seven patterns of the table that `locale` selects (see rule_language), as fresh copies.
std::vector<PatternTemplate> pattern_table(std::string_view locale);

// Command body of get_patterns: an absent locale means "ja".
std::vector<PatternTemplate> get_patterns(std::optional<std::string_view> locale);

}  // namespace moskel::validation
