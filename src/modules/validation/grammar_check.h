// Checks one DSL sentence against the Japanese, English or French grammar rules and reports the
// findings with suggested block insertions. Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace moskel::validation {

enum class ValidationSeverity { error = 0, warning = 1 };

enum class AutoFixActionType { insert_before = 0, insert_after = 1 };

enum class ValidationErrorCode {
  ParticleWithoutNoun = 0,
  ConsecutiveParticles = 1,
  VerbNotAtEnd = 2,
  ConsecutiveNouns = 3,
  MissingSubject = 4,
  MissingObject = 5,
  ToutenAfterWo = 6,
  ToutenNotAfterParticle = 7,
  KutenNotAfterVerb = 8,
  ArticleNotBeforeNoun = 9,
  ConsecutiveArticles = 10,
  VerbAtStartEn = 11,  // kept for the numbering; no rule reports it
  PrepositionWithoutObject = 12,
  PleasePosition = 13,
  PeriodNotAtEnd = 14,
  MissingVerb = 15,
};

// A block the findings panel can insert with one click.
struct AutoFixAction {
  AutoFixActionType action_type = AutoFixActionType::insert_before;
  std::string block_type;
  std::size_t target_position = 0;
  std::string label;

  bool operator==(const AutoFixAction&) const = default;
};

struct ValidationError {
  ValidationErrorCode code = ValidationErrorCode::ParticleWithoutNoun;
  std::string message;
  std::size_t position = 0;
  ValidationSeverity severity = ValidationSeverity::error;
  std::optional<std::string> suggestion;
  std::optional<AutoFixAction> autofix;

  bool operator==(const ValidationError&) const = default;
};

struct ValidationResult {
  bool is_valid = true;
  std::vector<ValidationError> errors;
  std::size_t error_count = 0;
  std::size_t warning_count = 0;

  bool operator==(const ValidationResult&) const = default;
};

std::string_view to_string(ValidationSeverity severity);
std::string_view to_string(AutoFixActionType action_type);
std::string_view to_string(ValidationErrorCode code);

// Absent optional members are left out of the object.
void to_json(OrderedJson& json, const AutoFixAction& action);
void to_json(OrderedJson& json, const ValidationError& error);
void to_json(OrderedJson& json, const ValidationResult& result);

// The check under the rules that `locale` selects (see rule_language).
ValidationResult validate_sequence(std::string_view input, std::string_view locale);

// Command body of validate_dsl_sequence: an absent locale means "ja".
ValidationResult validate_dsl_sequence(std::string_view input,
                                       std::optional<std::string_view> locale);

}  // namespace moskel::validation
