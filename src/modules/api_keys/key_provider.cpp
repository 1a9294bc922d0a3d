/*
 * Maps a provider name to a known provider or a custom one, and gives each its display, storage
 * and JSON forms. Known providers take theirs from the AI module's table; "My Corp" is held as "my
 * corp" and stored under "custom_my_corp".
 */
#include "modules/api_keys/key_provider.h"

#include <algorithm>

#include "core/unicode.h"

namespace moskel::api_keys {

AiProvider parse_key_provider(std::string_view name) {
  if (auto known = ai::parse_provider_kind(name)) return *known;
  return CustomProvider{unicode::to_lower(name)};
}

std::string display_name(const AiProvider& provider) {
  if (const auto* known = std::get_if<KnownProvider>(&provider)) return std::string(ai::display_name(*known));
  return std::get<CustomProvider>(provider).name;
}

std::string storage_key(const AiProvider& provider) {
  if (const auto* known = std::get_if<KnownProvider>(&provider)) return std::string(ai::provider_id(*known));
  // Lower-cased again because a CustomProvider can be built without parse_key_provider.
  std::string name = unicode::to_lower(std::get<CustomProvider>(provider).name);
  std::replace(name.begin(), name.end(), ' ', '_');
  return "custom_" + name;
}

OrderedJson provider_json(const AiProvider& provider) {
  if (const auto* known = std::get_if<KnownProvider>(&provider)) return std::string(ai::record_name(*known));
  OrderedJson custom = OrderedJson::object();
  custom["Custom"] = std::get<CustomProvider>(provider).name;
  return custom;
}

}  // namespace moskel::api_keys
