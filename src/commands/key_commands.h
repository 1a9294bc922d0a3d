// Bodies of the five API-key commands: thin adapters from the page's provider names to the key
// store. Synchronous commands; they run on the event-loop thread but may be called from any.
#pragma once

#include <string>

#include "core/json.h"
#include "modules/api_keys/key_store.h"

namespace moskel::commands {

// One masked entry per AI provider, in the order OpenAI, Anthropic, Google.
OrderedJson list_api_keys();
api_keys::ApiKeyResult save_api_key(const std::string& provider, const std::string& api_key);
api_keys::ApiKeyResult delete_api_key(const std::string& provider);
bool has_api_key(const std::string& provider);
// The key as a JSON text, or null.
OrderedJson get_api_key(const std::string& provider);

}  // namespace moskel::commands
