// Cost of the QR commands on the largest record that still fits a symbol (version 40): making the
// image as a data URL, reading a saved image back, and both in a row. The goal for the round trip
// is under 50 ms. Run: build/bench/moskel-bench-qr (medians of nine repetitions).
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "commands/qr_commands.h"
#include "modules/qr_share/qr_share.h"

namespace {

using namespace moskel;

// A workspace-like text of letters from a fixed seed: it compresses about as badly as real block
// ids do, so the symbol fills up.
std::string workspace_text(std::size_t letters) {
  std::mt19937 random(11);
  std::string text =
      R"({"blocks":{"languageVersion":0,"blocks":[{"type":"moskel_noun","fields":{"TEXT":")";
  for (std::size_t i = 0; i < letters; ++i)
    text += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[random() % 62];
  return text + R"("}}]}})";
}

bool fits(std::size_t letters) {
  qr::QrPromptData record;
  record.name = "Benchmark";
  record.ws = workspace_text(letters);
  record.locale = "en";
  return static_cast<bool>(qr::make_qr_image(record, qr::TooLargeWording::Generate).image);
}

const std::string& largest_workspace() {
  static const std::string text = [] {
    std::size_t good = 100, bad = 5000;
    while (bad - good > 1) {
      std::size_t mid = (good + bad) / 2;
      (fits(mid) ? good : bad) = mid;
    }
    return workspace_text(good);
  }();
  return text;
}

// A saved image of the largest record, removed when the program ends.
struct SavedImage {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("moskel-bench-qr-" + std::to_string(getpid()) + ".png"))
                         .string();
  SavedImage() {
    if (!commands::save_qr_code("Benchmark", largest_workspace(), "en", path).success) std::abort();
  }
  ~SavedImage() { std::filesystem::remove(path); }
};

const std::string& saved_image() {
  static const SavedImage image;
  return image.path;
}

void generate(benchmark::State& state) {
  const std::string& ws = largest_workspace();
  for (auto _ : state) {
    auto result = commands::generate_qr_code("Benchmark", ws, "en");
    if (!result.success) state.SkipWithError(result.error->c_str());
    benchmark::DoNotOptimize(result);
  }
  state.counters["payload_bytes"] =
      static_cast<double>(commands::generate_qr_code("Benchmark", ws, "en").data_size);
}

void decode(benchmark::State& state) {
  const std::string& path = saved_image();
  for (auto _ : state) {
    auto result = commands::decode_qr_code(path, {});
    if (!result.success) state.SkipWithError(result.error->c_str());
    benchmark::DoNotOptimize(result);
  }
}

void round_trip(benchmark::State& state) {
  const std::string& ws = largest_workspace();
  const std::string& path = saved_image();
  for (auto _ : state) {
    auto saved = commands::save_qr_code("Benchmark", ws, "en", path);
    auto read = commands::decode_qr_code(path, {});
    if (!saved.success || !read.success) state.SkipWithError("round trip failed");
    benchmark::DoNotOptimize(read);
  }
}

BENCHMARK(generate)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(decode)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(round_trip)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
