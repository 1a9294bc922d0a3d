/*
 * Turns wizard records into JSON objects, one to_json overload per record type. Converting a
 * template reaches the other overloads through its nested lists: steps lead to options and input
 * types, rules and the fallback lead to blocks. Each object overload first replaces the target
 * with an empty object, so nothing from an earlier value remains.
 */
#include "modules/wizards/wizard_records.h"

namespace moskel::wizards {

const char* input_type_name(WizardInputType type) {
  switch (type) {
    case WizardInputType::Select:
      return "select";
    case WizardInputType::TextInput:
      return "textinput";
    // Leaves the switch so that the return below serves both Radio and a number outside the enum.
    case WizardInputType::Radio:
      break;
  }
  return "radio";
}

void to_json(OrderedJson& json, const WizardInputType& type) { json = input_type_name(type); }

void to_json(OrderedJson& json, const WizardOption& option) {
  json = OrderedJson::object();
  json["value"] = option.value;
  json["label"] = option.label;
  if (option.description) json["description"] = *option.description;
  if (option.icon) json["icon"] = *option.icon;
}

void to_json(OrderedJson& json, const WizardStep& step) {
  json = OrderedJson::object();
  json["id"] = step.id;
  json["title"] = step.title;
  json["description"] = step.description;
  json["input_type"] = step.input_type;
  json["options"] = step.options;
  json["required"] = step.required;
}

void to_json(OrderedJson& json, const WizardBlock& block) {
  json = OrderedJson::object();
  json["block_type"] = block.block_type;
  if (block.default_value) json["default_value"] = *block.default_value;
  if (block.value_from_step) json["value_from_step"] = *block.value_from_step;
}

void to_json(OrderedJson& json, const BlockRule& rule) {
  json = OrderedJson::object();
  OrderedJson conditions = OrderedJson::object();
  // The map iterates sorted by step id, not in step order: "method" is written before "target".
  for (const auto& [step, value] : rule.conditions) conditions[step] = value;
  json["conditions"] = std::move(conditions);
  json["blocks"] = rule.blocks;
}

void to_json(OrderedJson& json, const WizardTemplate& wizard) {
  json = OrderedJson::object();
  json["id"] = wizard.id;
  json["name"] = wizard.name;
  json["description"] = wizard.description;
  json["icon"] = wizard.icon;
  json["steps"] = wizard.steps;
  json["block_rules"] = wizard.block_rules;
  json["fallback_blocks"] = wizard.fallback_blocks;
}

}  // namespace moskel::wizards
