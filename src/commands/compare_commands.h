// Sending one prompt to several provider and model pairs at once: every request runs on a thread
// of its own, the results come back in request order with each request's time. `compare_providers`
// blocks until the slowest request has ended: the command calls it on a thread of its own (a
// peer-wait command), never on a task worker or the event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bridge.h"
#include "core/json.h"
#include "core/json_reader.h"
#include "modules/ai/ai_client.h"

namespace moskel::commands {

struct AiCompareRequest {
  std::string provider;
  std::optional<std::string> model;  // none: the provider's default
};
void read_record(json::Source& source, AiCompareRequest& request);

struct AiCompareResult {
  std::string provider;
  std::string model;
  bool success = false;
  std::optional<std::string> content;
  std::optional<std::string> error;
  std::uint64_t elapsed_ms = 0;
};
void to_json(OrderedJson& j, const AiCompareResult& result);

struct AiCompareResponse {
  std::vector<AiCompareResult> results;
  std::string prompt;
  std::uint64_t total_elapsed_ms = 0;
};
void to_json(OrderedJson& j, const AiCompareResponse& response);

// How one prompt goes out; the client's `send_prompt` in the program, a stand-in in tests.
using PromptSender = std::function<ai::AiResponse(const ai::AiRequest&, const std::string& key)>;

inline constexpr std::uint32_t kCompareTokenLimit = 4096;

// One request: its index and its result. Reads the key file itself.
std::pair<std::uint64_t, AiCompareResult> run_compare_request(const std::string& provider,
                                                              const std::optional<std::string>& model,
                                                              std::string prompt, std::uint64_t index,
                                                              const PromptSender& send);

// Starts every request before waiting for any; results sorted by request index, those of requests
// that ended with a fault last.
AiCompareResponse compare_providers(const std::string& prompt, const std::vector<AiCompareRequest>& requests,
                                    const PromptSender& send);

// As above, each request in its place among those that may wait (`places[i]`); one without a
// place is refused at once, on the calling thread.
AiCompareResponse compare_providers(const std::string& prompt, const std::vector<AiCompareRequest>& requests,
                                    const PromptSender& send, const std::vector<ai::AiClient::Slot>& places);

PeerWait<AiCompareResponse> send_to_multiple_ai(const ai::AiClient& client, std::string prompt,
                                                std::vector<AiCompareRequest> requests);

}  // namespace moskel::commands
