// The records of a guided wizard (steps, options, answer-to-chain rules, chain blocks) and their
// JSON form for the page. Plain values; callable from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace moskel::wizards {

// How a step asks; the page shows every kind as a list of options to pick one from.
enum class WizardInputType : std::uint8_t { Select = 0, Radio = 1, TextInput = 2 };

struct WizardOption {
  std::string value;
  std::string label;
  std::optional<std::string> description;
  std::optional<std::string> icon;

  bool operator==(const WizardOption&) const = default;
};

struct WizardStep {
  std::string id;
  std::string title;
  std::string description;
  WizardInputType input_type = WizardInputType::Radio;
  std::vector<WizardOption> options;
  bool required = true;

  bool operator==(const WizardStep&) const = default;
};

struct WizardBlock {
  std::string block_type;
  std::optional<std::string> default_value;
  // Kept for the file form; nothing sets or reads it.
  std::optional<std::string> value_from_step;

  bool operator==(const WizardBlock&) const = default;
};

struct BlockRule {
  // Step id to the option value its answer must equal; readers must not rely on the order.
  std::map<std::string, std::string> conditions;
  std::vector<WizardBlock> blocks;

  bool operator==(const BlockRule&) const = default;
};

struct WizardTemplate {
  std::string id;
  std::string name;
  std::string description;
  std::string icon;
  std::vector<WizardStep> steps;
  std::vector<BlockRule> block_rules;
  std::vector<WizardBlock> fallback_blocks;

  bool operator==(const WizardTemplate&) const = default;
};

// "select", "radio" or "textinput".
const char* input_type_name(WizardInputType type);

// Members in declared order, snake_case keys; an absent optional member is left out.
void to_json(OrderedJson& json, const WizardInputType& type);
void to_json(OrderedJson& json, const WizardOption& option);
void to_json(OrderedJson& json, const WizardStep& step);
void to_json(OrderedJson& json, const WizardBlock& block);
void to_json(OrderedJson& json, const BlockRule& rule);
void to_json(OrderedJson& json, const WizardTemplate& wizard);

}  // namespace moskel::wizards
