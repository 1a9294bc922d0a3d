// Bodies of the AI commands that send prompts: provider name and key in, `AiResponse` out, every
// refusal inside the answer. Each decides at once (a refusal, or a place among the requests that
// may wait) and leaves the wait on the provider to a thread of its own (peer-wait commands).
#pragma once

#include <optional>
#include <string>

#include "core/bridge.h"
#include "modules/ai/ai_client.h"

namespace moskel::commands {

// The token limit of a prompt sent from the send panel.
inline constexpr std::uint32_t kSendTokenLimit = 4096;

PeerWait<ai::AiResponse> send_to_ai(const ai::AiClient& client, const std::string& provider, std::string prompt,
                                    std::optional<std::string> model);

}  // namespace moskel::commands
