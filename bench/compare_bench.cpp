// One comparison of three providers that each take 200 ms to answer: the requests run at once, so
// the whole comparison should take little more than the slowest of them (goal: under 250 ms).
// The providers are stand-ins that wait and answer; the keys come from a key file in a temporary
// data folder. Prints the total and each request's own time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/compare_commands.h"
#include "modules/api_keys/key_store.h"

namespace {

using namespace moskel;
using namespace std::chrono_literals;

ai::AiResponse answer_after_200ms(const ai::AiRequest& request, const std::string&) {
  std::this_thread::sleep_for(200ms);
  return ai::ai_success_response("answer", ai::resolved_model(request),
                                 std::string(ai::display_name(request.provider)));
}

void ThreeProvidersAt200ms(benchmark::State& state) {
  char pattern[] = "/tmp/moskel-bench-compare-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("XDG_DATA_HOME", pattern, 1);
  api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-bench");
  api_keys::store_api_key(api_keys::KnownProvider::Anthropic, "ak-bench");
  api_keys::store_api_key(api_keys::KnownProvider::Google, "gk-bench");
  const std::vector<commands::AiCompareRequest> requests = {
      {"openai", std::nullopt}, {"anthropic", std::nullopt}, {"google", std::nullopt}};
  double slowest_request = 0;
  for (auto _ : state) {
    auto response = commands::compare_providers("prompt", requests, answer_after_200ms);
    state.SetIterationTime(static_cast<double>(response.total_elapsed_ms) / 1000.0);
    for (std::size_t i = 0; i < response.results.size(); ++i) {
      state.counters["request" + std::to_string(i) + "_ms"] =
          static_cast<double>(response.results[i].elapsed_ms);
      slowest_request = std::max(slowest_request, static_cast<double>(response.results[i].elapsed_ms));
    }
    state.counters["total_ms"] = static_cast<double>(response.total_elapsed_ms);
  }
  state.counters["slowest_request_ms"] = slowest_request;
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(pattern);
}
BENCHMARK(ThreeProvidersAt200ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
