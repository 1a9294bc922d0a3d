// What the AI client is asked and what it answers: `AiRequest`, `AiResponse` and its two builders.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "modules/ai/providers.h"

namespace moskel::ai {

struct AiRequest {
  ProviderKind provider = ProviderKind::OpenAI;
  std::string prompt;                       // sent exactly as given
  std::optional<std::string> model;         // none: the provider's default model
  std::optional<std::uint32_t> max_tokens;  // passed on to OpenAI and Anthropic only
};

struct AiResponse {
  bool success = false;
  std::optional<std::string> content;
  std::optional<std::string> error;
  std::string model;  // empty on failure
  std::string provider;
};

// The text, or null when there is none: how every AI answer writes an absent text.
OrderedJson text_or_null(const std::optional<std::string>& text);

// Written with every member, `content` and `error` as null when absent.
void to_json(OrderedJson& j, const AiResponse& response);

AiResponse ai_success_response(std::string content, std::string model, std::string provider);
AiResponse ai_error_response(std::string error, std::string provider);

// The request's model, or the provider's default when it names none (an empty model stays empty).
std::string resolved_model(const AiRequest& request);

}  // namespace moskel::ai
