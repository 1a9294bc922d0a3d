/*
 * Drives the command table the way the page does, with a name, a payload and a reply callback, and
 * checks the JSON that comes back. A harness registers small commands, one or more for each kind
 * of argument, and turns each outcome into a string that tables can compare. The tests cover
 * argument reading and its error texts, exact name matching, and when synchronous and asynchronous
 * commands reply. The error texts are compared in full, so rewording one in the bridge shows up
 * here.
 */
#include "core/bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/command_context.h"
#include "core/json_reader.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

// The order must match the names given to args::Variant in the harness, since a name is turned
// into the value at its position: "md" is second and gives 1.
enum class Format { Txt, Md, Json };

struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::vector<std::string> tags;
};

// Fills a Sample from either a JSON object or an array in field order. `note` and `tags` may be
// missing from an object, but in an array just `tags` may be left off: ["a","n"] is read while
// ["a"] is refused. A field that is absent keeps its default in the Sample.
void read_record(json::Source& source, Sample& sample) {
  static constexpr json::FieldSpec fields[] = {{"name"}, {"note", true}, {"tags", true, true}};
  json::read_struct(source, "Sample", fields, [&](std::size_t i) {
    // The index is the position in `fields`, so the cases and that table must be changed together;
    // `default` stands for `tags` at index 2.
    switch (i) {
      case 0: sample.name = source.read_string("a string"); break;
      case 1: sample.note = source.read_optional_string("a string"); break;
      default:
        json::read_sequence(source, [&] { sample.tags.push_back(source.read_string("a string")); });
    }
  });
}

// Holds what a command needs in order to run, plus the table under test. The context is built from
// the state, window, dialogs, runtime and client, so those members must stay declared before it.
struct Harness {
  testing::RecordingWindow window;
  testing::ScriptedDialogs dialogs;
  AppState state = make_app_state("id", "name");
  ai::AiClient ai_client;
  Runtime runtime{2, 2};
  CommandContext context{state, window, dialogs, runtime, ai_client};
  CommandTable table{std::vector<CommandEntry>{
      sync_command("text", [](std::string v) { return v; }, args::Text{"v"}),
      sync_command("optional", [](std::optional<std::string> v) { return v.value_or("<absent>"); },
                   args::OptionalText{"v"}),
      sync_command("port", [](std::uint16_t v) { return v; }, args::Port{"v"}),
      sync_command("format", [](Format f) { return static_cast<int>(f); },
                   args::Variant<Format, 3>{"v", {"txt", "md", "json"}}),
      sync_command("record", [](Sample s) { return s.name + "|" + s.note.value_or("-"); },
                   args::Record<Sample>{"v"}),
      sync_command("list", [](std::vector<Sample> l) { return l.size(); }, args::ListOf<Sample>{"v"}),
      sync_command("any", [](Json v) { return v; }, args::AnyJson{"v"}),
      sync_command("pair", [](std::string a, std::uint16_t b) { return a + std::to_string(b); },
                   args::Text{"a"}, args::Port{"b"}),
      sync_command("none", [] { return true; }),
      sync_command("fails", []() -> Result<Unit> { return make_error("it broke"); }),
      sync_command("throws", []() -> int { throw std::logic_error("bad\nstate"); }),
      async_command("slow", [](std::string v) { return v; }, args::Text{"v"}),
  }};

  // Dispatches and waits for the answer; "!" marks a rejection, "?" a name that matched nothing.
  std::string call(std::string name, Payload payload) {
    // The callback refers to this local promise, so the function must not return until the reply
    // has come. Waiting on the future ensures that, and it serves asynchronous commands as well as
    // synchronous ones.
    std::promise<Answer> answered;
    Call c{std::move(name), std::move(payload), [&](Answer a) { answered.set_value(std::move(a)); }};
    // A name without a match gets no reply, so waiting for one would block forever.
    if (!table.dispatch(std::move(c), context, runtime)) return "?";
    Answer a = answered.get_future().get();
    // A rejection is itself a JSON string. Parsing it removes the quotes and escapes, which lets
    // the tables hold the plain text.
    return a.ok ? a.json : "!" + json::parse_json(a.json)->get<std::string>();
  }

  // The text must be valid JSON, because the parse result is used without a check.
  std::string call(std::string name, std::string_view args_text) {
    return call(std::move(name), Payload(*json::parse_json(args_text)));
  }
};

struct ArgCase {
  const char* command;
  const char* args;  // nullptr: a bytes payload
  const char* answer;
};


// Arguments are read in the order they are declared and the first failure is reported: for "pair"
// with b = 70000 and no a, the answer is about a. Members that no argument asks for are ignored,
// and "none" accepts any of the payloads tried. A port must be an integer, so even 1.0 is refused.
// An exception thrown by a command becomes a rejection, with its line break turned into a blank to
// keep the message on one line.
TEST(CommandBridge, ReadsEveryArgumentKindWithItsRejectionTexts) {
  const ArgCase cases[] = {
      {"text", R"({"v":"hi"})", R"("hi")"},
      {"text", "{}", "!invalid args `v` for command `text`: command text missing required key v"},
      {"text", R"({"v":null})", "!invalid args `v` for command `text`: invalid type: null, expected a string"},
      {"text", R"({"v":5})", "!invalid args `v` for command `text`: invalid type: integer `5`, expected a string"},
      {"text", R"({"v":[1]})", "!invalid args `v` for command `text`: invalid type: sequence, expected a string"},
      {"text", R"({"v":{}})", "!invalid args `v` for command `text`: invalid type: map, expected a string"},
      {"text", R"({"v":true})", "!invalid args `v` for command `text`: invalid type: boolean `true`, expected a string"},
      {"text", R"({"V":"hi"})", "!invalid args `v` for command `text`: command text missing required key v"},
      {"text", R"(["hi"])", "!invalid args `v` for command `text`: command text missing required key v"},
      {"text", R"("hi")", "!invalid args `v` for command `text`: command text missing required key v"},
      {"text", nullptr, "!invalid args `v` for command `text`: command text expected a value for key v but the IPC call used a bytes payload"},
      {"optional", "{}", R"("<absent>")"},
      {"optional", R"({"v":null})", R"("<absent>")"},
      {"optional", "null", R"("<absent>")"},
      {"optional", R"({"v":5})", "!invalid args `v` for command `optional`: invalid type: integer `5`, expected a string"},
      {"optional", nullptr, "!invalid args `v` for command `optional`: command optional expected a value for key v but the IPC call used a bytes payload"},
      {"port", R"({"v":65535})", "65535"},
      {"port", R"({"v":0})", "0"},
      {"port", R"({"v":65536})", "!invalid args `v` for command `port`: invalid value: integer `65536`, expected u16"},
      {"port", R"({"v":-1})", "!invalid args `v` for command `port`: invalid value: integer `-1`, expected u16"},
      {"port", R"({"v":1.5})", "!invalid args `v` for command `port`: invalid type: floating point `1.5`, expected u16"},
      {"port", R"({"v":1.0})", "!invalid args `v` for command `port`: invalid type: floating point `1.0`, expected u16"},
      {"port", R"({"v":"80"})", "!invalid args `v` for command `port`: invalid type: string \"80\", expected u16"},
      {"port", R"({"v":null})", "!invalid args `v` for command `port`: invalid type: null, expected u16"},
      {"port", "{}", "!invalid args `v` for command `port`: command port missing required key v"},
      {"format", R"({"v":"md"})", "1"},
      {"format", R"({"v":"pdf"})", "!invalid args `v` for command `format`: unknown variant `pdf`, expected one of `txt`, `md`, `json`"},
      {"format", R"({"v":"TXT"})", "!invalid args `v` for command `format`: unknown variant `TXT`, expected one of `txt`, `md`, `json`"},
      {"format", R"({"v":3})", "!invalid args `v` for command `format`: invalid type: integer `3`, expected string or map"},
      {"format", R"({"v":null})", "!invalid args `v` for command `format`: invalid type: null, expected string or map"},
      {"record", R"({"v":{"name":"a","extra":[1,{}]}})", R"("a|-")"},
      {"record", R"({"v":["a","n"]})", R"("a|n")"},
      {"record", R"({"v":["a"]})", "!invalid args `v` for command `record`: invalid length 1, expected struct Sample with 3 elements"},
      {"record", R"({"v":["a",null,[],4]})", "!invalid args `v` for command `record`: invalid length 4, expected fewer elements in array"},
      {"record", R"({"v":{}})", "!invalid args `v` for command `record`: missing field `name`"},
      {"record", R"({"v":{"name":3}})", "!invalid args `v` for command `record`: invalid type: integer `3`, expected a string"},
      {"record", R"({"v":{"name":"a","tags":null}})", "!invalid args `v` for command `record`: invalid type: null, expected a sequence"},
      {"record", R"({"v":null})", "!invalid args `v` for command `record`: invalid type: null, expected struct Sample"},
      {"record", R"({"v":"a"})", "!invalid args `v` for command `record`: invalid type: string \"a\", expected struct Sample"},
      {"record", nullptr, "!invalid args `v` for command `record`: command record expected a value for key v but the IPC call used a bytes payload"},
      {"list", R"({"v":[{"name":"a"},["b",null]]})", "2"},
      {"list", R"({"v":{}})", "!invalid args `v` for command `list`: invalid type: map, expected a sequence"},
      {"list", R"({"v":[{"name":"a"},{}]})", "!invalid args `v` for command `list`: missing field `name`"},
      {"list", "{}", "!invalid args `v` for command `list`: command list missing required key v"},
      {"any", R"({"v":null})", "null"},
      {"any", R"({"v":{"b":1,"a":[1.0,2]}})", R"({"a":[1.0,2],"b":1})"},
      {"any", "{}", "!invalid args `v` for command `any`: command any missing required key v"},
      {"pair", R"({"b":70000})", "!invalid args `a` for command `pair`: command pair missing required key a"},
      {"pair", R"({"a":"x","b":7,"c":"ignored"})", R"("x7")"},
      {"none", nullptr, "true"},
      {"none", R"([1,2])", "true"},
      {"fails", "{}", "!it broke"},
      {"throws", "{}", "!internal error in command throws: bad state"},
  };
  Harness h;
  for (const ArgCase& c : cases) {
    // A null `args` cannot become a string_view, so those rows send two arbitrary bytes instead.
    // Commands that need a named value must refuse them, since bytes have no names.
    std::string got = c.args ? h.call(c.command, std::string_view(c.args)) : h.call(c.command, Payload(Bytes{1, 2}));
    EXPECT_EQ(got, c.answer) << c.command << " " << (c.args ? c.args : "<bytes>");
  }
}

// Values built in the program rather than parsed: nlohmann keeps an int as a signed integer.
TEST(CommandBridge, ReadsAPortWhateverItsIntegerForm) {
  const std::pair<Json, const char*> cases[] = {
      {Json(std::int64_t{8080}), "8080"},
      {Json(std::uint64_t{8080}), "8080"},
      {Json(0), "0"},
      {Json(65535), "65535"},
      {Json(std::int64_t{65536}), "!invalid args `v` for command `port`: invalid value: integer `65536`, expected u16"},
      {Json(-1), "!invalid args `v` for command `port`: invalid value: integer `-1`, expected u16"},
      {Json(std::int64_t{-65536}), "!invalid args `v` for command `port`: invalid value: integer `-65536`, expected u16"},
  };
  Harness h;
  for (const auto& [value, answer] : cases) {
    // The nested braces make an object with one member "v", as a parsed argument list would be.
    EXPECT_EQ(h.call("port", Payload(Json{{"v", value}})), answer) << value.dump();
  }
}

// Other case, a blank at either end, the empty name and a long name that begins with a real one
// must all miss; no trimming or prefix matching takes place.
TEST(CommandBridge, MatchesNamesExactly) {
  Harness h;
  for (const char* name : {"Text", "TEXT", "text ", " text", "", "text_text_text_text_text_text_text"}) {
    EXPECT_EQ(h.call(name, std::string_view("{}")), "?") << '"' << name << '"';
  }
  // The exact name still gets through, so the misses above are not due to a table that matches
  // nothing.
  EXPECT_EQ(h.call("text", std::string_view(R"({"v":"ok"})")), R"("ok")");
  EXPECT_EQ(not_found_text("Greet"), "Command Greet not found");
}

TEST(CommandBridge, AnswersSynchronousCallsBeforeDispatchReturnsAndAsyncOnesLater) {
  Harness h;
  // A plain flag is enough, because it is read after `dispatch` has returned and the reply has to
  // be in by then.
  bool answered = false;
  Call sync{"text", *json::parse_json(R"({"v":"a"})"), [&](Answer) { answered = true; }};
  ASSERT_TRUE(h.table.dispatch(std::move(sync), h.context, h.runtime));
  EXPECT_TRUE(answered);

  // The async task's reply waits until the test lets it go, so it cannot beat `dispatch`.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<Answer> async_answer;
  // The empty object lacks "v", so the command is bound to fail. If that check ran inside
  // `dispatch`, the reply would wait for a release that comes later in this same thread, and the
  // test would hang.
  Call async{"slow", Json::object(), [&](Answer a) {
               released.wait();
               async_answer.set_value(std::move(a));
             }};
  ASSERT_TRUE(h.table.dispatch(std::move(async), h.context, h.runtime));
  auto future = async_answer.get_future();
  // The reply is held back, so this timeout does not depend on how fast the task runs. A slow
  // machine cannot make it fail.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  // Only after this can the callback finish and fill the promise that the next line waits on.
  release.set_value();
  Answer a = future.get();
  EXPECT_FALSE(a.ok);  // even a bad argument of an async command is reported from its task
  EXPECT_EQ(a.json, R"("invalid args `v` for command `slow`: command slow missing required key v")");
}

}  // namespace
}  // namespace moskel
