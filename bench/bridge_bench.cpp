// Dispatch of a synchronous command through the real table (arguments read, answer written), and
// the strict reader against nlohmann's parser on the same 1 MB document.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json_reader.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace {

void BM_DispatchGreet(benchmark::State& state) {
  moskel::testing::RecordingWindow window;
  moskel::testing::ScriptedDialogs dialogs;
  moskel::Backend backend(moskel::make_app_state(moskel::new_uuid_v4(), "bench"), window, dialogs);
  std::string args_text = R"({"name":"Ada Lovelace"})";
  std::size_t bytes = 0;
  for (auto _ : state) {
    moskel::Call call{"greet", *moskel::json::parse_json(args_text),
                      [&](moskel::Answer a) { bytes += a.json.size(); }};
    backend.dispatch(std::move(call));
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_DispatchGreet);

// About 1 MB shaped like a saved workspace: nested blocks with fields and texts.
std::string workspace_document() {
  std::string doc = R"({"blocks":{"languageVersion":0,"blocks":[)";
  int i = 0;
  while (doc.size() < 1'000'000) {
    if (i) doc += ",";
    doc += R"({"type":"moskel_noun","id":"b)" + std::to_string(i) +
           R"(","x":12.5,"y":-40,"fields":{"TEXT":"文書 )" + std::to_string(i) +
           R"("},"next":{"block":{"type":"moskel_particle_wo","id":"c)" + std::to_string(i) +
           R"(","deletable":true}}})";
    ++i;
  }
  doc += "]}}";
  return doc;
}

void BM_StrictReader(benchmark::State& state) {
  std::string doc = workspace_document();
  for (auto _ : state) benchmark::DoNotOptimize(moskel::json::parse_json(doc));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_StrictReader)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  std::string doc = workspace_document();
  for (auto _ : state) benchmark::DoNotOptimize(moskel::Json::parse(doc));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace
