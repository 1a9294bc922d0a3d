// The provider a stored API key belongs to: one of the AI providers (their table is the AI
// module's) or any other name the user chose, with its display name, its JSON form and its member
// name in the key file. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "modules/ai/providers.h"

namespace moskel::api_keys {

using KnownProvider = ai::ProviderKind;

// A name that is none of the providers' ids, kept lower-cased.
struct CustomProvider {
  std::string name;
};

using AiProvider = std::variant<KnownProvider, CustomProvider>;

// Lower-cases the whole name (full Unicode mapping, nothing trimmed); a provider's id gives that
// provider, anything else a custom provider holding the lower-cased text. Never fails.
AiProvider parse_key_provider(std::string_view name);

// "OpenAI", "Anthropic", "Google AI", or the custom name itself.
std::string display_name(const AiProvider& provider);

// "openai", "anthropic", "google", or "custom_" and the lower-cased name with every blank
// (U+0020 only) turned into "_".
std::string storage_key(const AiProvider& provider);

// "OpenAI", "Anthropic", "Google", or {"Custom": name}.
OrderedJson provider_json(const AiProvider& provider);

}  // namespace moskel::api_keys
