#include "modules/api_keys/key_provider.h"

#include <algorithm>

#include "core/unicode.h"

namespace moskel::api_keys {

namespace {

struct KnownRow {
  std::string_view id;
  std::string_view display_name;
  std::string_view json_name;
};

constexpr KnownRow kKnown[] = {
    {"openai", "OpenAI", "OpenAI"},
    {"anthropic", "Anthropic", "Anthropic"},
    {"google", "Google AI", "Google"},
};

const KnownRow& row(KnownProvider provider) { return kKnown[static_cast<std::size_t>(provider)]; }

}  // namespace

AiProvider parse_key_provider(std::string_view name) {
  std::string lowered = unicode::to_lower(name);
  for (std::size_t i = 0; i < std::size(kKnown); ++i) {
    if (lowered == kKnown[i].id) return static_cast<KnownProvider>(i);
  }
  return CustomProvider{std::move(lowered)};
}

std::string display_name(const AiProvider& provider) {
  if (const auto* known = std::get_if<KnownProvider>(&provider)) return std::string(row(*known).display_name);
  return std::get<CustomProvider>(provider).name;
}

std::string storage_key(const AiProvider& provider) {
  if (const auto* known = std::get_if<KnownProvider>(&provider)) return std::string(row(*known).id);
  std::string name = unicode::to_lower(std::get<CustomProvider>(provider).name);
  std::replace(name.begin(), name.end(), ' ', '_');
  return "custom_" + name;
}

OrderedJson provider_json(const AiProvider& provider) {
  if (const auto* known = std::get_if<KnownProvider>(&provider)) return std::string(row(*known).json_name);
  OrderedJson custom = OrderedJson::object();
  custom["Custom"] = std::get<CustomProvider>(provider).name;
  return custom;
}

}  // namespace moskel::api_keys
