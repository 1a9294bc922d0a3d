// The rows of the command table, each called once through the real bridge.
#include "main/command_table.h"

#include <gtest/gtest.h>

#include <future>

#include "core/json_reader.h"
#include "main/backend.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

// Sends rows of command name, argument JSON and expected answer through Backend::dispatch, and
// checks separately the names registered in command_table(). One Backend serves the whole row
// loop, so the window behind it keeps its state from row to row and can be examined after the
// loop. An answer comes back through the callback in Call, which fills a promise the loop waits on
// before it moves to the next row. Successes and rejections are folded into one string form, so a
// single comparison covers both.
struct Row {
  const char* command;
  const char* args;
  // Matched as a prefix, so a row can stop just before a value that changes between runs: the
  // create_new_project row ends right where the creation time would begin.
  const char* answer_prefix;  // "!" marks a rejection
};

TEST(CommandTable, EveryRowAnswersThroughTheBridge) {
  const Row rows[] = {
      {"greet", R"({"name":"Ada"})", R"("Hello, Ada! Welcome to Moskel.")"},
      {"set_window_title", R"({"title":"Draft - Moskel"})", "null"},
      {"generate_prompt_from_text", R"({"input":"_V:analyze the _N:document"})", R"("analyze the document (NOUN)\n")"},
      {"generate_raw_prompt_from_text", R"({"input":"_V:analyze the _N:document"})", R"("analyze the document\n")"},
      {"validate_dsl_sequence", R"({"input":"_N:文書 を _V:分析して"})", R"({"isValid":true,"errors":[{"code":"MissingSubject")"},
      {"validate_dsl_sequence", R"({"input":"","locale":null})", R"({"isValid":true,"errors":[],"errorCount":0,"warningCount":0})"},
      {"get_patterns", "{}", R"([{"id":)"},
      {"analyze_dsl_patterns", R"({"input":"_N:文書 を _V:分析して","locale":"ja"})", R"([{"patternId":"ov_simple","patternName":"目的語-動詞文型","matchScore":1.0,"missingElements":[],"isComplete":true})"},
      {"generate_prompt_from_text", "{}", "!invalid args `input` for command `generate_prompt_from_text`: command generate_prompt_from_text missing required key input"},
      {"get_patterns", R"({"locale":5})", "!invalid args `locale` for command `get_patterns`: invalid type: integer `5`, expected a string"},
      {"analyze_dsl_patterns", R"({"locale":"en"})", "!invalid args `input` for command `analyze_dsl_patterns`: command analyze_dsl_patterns missing required key input"},
      {"set_window_title", "{}", "!invalid args `title` for command `set_window_title`: command set_window_title missing required key title"},
      {"create_new_project", R"({"name":"P"})", R"({"version":"1.0.0","metadata":{"name":"P","createdAt":")"},
      {"save_project", R"({"path":"x.txt","project":{}})", "!invalid args `project` for command `save_project`: missing field `version`"},
      {"save_project", R"({"path":"x.txt","project":["1",["n",null,"c","m",null],{},{}]})", "!File must have .moskel extension"},
      {"load_project", R"({"path":"/nonexistent/x.moskel"})", "!File not found: /nonexistent/x.moskel"},
      {"update_project_timestamp", R"({"project":["1",["n",null,"c","m",null],{},null]})", R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"2)"},
      {"scan_projects_folder", R"({"folderPath":""})", "!Folder not found: "},
      {"export_prompt", R"({"path":"/nonexistent/x","content":"","format":"TXT"})", "!invalid args `format` for command `export_prompt`: unknown variant `TXT`, expected one of `txt`, `md`, `json`"},
      {"export_prompt", R"({"path":"/nonexistent/x","content":"","format":"txt"})", R"({"success":false,"path":null,"message":"Failed to write file: )"},
      {"export_project", R"({"path":"/nonexistent/x","project":["1",["n",null,"c","m",null],{},{}]})", "!invalid args `prompt` for command `export_project`: command export_project missing required key prompt"},
      {"export_template", R"({"path":"x.moskel","template":null})", R"({"success":false,"path":null,"message":"File must have .moskel-template extension"})"},
      {"export_template", R"({"path":"x.moskel-template"})", "!invalid args `template` for command `export_template`: command export_template missing required key template"},
      {"import_template", R"({"path":"x.json"})", "!File must have .moskel-template extension"},
      {"show_open_dialog", "{}", "null"},
  };
  testing::RecordingWindow window;
  testing::ScriptedDialogs dialogs;
  Backend backend(make_app_state("id", "name"), window, dialogs);
  for (const Row& row : rows) {
    std::promise<Answer> answered;
    // The parse result is dereferenced unchecked, so a row's args must be valid JSON. The callback
    // refers to this iteration's promise, which is why the loop has to wait for the answer before
    // the iteration ends.
    Call call{row.command, *json::parse_json(row.args), [&](Answer a) { answered.set_value(a); }};
    // Leaves the test on a refused dispatch, because the get() below would block if the callback
    // were not going to run.
    ASSERT_TRUE(backend.dispatch(std::move(call))) << row.command;
    Answer a = answered.get_future().get();
    // A rejection is itself a JSON string, so it is unwrapped to plain text, while a success stays
    // raw JSON. That is why the greet row expects quotes around its text and the "!" rows do not.
    std::string got = a.ok ? a.json : "!" + json::parse_json(a.json)->get<std::string>();
    EXPECT_EQ(got.substr(0, std::string(row.answer_prefix).size()), row.answer_prefix)
        << row.command << " " << row.args << "\n got " << got.substr(0, 300);
  }
  // The second row set this title. The later set_window_title row has no title argument and is
  // rejected, so it must leave the window as it was.
  EXPECT_EQ(window.title(), "Draft - Moskel");
}

TEST(CommandTable, NamesAreUniqueAndSnakeCase) {
  // insert() reports false in its second member when the name is already in the set, which is how
  // a duplicate shows up.
  std::set<std::string_view> names;
  for (const CommandEntry& entry : command_table().entries()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    // npos means no character lies outside the allowed set. A name such as "getPatterns" would
    // give 3, the position of its capital, and digits are refused too.
    EXPECT_EQ(entry.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos);
  }
}

}  // namespace
}  // namespace moskel
