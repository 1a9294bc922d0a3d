#include "commands/ai_commands.h"

#include "modules/api_keys/key_store.h"

namespace moskel::commands {

ai::AiResponse send_to_ai(const ai::AiClient& client, const std::string& provider, const std::string& prompt,
                          const std::optional<std::string>& model) {
  auto kind = ai::parse_provider_kind(provider);
  if (!kind) return ai::ai_error_response("Unknown provider: " + provider, provider);
  std::string name(ai::display_name(*kind));
  // The same argument as a key provider always lands on the same one of the three.
  auto key = api_keys::read_api_key(api_keys::parse_key_provider(provider));
  if (!key) return ai::ai_error_response("No API key set for " + name + ". Please configure it in Settings.", name);
  return client.send_prompt(ai::AiRequest{*kind, prompt, model, kSendTokenLimit}, *key);
}

}  // namespace moskel::commands
