// The only part of the program that talks to an AI provider: one prompt, one HTTPS POST, one
// `AiResponse`, never an exception. `send_prompt` blocks while the provider works, so it runs on a
// thread of its own (a peer-wait command's, or one per request when several providers are asked at
// once), never on a task worker; calls share nothing but the count of exchanges under way, and may
// run side by side on any threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

#include "core/wait_places.h"
#include "modules/ai/ai_types.h"
#include "modules/ai/https_post.h"

namespace moskel::ai {

class AiClient {
 public:
  explicit AiClient(ClientOptions options = {}) : options_(std::move(options)) {}

  // A place among the `max_in_flight` exchanges allowed at once, given back when its last copy
  // goes; null when that many are under way. Taken before a request gets a thread, so that a
  // request past the bound is refused without one.
  using Slot = WaitPlaces::Place;
  Slot reserve() const { return places_.take(); }
  // The answer of a request that found no place.
  static AiResponse too_many_waiting(std::string_view provider);

  // Takes a place of its own, or fails at once with `too_many_waiting`.
  AiResponse send_prompt(const AiRequest& request, std::string_view api_key) const;
  // In the place taken for it.
  AiResponse send_prompt(const AiRequest& request, std::string_view api_key, const Slot& place) const;

  const ClientOptions& options() const { return options_; }

  // Ends every exchange under way and every later one at once, each with a failed answer: the
  // program is closing, and its threads must not wait out a provider that takes minutes.
  void give_up_waiting() const { given_up_->store(true); }

 private:
  ClientOptions options_;
  // Exchanges under way, shared by the copies of this client.
  WaitPlaces places_{options_.max_in_flight};
  std::shared_ptr<std::atomic<bool>> given_up_ = std::make_shared<std::atomic<bool>>(false);
};

// Turns the outcome of the exchange into the answer, by the first rule that applies: no response,
// a status outside 200-299, an unreadable body, an empty answer list, success.
AiResponse response_from_outcome(const AiRequest& request, const HttpOutcome& outcome);

}  // namespace moskel::ai
