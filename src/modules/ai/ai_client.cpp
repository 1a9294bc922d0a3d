/*
 * Sends one prompt and reduces whatever happens to a single AiResponse. A request first needs a
 * place among those under way, then is built, posted and judged by response_from_outcome.
 */
#include "modules/ai/ai_client.h"

#include "core/utf8.h"

namespace moskel::ai {

namespace {

// The failure of a request sent while `max_in_flight` others are waiting on their providers.
constexpr std::string_view kTooManyWaitingText = "Request failed: too many requests are waiting for an answer";

}  // namespace

// The order of the checks decides the message. A 503 whose body broke off is reported as an API
// error with an empty body text, while a 200 that broke off is reported as a parse failure.
AiResponse response_from_outcome(const AiRequest& request, const HttpOutcome& outcome) {
  std::string provider(display_name(request.provider));
  if (!outcome.responded) return ai_error_response("Request failed: " + outcome.failure, provider);
  if (outcome.status < 200 || outcome.status > 299) {
    std::string body = outcome.body_complete ? replace_invalid_utf8(outcome.body) : std::string();
    return ai_error_response("API error (" + status_with_phrase(outcome.status) + "): " + body, provider);
  }
  if (!outcome.body_complete) return ai_error_response("Failed to parse response: " + outcome.failure, provider);
  auto answer = read_answer_text(request.provider, outcome.body);
  if (!answer) return ai_error_response("Failed to parse response: " + answer.error(), provider);
  // There are two layers here: the outer result says whether the body could be read, the inner
  // optional whether it held an answer.
  if (!answer->has_value()) return ai_error_response("No response from " + provider, provider);
  return ai_success_response(std::move(**answer), resolved_model(request), provider);
}

AiResponse AiClient::too_many_waiting(std::string_view provider) {
  return ai_error_response(std::string(kTooManyWaitingText), std::string(provider));
}

AiResponse AiClient::send_prompt(const AiRequest& request, std::string_view api_key) const {
  // The place is held in this local until the answer is ready, so it counts for the whole
  // exchange.
  Slot place = reserve();
  if (!place) return too_many_waiting(display_name(request.provider));
  return send_prompt(request, api_key, place);
}

// The place is unnamed because nothing reads it; taking it as a parameter makes the caller hold
// one throughout the call.
AiResponse AiClient::send_prompt(const AiRequest& request, std::string_view api_key, const Slot&) const {
  std::string provider(display_name(request.provider));
  try {
    auto http = build_request(request, api_key);
    if (!http) return ai_error_response("Request failed: " + http.error(), provider);
    return response_from_outcome(request, https_post(*http, options_, given_up_.get()));
  } catch (const std::exception&) {
    // Out of memory or a fault inside the client: still one answer, and no exception to the caller.
    return ai_error_response("Request failed: error sending request", provider);
  }
}

}  // namespace moskel::ai
