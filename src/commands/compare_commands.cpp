/*
 * Puts one prompt to several providers side by side and gathers their answers into one response.
 * The command reserves the waiting places, then `compare_providers` gives each placed request a
 * thread that looks up the key and sends. Finished results collect under one mutex, tagged with
 * their request index, and are sorted once all threads have been joined. Refusals and faults
 * become entries like any other, so one bad request does not cost the others their answers.
 */
#include "commands/compare_commands.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "modules/api_keys/key_store.h"

namespace moskel::commands {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, the rest dropped.
std::uint64_t milliseconds_since(Clock::time_point start) {
  // The steady clock never runs backwards, so the difference cannot be negative and wrap in the
  // unsigned result.
  auto elapsed = Clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

AiCompareResult failed_result(std::string provider, std::string error, std::uint64_t elapsed_ms) {
  AiCompareResult r;
  r.provider = std::move(provider);
  r.error = std::move(error);
  r.elapsed_ms = elapsed_ms;
  return r;
}

// Must be called from inside a catch block: the bare `throw` raises the exception being handled
// again to learn its type, and with none in flight it would end the program.
std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown fault";
  }
}

}  // namespace

void read_record(json::Source& source, AiCompareRequest& request) {
  static constexpr json::FieldSpec fields[] = {{"provider"}, {"model", true, true}};
  json::read_struct(source, "AiCompareRequest", fields, [&](std::size_t i) {
    // The index follows the order of `fields`, so the table and these branches have to change
    // together.
    if (i == 0) {
      request.provider = source.read_string("a string");
    } else {
      request.model = source.read_optional_string("a string");
    }
  });
}

// A result refused before its model was resolved carries an empty `model` string, whereas absent
// content or error is written as null.
void to_json(OrderedJson& j, const AiCompareResult& result) {
  j = OrderedJson::object();
  j["provider"] = result.provider;
  j["model"] = result.model;
  j["success"] = result.success;
  j["content"] = ai::text_or_null(result.content);
  j["error"] = ai::text_or_null(result.error);
  j["elapsedMs"] = result.elapsed_ms;
}

void to_json(OrderedJson& j, const AiCompareResponse& response) {
  j = OrderedJson::object();
  j["results"] = response.results;
  j["prompt"] = response.prompt;
  j["totalElapsedMs"] = response.total_elapsed_ms;
}

// The index is handed back untouched, for the caller to restore the order by. An unknown provider
// is echoed as it was given; from then on results carry the display name.
std::pair<std::uint64_t, AiCompareResult> run_compare_request(const std::string& provider,
                                                              const std::optional<std::string>& model,
                                                              std::string prompt, std::uint64_t index,
                                                              const PromptSender& send) {
  auto start = Clock::now();
  auto kind = ai::parse_provider_kind(provider);
  if (!kind) return {index, failed_result(provider, "Unknown provider", milliseconds_since(start))};
  std::string name(ai::display_name(*kind));
  auto key = api_keys::read_api_key(api_keys::parse_key_provider(provider));
  if (!key) return {index, failed_result(name, "No API key set for " + name, milliseconds_since(start))};

  ai::AiRequest request{*kind, std::move(prompt), model, kCompareTokenLimit};
  std::string resolved = ai::resolved_model(request);
  // An exception from `send` is not caught here; `compare_providers` turns it into a "Task failed"
  // entry.
  ai::AiResponse answer = send(request, *key);
  AiCompareResult r;
  r.elapsed_ms = milliseconds_since(start);
  r.provider = std::move(name);
  // The model asked, also when the request failed and the client names none.
  r.model = std::move(resolved);
  r.success = answer.success;
  r.content = std::move(answer.content);
  r.error = std::move(answer.error);
  return {index, std::move(r)};
}

AiCompareResponse compare_providers(const std::string& prompt, const std::vector<AiCompareRequest>& requests,
                                    const PromptSender& send) {
  // A place of its own for every request: nothing bounds these (tests, benchmarks).
  return compare_providers(prompt, requests, send,
                           std::vector<ai::AiClient::Slot>(requests.size(), std::make_shared<int>(0)));
}

AiCompareResponse compare_providers(const std::string& prompt, const std::vector<AiCompareRequest>& requests,
                                    const PromptSender& send, const std::vector<ai::AiClient::Slot>& places) {
  auto start = Clock::now();
  // The largest index sorts after every real one. If request 1 of three faults and they finish as
  // 2, 1, 0, the sorted results are 0, 2 and the fault, so a position in the results need not
  // equal the request's index.
  static constexpr auto kFailedIndex = std::numeric_limits<std::uint64_t>::max();
  std::mutex finished_mutex;
  // In the order the requests finish, so that faulted ones keep that order after the sort.
  std::vector<std::pair<std::uint64_t, AiCompareResult>> finished;
  finished.reserve(requests.size());
  // Called from the request threads and from the calling thread while others still run, hence the
  // lock.
  auto finish = [&](std::pair<std::uint64_t, AiCompareResult> entry) {
    std::lock_guard lock(finished_mutex);
    finished.push_back(std::move(entry));
  };
  auto task_failed = [](const std::string& why) {
    return std::pair{kFailedIndex, failed_result("Unknown", "Task failed: " + why, 0)};
  };
  {
    // The inner block matters: leaving it destroys the `jthread`s, which waits for each of them.
    // The threads refer to this function's locals, and `finished` is read without the lock
    // afterwards, so the sort must stay outside.
    std::vector<std::jthread> tasks;
    tasks.reserve(requests.size());
    for (std::uint64_t i = 0; i < requests.size(); ++i) {
      const AiCompareRequest& request = requests[i];
      // The usual checks still run first, so an unknown provider or a missing key keeps its own
      // message; only a request that would really be sent gets the refusal.
      if (i >= places.size() || !places[i]) {
        // No place among the requests that may wait: answered here, without a thread.
        finish(run_compare_request(request.provider, request.model, prompt, i,
                                   [](const ai::AiRequest& refused, const std::string&) {
                                     return ai::AiClient::too_many_waiting(ai::display_name(refused.provider));
                                   }));
        continue;
      }
      try {
        // `i` is copied because the loop goes on changing it while the thread runs; the rest
        // outlives the join and can be referred to.
        tasks.emplace_back([&, i] {
          try {
            finish(run_compare_request(request.provider, request.model, prompt, i, send));
          } catch (...) {
            // An exception leaving a thread's function would end the whole program, so it has to
            // become a result here.
            finish(task_failed(describe_current_exception()));
          }
        });
      } catch (...) {
        // No thread for this request: it still gets its entry, and the others go on.
        finish(task_failed(describe_current_exception()));
      }
    }
  }  // joins every task
  std::stable_sort(finished.begin(), finished.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  AiCompareResponse response;
  response.results.reserve(finished.size());
  for (auto& entry : finished) response.results.push_back(std::move(entry.second));
  response.prompt = prompt;
  // Measures the whole run, not the sum: two requests of 800 and 1200 ms side by side give about
  // 1200.
  response.total_elapsed_ms = milliseconds_since(start);
  return response;
}

PeerWait<AiCompareResponse> send_to_multiple_ai(const ai::AiClient& client, std::string prompt,
                                                std::vector<AiCompareRequest> requests) {
  // Places are taken here, before any thread: a request of a known provider that finds none is
  // refused with the others' answers, and with none at all the whole answer comes at once.
  std::vector<ai::AiClient::Slot> places;
  bool any = false;
  for (const AiCompareRequest& request : requests) {
    // An unknown provider gets an empty place without asking the client, so it uses up none that
    // others could have.
    places.push_back(ai::parse_provider_kind(request.provider) ? client.reserve() : nullptr);
    any = any || places.back() != nullptr;
  }
  // The places stay in `places` until the whole comparison ends, so none is passed on with a
  // single send. `client` is only referred to and has to outlive the wait.
  auto send = [&client](const ai::AiRequest& request, const std::string& key) {
    return client.send_prompt(request, key, nullptr);
  };
  // An empty request list also ends here, with no results.
  if (!any) return answer_now(compare_providers(prompt, requests, send, places));
  return wait_on_peer<AiCompareResponse>(
      [send, prompt = std::move(prompt), requests = std::move(requests), places = std::move(places)] {
        return compare_providers(prompt, requests, send, places);
      });
}

}  // namespace moskel::commands
