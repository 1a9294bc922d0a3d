/*
 * Builds the AI answers and writes them as JSON, so that success and failure have the same
 * members.
 */
#include "modules/ai/ai_types.h"

namespace moskel::ai {

OrderedJson text_or_null(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

void to_json(OrderedJson& j, const AiResponse& response) {
  j = OrderedJson::object();
  j["success"] = response.success;
  j["content"] = text_or_null(response.content);
  j["error"] = text_or_null(response.error);
  j["model"] = response.model;
  j["provider"] = response.provider;
}

// The values fill AiResponse by position. `content` and `error` have the same type, so the
// compiler would not notice if they were exchanged.
AiResponse ai_success_response(std::string content, std::string model, std::string provider) {
  return AiResponse{true, std::move(content), std::nullopt, std::move(model), std::move(provider)};
}

// The model is left empty even if the request named one.
AiResponse ai_error_response(std::string error, std::string provider) {
  return AiResponse{false, std::nullopt, std::move(error), std::string(), std::move(provider)};
}

std::string resolved_model(const AiRequest& request) {
  return request.model ? *request.model : std::string(default_model(request.provider));
}

}  // namespace moskel::ai
