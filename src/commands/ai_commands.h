// Bodies of the AI commands that send prompts: provider name and key in, `AiResponse` out, every
// refusal inside the answer. They block while the provider works: run them on a thread of their
// own (peer-wait commands), never on a task worker.
#pragma once

#include <optional>
#include <string>

#include "modules/ai/ai_client.h"

namespace moskel::commands {

// The token limit of a prompt sent from the send panel.
inline constexpr std::uint32_t kSendTokenLimit = 4096;

ai::AiResponse send_to_ai(const ai::AiClient& client, const std::string& provider, const std::string& prompt,
                          const std::optional<std::string>& model);

}  // namespace moskel::commands
