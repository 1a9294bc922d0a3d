// Cost of the three commands that the page runs on every change of the workspace, on sentences of
// 10, 100 and 1,000 words in each language. Run: build/bench/moskel-bench
#include <array>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "modules/prompt/prompt_generation.h"
#include "modules/validation/grammar_check.h"
#include "modules/validation/pattern_matching.h"
#include "modules/validation/word_classes.h"

namespace {

// Both views point at string literals, so a copy handed to a benchmark stays valid for the whole
// run.
struct Language {
  std::string_view locale;
  // Ten words as the blocks write them, with nouns, particles, verbs and punctuation mixed.
  std::string_view sentence;
};

constexpr Language kJapanese{
    "ja", "_N:ユーザー が _N:ドキュメント を _N:データ と _N:結果 を _V:分析して 。"};
constexpr Language kEnglish{"en",
                            "please _V:analyze the _N:report with _N:data then _V:summarize it ."};
constexpr Language kFrench{
    "fr", "veuillez _V:analyser le _N:rapport avec _N:données puis _V:résumer Ceci ."};

// The sentence's words repeated until the text holds `count` words.
std::string dsl_text(const Language& language, std::size_t count) {
  // Must yield at least one word, since the loop takes the index modulo their number. With ten
  // words, a count of 10 gives the sentence once and 100 gives it ten times over.
  const auto words = moskel::validation::split_words(language.sentence);
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    // Spaces go only between words, so the text neither starts nor ends with one.
    if (k > 0) text += ' ';
    text += words[k % words.size()];
  }
  return text;
}

// The generator takes no locale; the language only decides which text it gets. The text is built
// before the loop and so is not timed.
void generate_prompt(benchmark::State& state, Language language) {
  const std::string text = dsl_text(language, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(moskel::prompt::generate_prompt_from_text(text));
  }
}

// `state.range(0)` is the word count set by `Arg` in the macro below. The locale goes in with the
// text, so each sentence is checked under its own language.
void validate(benchmark::State& state, Language language) {
  const std::string text = dsl_text(language, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(moskel::validation::validate_dsl_sequence(text, language.locale));
  }
}

void analyze_patterns(benchmark::State& state, Language language) {
  const std::string text = dsl_text(language, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(moskel::validation::analyze_dsl_patterns(text, language.locale));
  }
}

// Each use registers three benchmarks, named after function, language and word count, such as
// generate_prompt/ja/1000. The nine lines below make 27.
#define SENTENCE_BENCH(function, name, language) \
  BENCHMARK_CAPTURE(function, name, language)    \
      ->Arg(10)                                  \
      ->Arg(100)                                 \
      ->Arg(1000)                                \
      ->Unit(benchmark::kMicrosecond)

SENTENCE_BENCH(generate_prompt, ja, kJapanese);
SENTENCE_BENCH(generate_prompt, en, kEnglish);
SENTENCE_BENCH(generate_prompt, fr, kFrench);
SENTENCE_BENCH(validate, ja, kJapanese);
SENTENCE_BENCH(validate, en, kEnglish);
SENTENCE_BENCH(validate, fr, kFrench);
SENTENCE_BENCH(analyze_patterns, ja, kJapanese);
SENTENCE_BENCH(analyze_patterns, en, kEnglish);
SENTENCE_BENCH(analyze_patterns, fr, kFrench);

}  // namespace
