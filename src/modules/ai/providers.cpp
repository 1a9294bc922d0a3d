/*
 * Holds the provider table and answers every lookup from it. The accessors go through row(), which
 * uses the enum value as an index, while parse_provider_kind and provider_list walk kAllProviders
 * and call those accessors. The table is built on first use and not changed afterwards, so the
 * returned views and references stay valid.
 */
#include "modules/ai/providers.h"

#include <string>

#include "core/unicode.h"

namespace moskel::ai {

namespace {

struct ProviderRow {
  std::string_view id;
  std::string_view display_name;
  std::string_view record_name;
  std::string_view default_model;
  std::vector<std::string_view> models;
};

const std::array<ProviderRow, 3>& rows() {
  // Rows must stand in the order of the ProviderKind values, or every accessor would answer for
  // the wrong provider.
  static const std::array<ProviderRow, 3> table = {{
      {"openai", "OpenAI", "OpenAI", "gpt-4o-mini", {"gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-3.5-turbo"}},
      {"anthropic", "Anthropic", "Anthropic", "claude-sonnet-4-20250514",
       {"claude-sonnet-4-20250514", "claude-opus-4-20250514", "claude-3-5-haiku-20241022"}},
      {"google", "Google AI", "Google", "gemini-2.5-flash", {"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.0-flash"}},
  }};
  return table;
}

// The index is not range-checked, so `kind` has to be one of the three enumerators.
const ProviderRow& row(ProviderKind kind) { return rows()[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view provider_id(ProviderKind kind) { return row(kind).id; }
std::string_view display_name(ProviderKind kind) { return row(kind).display_name; }
std::string_view record_name(ProviderKind kind) { return row(kind).record_name; }
std::string_view default_model(ProviderKind kind) { return row(kind).default_model; }
const std::vector<std::string_view>& offered_models(ProviderKind kind) { return row(kind).models; }

std::optional<ProviderKind> parse_provider_kind(std::string_view name) {
  std::string lowered = unicode::to_lower(name);
  // Only ids are compared: "OpenAI" matches once lower-cased, but the display name "Google AI"
  // becomes "google ai" and gives none.
  for (ProviderKind kind : kAllProviders) {
    if (lowered == provider_id(kind)) return kind;
  }
  return std::nullopt;
}

Json provider_list() {
  Json list = Json::array();
  for (ProviderKind kind : kAllProviders) {
    Json models = Json::array();
    for (std::string_view model : offered_models(kind)) models.push_back(std::string(model));
    list.push_back(Json{{"defaultModel", std::string(default_model(kind))},
                        {"id", std::string(provider_id(kind))},
                        {"models", std::move(models)},
                        {"name", std::string(display_name(kind))}});
  }
  return list;
}

}  // namespace moskel::ai
