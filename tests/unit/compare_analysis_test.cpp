// Comparing providers and analysing a text: the request tasks and their order with a stand-in
// sender, and both commands through the real command table against the fake provider, with keys
// in a data folder of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <stdexcept>

#include "commands/analysis_commands.h"
#include "commands/compare_commands.h"
#include "core/json_reader.h"
#include "main/backend.h"
#include "modules/api_keys/key_store.h"
#include "support/fake_provider.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

using commands::AiCompareRequest;
using testing::FakeProvider;
using testing::FakeReply;
namespace fs = std::filesystem;

// Exercises provider comparison and text analysis at two levels: directly, with a stub sender or
// literal replies, and through Backend::dispatch against a FakeProvider. In the second form JSON
// arguments go in, the client talks to the fake over test certificates, and the answer returns as
// one string. The folder and certificates are shared by the suite, while the stored keys, the fake
// and the Backend are made anew for each test. Setup order matters: the certificates must exist
// before a fixture is constructed, and XDG_DATA_HOME must be set before keys are stored.
class CompareAndAnalysis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/moskel-compare-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Made once for the suite, before any fixture object exists, because fake_ takes certificates_
    // in its member initializer.
    certificates_ = testing::make_test_certificates(folder_ / "provider", FakeProvider::provider_hosts());
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }
  // GoogleTest calls this after the fixture is constructed, so backend_ already exists when the
  // data folder is chosen. The tests therefore rely on keys being looked up during a call and not
  // when the Backend is built.
  void SetUp() override {
    data_ = folder_ / ("data-" + std::to_string(getpid()));
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    // OpenAI and Anthropic get keys and Google gets none. The "No API key set for Google AI"
    // expectations below depend on that gap.
    api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-stored");
    api_keys::store_api_key(api_keys::KnownProvider::Anthropic, "ak-stored");
  }
  // Clears the variable as well as the folder, so that later tests in the same process are not
  // pointed at a directory that is gone.
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(data_);
  }
  // Called from the initializer of backend_, while the fixture is still being constructed, so it
  // may read only members declared before that one.
  ai::ClientOptions options() const {
    ai::ClientOptions o;
    o.connect_to = fake_.connect_to();
    // Lets the client verify the fake's certificate, which the system's own authorities would not
    // vouch for.
    o.ca_file = certificates_.ca_file;
    return o;
  }
  // The answer's JSON, or "!" and the rejection text.
  std::string call(const std::string& name, const std::string& args) {
    std::promise<Answer> answered;
    Call c{name, *json::parse_json(args), [&](Answer a) { answered.set_value(a); }};
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and this
    // function returns a string.
    EXPECT_TRUE(backend_.dispatch(std::move(c)));
    Answer a = answered.get_future().get();
    return a.ok ? a.json : "!" + json::parse_json(a.json)->get<std::string>();
  }
  // Elapsed times differ from run to run, so both time fields are set to zero before an exact
  // comparison: "elapsedMs":137 becomes "elapsedMs":0. The quotes in the pattern keep it to whole
  // key names.
  static std::string without_times(std::string json) {
    return std::regex_replace(json, std::regex(R"(("elapsedMs"|"totalElapsedMs"):\d+)"), "$1:0");
  }
  // Sets the body alone and leaves the rest of the reply at its defaults; a caller that wants a
  // failure changes the status and reason afterwards.
  static FakeReply answer_with(std::string body) {
    FakeReply r;
    r.body = std::move(body);
    return r;
  }
  static inline fs::path folder_;
  static inline testing::TestCertificates certificates_;
  // Must stay above backend_: members are initialized in declaration order, and backend_ is built
  // from options(), which asks this object for its connection settings.
  FakeProvider fake_{certificates_};
  fs::path data_;
  testing::RecordingWindow window_;
  testing::ScriptedDialogs dialogs_;
  Backend backend_{make_app_state("id", "name"), window_, dialogs_, options()};
};

// Stands in for a real send without any network. The content names the provider, so a result can
// be traced back to the request that produced it.
ai::AiResponse echo(const ai::AiRequest& request) {
  return ai::ai_success_response("to " + std::string(ai::display_name(request.provider)),
                                 ai::resolved_model(request), std::string(ai::display_name(request.provider)));
}

TEST_F(CompareAndAnalysis, KeepsRequestOrderWhateverOrderTheTasksFinishIn) {
  // The first request waits until the second has answered; the third answers at once. Requests
  // sent one at a time would leave the first waiting for good: it gives up after a bound far
  // beyond any pace of a loaded machine (a steady-clock wait), and the test fails on that.
  constexpr auto kBound = std::chrono::seconds(30);
  std::promise<void> second_answered;
  // Shared because the list below holds two OpenAI requests, and the tasks for both wait on the
  // same signal.
  std::shared_future<void> second = second_answered.get_future().share();
  // Atomic because it is written from a request's task and read by the test.
  std::atomic<bool> gave_up{false};
  auto send = [&](const ai::AiRequest& request, const std::string&) {
    if (request.provider == ai::ProviderKind::OpenAI &&
        second.wait_for(kBound) != std::future_status::ready) {
      gave_up = true;
    }
    if (request.provider == ai::ProviderKind::Anthropic) {
      // The answer is built before the signal is given, so the waiting requests resume once this
      // one has its result. A promise can be set once, so the list may hold no more than one
      // Anthropic request.
      auto answer = echo(request);
      second_answered.set_value();
      return answer;
    }
    return echo(request);
  };
  // Covers a named model, a default model, an unknown provider and a repeated provider, so results
  // cannot be matched up by provider name alone.
  std::vector<AiCompareRequest> requests = {
      {"openai", "gpt-4o"}, {"anthropic", std::nullopt}, {"nobody", "m"}, {"openai", std::nullopt}};
  auto response = commands::compare_providers("p", requests, send);
  EXPECT_FALSE(gave_up) << "the first request was still waiting for the second after " << kBound.count()
                        << " s: the requests did not run at the same time";
  ASSERT_EQ(response.results.size(), 4u);
  EXPECT_EQ(response.prompt, "p");
  // A missing model is filled with the provider's default. An unknown provider keeps the name it
  // was given but loses its model: "nobody" with "m" comes back with an empty model.
  const std::pair<const char*, const char*> expected[] = {
      {"OpenAI", "gpt-4o"}, {"Anthropic", "claude-sonnet-4-20250514"}, {"nobody", ""}, {"OpenAI", "gpt-4o-mini"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(response.results[i].provider, expected[i].first) << i;
    EXPECT_EQ(response.results[i].model, expected[i].second) << i;
    // The total spans the whole comparison, so no single request may report a longer time.
    EXPECT_LE(response.results[i].elapsed_ms, response.total_elapsed_ms) << i;
  }
  EXPECT_EQ(response.results[2].error, "Unknown provider");
  EXPECT_EQ(response.results[1].content, "to Anthropic");

  // A task that ends with a fault gives its own entry, last, and the others still answer.
  auto faulted = commands::compare_providers(
      "boom", {{"google", std::nullopt}, {"anthropic", std::nullopt}, {"openai", std::nullopt}},
      [&](const ai::AiRequest& request, const std::string&) {
        // Thrown out of the sender, so the task yields no response. Its entry then has no provider
        // to name and reports "Unknown" with an elapsed time of zero.
        if (request.provider == ai::ProviderKind::OpenAI) throw std::runtime_error("worker lost");
        return echo(request);
      });
  ASSERT_EQ(faulted.results.size(), 3u);
  // The stub would have answered this request with success, so the error shows that a missing key
  // is caught before the sender is called.
  EXPECT_EQ(faulted.results[0].error, "No API key set for Google AI");
  EXPECT_EQ(faulted.results[1].provider, "Anthropic");
  EXPECT_TRUE(faulted.results[1].success);
  EXPECT_EQ(faulted.results[2].provider, "Unknown");
  EXPECT_EQ(faulted.results[2].error, "Task failed: worker lost");
  EXPECT_EQ(faulted.results[2].elapsed_ms, 0u);
}

// Compares whole JSON texts, which pins key order and explicit nulls as well as values. Provider
// names match without regard to case but are not trimmed: "OPENAI" resolves, while "openai " with
// its trailing space is unknown. An extra key in a request is ignored, but a wrongly shaped
// request rejects the whole command.
TEST_F(CompareAndAnalysis, ComparesThroughTheCommandTableWithExactJson) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"prompt":"hi","requests":[]})", R"({"results":[],"prompt":"hi","totalElapsedMs":0})"},
      {R"({"prompt":"hi","requests":[{"provider":"OPENAI","model":null,"extra":1},{"provider":"openai "},)"
       R"({"provider":"google","model":"g"},{"provider":"anthropic","model":"c"}]})",
       R"({"results":[)"
       R"({"provider":"OpenAI","model":"gpt-4o-mini","success":true,"content":"Fake answer to: hi","error":null,"elapsedMs":0},)"
       R"({"provider":"openai ","model":"","success":false,"content":null,"error":"Unknown provider","elapsedMs":0},)"
       R"({"provider":"Google AI","model":"","success":false,"content":null,"error":"No API key set for Google AI","elapsedMs":0},)"
       R"({"provider":"Anthropic","model":"c","success":true,"content":"Fake answer to: hi","error":null,"elapsedMs":0}],)"
       R"("prompt":"hi","totalElapsedMs":0})"},
      {R"({"prompt":"hi","requests":[{"model":"m"}]})",
       "!invalid args `requests` for command `send_to_multiple_ai`: missing field `provider`"},
      {R"({"prompt":"hi","requests":["openai"]})",
       "!invalid args `requests` for command `send_to_multiple_ai`: invalid type: string \"openai\", expected struct AiCompareRequest"},
      {R"({"prompt":"hi","requests":{"provider":"openai"}})",
       "!invalid args `requests` for command `send_to_multiple_ai`: invalid type: map, expected a sequence"},
      {R"({"prompt":"hi"})",
       "!invalid args `requests` for command `send_to_multiple_ai`: command send_to_multiple_ai missing required key requests"},
  };
  for (const auto& [args, answer] : cases) EXPECT_EQ(without_times(call("send_to_multiple_ai", args)), answer) << args;
  // Of all the cases, just the OPENAI and anthropic entries of the second one reach the network.
  // The others fail on the name, the key or the arguments before anything is sent.
  EXPECT_EQ(fake_.requests().size(), 2u);

  // A refused request keeps the model it asked for.
  FakeReply refusal = answer_with("down");
  refusal.status = 503;
  refusal.reason = "Service Unavailable";
  // Queued before the call, so this reply takes the place of the fake's usual "Fake answer to:"
  // text.
  fake_.queue(refusal);
  EXPECT_EQ(without_times(call("send_to_multiple_ai", R"({"prompt":"x","requests":[{"provider":"openai"}]})")),
            R"({"results":[{"provider":"OpenAI","model":"gpt-4o-mini","success":false,"content":null,)"
            R"("error":"API error (503 Service Unavailable): down","elapsedMs":0}],"prompt":"x","totalElapsedMs":0})");
}

// The text goes between the quotes without escaping: its own quotes, line break and leading space
// must appear in the prompt exactly as given.
TEST(AnalysisPrompt, IsOneOfTheTwoInstructionsWithTheTextUnchanged) {
  EXPECT_EQ(commands::build_analysis_prompt(" a \"b\"\nc", "en"),
            "Analyze this text and return JSON only.\nAssign types:\n- noun: nouns, proper nouns\n"
            "- article: articles (a, an, the)\n- verb: verbs\n- other: other\n\n"
            "Format (JSON only, no explanation):\n[{\"text\": \"word\", \"type\": \"noun\"}, ...]\n\n"
            "Text: \" a \"b\"\nc\"");
  EXPECT_EQ(commands::build_analysis_prompt("猫", "ja"),
            "\xE4\xBB\xA5\xE4\xB8\x8B\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE3\x82\x92"
            "\xE5\xBD\xA2\xE6\x85\x8B\xE7\xB4\xA0\xE8\xA7\xA3\xE6\x9E\x90\xE3\x81\x97\xE3\x80\x81JSON"
            "\xE3\x81\xAE\xE3\x81\xBF\xE3\x81\xA7\xE8\xBF\x94\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0"
            "\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82\n"
            "各トークンには以下のtypeを付与:\n- noun: 名詞\xE3\x80\x81固有名詞\n"
            "- particle: 助詞 (が、を、に、で、と、へ、の、も、は、か、から、まで、より)\n"
            "- verb: 動詞、動詞句\n- other: その他\n\n出力形式 (JSONのみ、説明不要):\n"
            "[{\"text\": \"単語\", \"type\": \"noun\"}, ...]\n\nテキスト: \"猫\"");
  // The locale is matched exactly, so a different case, a region suffix or a leading space falls
  // back to English. The opening words are enough here, since the full text is compared above.
  for (const char* locale : {"JA", "ja-JP", "ja_JP", "fr", "", " ja"}) {
    EXPECT_TRUE(commands::build_analysis_prompt("x", locale).starts_with("Analyze this text")) << locale;
  }
}

TEST(AnalysisReply, IsCutByTheFirstRuleThatApplies) {
  using Tokens = std::vector<commands::MorphemeToken>;
  const Tokens cat = {{"cat", "noun"}};
  struct Case {
    const char* reply;
    // Holds the tokens when the reply should parse, or else the beginning of the expected error
    // text.
    std::variant<Tokens, std::string> want;
  };
  // A json fence is cut away, but a bare fence is not: in the second reply the cut starts at the
  // bracket of "[1]", so the real list is not what gets parsed. A reply whose first visible
  // character is a bracket is taken whole, which makes the trailing "done." an error, whereas the
  // same kind of list inside a sentence is cut out and accepted. A closing bracket counts only
  // after the opening one. Unknown type names pass through, but a missing or non-string type
  // fails.
  const Case cases[] = {
      {R"(```json
[{"text":"cat","type":"noun"}]
```)", cat},
      {"See [1]:\n```\n[{\"text\":\"cat\",\"type\":\"noun\"}]\n```", std::string("Failed to parse JSON: ")},
      {"  \n[{\"text\":\"cat\",\"type\":\"noun\"}] done.", std::string("Failed to parse JSON: ")},
      {"\u3000[{\"text\":\"cat\",\"type\":\"noun\"}]\n", cat},
      {R"(Here: [{"text":"cat","type":"noun","score":1}] as asked)", cat},
      {"[]", Tokens{}},
      {"no list here", std::string("No JSON array found")},
      {"only [ open", std::string("No closing bracket found")},
      {"a ] then [ b", std::string("No closing bracket found")},
      {R"([{"text":"cat","token_type":"noun"}])", std::string("Failed to parse JSON: ")},
      {R"([{"text":"red","type":"adjective"}])", Tokens{{"red", "adjective"}}},
      {R"([{"text":"cat","type":5}])", std::string("Failed to parse JSON: ")},
  };
  for (const auto& c : cases) {
    auto got = commands::parse_morpheme_tokens(c.reply);
    if (auto* want = std::get_if<Tokens>(&c.want)) {
      // Stops before std::get is used on the wrong alternative, which would throw. The message
      // reads the error text, and it is evaluated only on failure, when that alternative is the
      // one held.
      ASSERT_TRUE(std::holds_alternative<Tokens>(got)) << c.reply << " -> " << std::get<std::string>(got);
      EXPECT_EQ(std::get<Tokens>(got), *want) << c.reply;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.reply;
      // Compared by prefix, because the parser's own detail may follow the fixed words.
      EXPECT_TRUE(std::get<std::string>(got).starts_with(std::get<std::string>(c.want)))
          << c.reply << " -> " << std::get<std::string>(got);
    }
  }
}

TEST_F(CompareAndAnalysis, AnalysesThroughTheCommandTable) {
  // The list is a JSON text inside a JSON string, hence the escaped quotes. It has to be parsed a
  // second time after the provider's reply is unpacked.
  std::string reply = R"({"choices":[{"message":{"content":"[{\"text\":\"cat\",\"type\":\"noun\"}]"}}]})";
  // Replies are used in the order they are queued, so they must follow the order of the cases that
  // reach a provider: openai first, then anthropic.
  fake_.queue(answer_with(reply));
  fake_.queue(answer_with(R"({"content":[{"type":"text","text":"Sorry, no words."}]})"));
  // The first case is wrong in two ways and answers "Text is empty", which fixes the order of the
  // checks: text, then provider, then key. An unknown provider is echoed as given, while a known
  // one is reported by its display name. A failed analysis is still a successful command answer;
  // only bad arguments are rejected.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"provider":"nobody","text":" \n ","locale":"en"})",
       R"({"success":false,"tokens":null,"error":"Text is empty","provider":"nobody"})"},
      {R"({"provider":"nobody","text":"a","locale":"en"})",
       R"({"success":false,"tokens":null,"error":"Unknown provider: nobody","provider":"nobody"})"},
      {R"({"provider":"google","text":"a","locale":"en"})",
       R"({"success":false,"tokens":null,"error":"No API key set for Google AI. Please configure it in Settings.","provider":"Google AI"})"},
      {R"({"provider":"openai","text":" the cat","locale":"en"})",
       R"({"success":true,"tokens":[{"text":"cat","type":"noun"}],"error":null,"provider":"OpenAI"})"},
      {R"({"provider":"anthropic","text":"a","locale":"ja"})",
       R"({"success":false,"tokens":null,"error":"No JSON array found","provider":"Anthropic"})"},
      {R"({"provider":"openai","text":"a"})",
       "!invalid args `locale` for command `analyze_text_with_ai`: command analyze_text_with_ai missing required key locale"},
  };
  for (const auto& [args, answer] : cases) EXPECT_EQ(call("analyze_text_with_ai", args), answer) << args;
  auto requests = fake_.requests();
  // Two of the six cases get as far as sending. The count is asserted because the requests are
  // indexed below.
  ASSERT_EQ(requests.size(), 2u);
  auto body = json::parse_json(requests[0].body);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ((*body)["model"], "gpt-4o-mini");
  EXPECT_EQ((*body)["max_tokens"], 2048);
  // The leading space of " the cat" is still in the prompt, so blanks are disregarded in the
  // emptiness check but not removed from what is sent.
  EXPECT_EQ((*body)["messages"][0]["content"], commands::build_analysis_prompt(" the cat", "en"));
  auto second = json::parse_json(requests[1].body);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)["messages"][0]["content"], commands::build_analysis_prompt("a", "ja"));
}

}  // namespace
}  // namespace moskel
