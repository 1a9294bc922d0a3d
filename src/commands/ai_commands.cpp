/*
 * Checks a prompt request step by step, answering at once with an error response if the provider,
 * key or waiting place is lacking, and otherwise hands the sending to a peer wait.
 */
#include "commands/ai_commands.h"

#include "modules/api_keys/key_store.h"

namespace moskel::commands {

PeerWait<ai::AiResponse> send_to_ai(const ai::AiClient& client, const std::string& provider, std::string prompt,
                                    std::optional<std::string> model) {
  auto kind = ai::parse_provider_kind(provider);
  if (!kind) return answer_now(ai::ai_error_response("Unknown provider: " + provider, provider));
  std::string name(ai::display_name(*kind));
  // The same argument as a key provider always lands on the same one of the three.
  auto key = api_keys::read_api_key(api_keys::parse_key_provider(provider));
  if (!key) {
    return answer_now(ai::ai_error_response("No API key set for " + name + ". Please configure it in Settings.", name));
  }
  // Reserved last, so that a request refused above never takes a place.
  ai::AiClient::Slot place = client.reserve();
  if (!place) return answer_now(ai::AiClient::too_many_waiting(name));
  ai::AiRequest request{*kind, std::move(prompt), std::move(model), kSendTokenLimit};
  // `client` is captured by reference and must outlive this work; the request and key are moved
  // in.
  return wait_on_peer<ai::AiResponse>([&client, request = std::move(request), key = std::move(*key), place] {
    return client.send_prompt(request, key, place);
  });
}

}  // namespace moskel::commands
