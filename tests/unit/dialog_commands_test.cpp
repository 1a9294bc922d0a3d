// The native dialog commands through the real command table, with scripted dialogs: what each
// dialog is asked to show, what the command answers, and the refusals before any dialog opens.
#include "commands/dialog_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "core/json_reader.h"
#include "main/backend.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

// Runs the dialog commands through a Backend whose window and dialogs are test doubles, so no
// native dialog appears. A test queues the user's answers first, then starts a command, and
// afterwards reads back what each dialog was asked to show. start() hands out a future so that
// several dialogs can be open together, and call() waits for that future and returns the answer as
// a string. The cases use a fresh Fixture each, which keeps queued answers and recorded requests
// from leaking between them.
struct Fixture {
  testing::RecordingWindow window;
  testing::ScriptedDialogs dialogs;
  Backend backend{make_app_state("id", "name"), window, dialogs};

  std::future<Answer> start(const std::string& command, const std::string& args) {
    // Shared with the callback because this function returns before the answer may have come; a
    // local promise would be destroyed while the command still needed it.
    auto answered = std::make_shared<std::promise<Answer>>();
    auto future = answered->get_future();
    Call call{command, *json::parse_json(args), [answered](Answer a) { answered->set_value(a); }};
    // A refused dispatch is recorded as a failure but cannot end the test from here, since the
    // function has to return a future.
    EXPECT_TRUE(backend.dispatch(std::move(call))) << command;
    return future;
  }

  // The answer as compact JSON, or "!" and the rejection text.
  std::string call(const std::string& command, const std::string& args) {
    Answer a = start(command, args).get();
    // Unwraps the rejection from its JSON string, so that expected texts are written without the
    // outer quotes and escapes.
    return a.ok ? a.json : "!" + json::parse_json(a.json)->get<std::string>();
  }

  // Returns a copy, so the result is a snapshot that does not follow dialogs opened later.
  Json requests() const { return dialogs.requests()["requests"]; }
};

// Serves two tables. In the refusal table the answers field is an empty text that is not parsed,
// since that test queues nothing.
struct Case {
  const char* command;
  const char* args;
  const char* answers;   // queued dialog answers
  // A nullptr skips this comparison, for rows that differ from an earlier one just in the user's
  // answer.
  const char* request;   // the first dialog's request, compact
  // The whole answer in the first test, but only its beginning in the refusal test.
  const char* answer;
};

TEST(DialogCommands, EachCommandShowsItsOwnDialogAndAnswersThePath) {
  // A null answer means the user cancelled, and an empty queue gives the same result: null for a
  // path, false for a confirmation. Save dialogs add their suffix unless the path already ends in
  // it in any letter case, so "/w/PLAN.MOSKEL" is kept while "/w/plan.txt" becomes
  // "/w/plan.txt.moskel". Open dialogs hand back the chosen path as it is, even with another
  // extension. Suggested names are completed as well: "p" for txt is offered as "p.txt", while
  // "custom-wizards.json" is left alone.
  const Case cases[] = {
      {"show_open_dialog", "{}", R"(["/w/any.txt"])",
       R"({"defaultName":null,"filter":{"extensions":["moskel"],"name":"Moskel Project"},"kind":"open","title":"Open Project"})",
       R"("/w/any.txt")"},
      {"show_open_dialog", "{}", "[null]", nullptr, "null"},
      {"show_save_dialog", R"({"defaultName":"Untitled.moskel"})", R"(["/w/plan"])",
       R"({"defaultName":"Untitled.moskel","filter":{"extensions":["moskel"],"name":"Moskel Project"},"kind":"save","title":"Save Project"})",
       R"("/w/plan.moskel")"},
      {"show_save_dialog", R"({"defaultName":"a"})", R"(["/w/PLAN.MOSKEL"])", nullptr, R"("/w/PLAN.MOSKEL")"},
      {"show_save_dialog", R"({"defaultName":"a"})", R"(["/w/plan.txt"])", nullptr, R"("/w/plan.txt.moskel")"},
      {"show_save_dialog", R"({"defaultName":"a"})", "[null]", nullptr, "null"},
      {"show_folder_dialog", "{}", R"(["/w/projects"])",
       R"({"defaultName":null,"filter":null,"kind":"folder","title":"Select Folder to Scan"})",
       R"("/w/projects")"},
      {"show_confirm_dialog", R"({"title":"Unsaved","message":"Discard %s?\nReally"})", "[true]",
       R"({"kind":"confirm","level":"warning","message":"Discard %s?\nReally","title":"Unsaved"})",
       "true"},
      {"show_confirm_dialog", R"({"title":"t","message":"m"})", "[false]", nullptr, "false"},
      {"show_confirm_dialog", R"({"title":"t","message":"m"})", "[]", nullptr, "false"},
      {"show_export_dialog", R"({"defaultName":"prompt-2025-01-31-09-15-00","format":"md"})",
       R"(["/o/notes.MD"])",
       R"({"defaultName":"prompt-2025-01-31-09-15-00.md","filter":{"extensions":["md"],"name":"Markdown Files"},"kind":"save","title":"Export"})",
       R"("/o/notes.MD")"},
      {"show_export_dialog", R"({"defaultName":"notes.md","format":"md"})", R"(["/o/notes.markdown"])",
       nullptr, R"("/o/notes.markdown.md")"},
      {"show_export_dialog", R"({"defaultName":"p","format":"txt"})", R"(["/o/p"])",
       R"({"defaultName":"p.txt","filter":{"extensions":["txt"],"name":"Text Files"},"kind":"save","title":"Export"})",
       R"("/o/p.txt")"},
      {"show_export_dialog", R"({"defaultName":"p","format":"json"})", R"(["/o/p"])",
       R"({"defaultName":"p.json","filter":{"extensions":["json"],"name":"JSON Files"},"kind":"save","title":"Export"})",
       R"("/o/p.json")"},
      {"show_template_export_dialog", R"({"defaultName":"Greeting"})", R"(["/t/greeting.moskel"])",
       R"({"defaultName":"Greeting.moskel-template","filter":{"extensions":["moskel-template"],"name":"Moskel Template"},"kind":"save","title":"Export Template"})",
       R"("/t/greeting.moskel.moskel-template")"},
      {"show_template_export_dialog", R"({"defaultName":"G"})", R"(["/t/Greeting.Moskel-Template"])",
       nullptr, R"("/t/Greeting.Moskel-Template")"},
      {"show_template_import_dialog", "{}", R"(["/t/x.json"])",
       R"({"defaultName":null,"filter":{"extensions":["moskel-template"],"name":"Moskel Template"},"kind":"open","title":"Import Template"})",
       R"("/t/x.json")"},
      {"show_qr_save_dialog", R"({"defaultName":"My_Project"})", R"(["/q/code"])",
       R"({"defaultName":"My_Project.png","filter":{"extensions":["png"],"name":"PNG Images"},"kind":"save","title":"Save QR Code"})",
       R"("/q/code.png")"},
      {"show_qr_save_dialog", R"({"defaultName":"x"})", R"(["/q/code.PNG"])", nullptr, R"("/q/code.PNG")"},
      {"show_qr_open_dialog", "{}", R"(["/q/a.png"])",
       R"({"defaultName":null,"filter":{"extensions":["png"],"name":"PNG Images"},"kind":"open","title":"Open QR Code Image"})",
       R"("/q/a.png")"},
      {"show_wizard_export_dialog", R"({"defaultName":"custom-wizards.json"})",
       R"(["/w/custom-wizards.JSON"])",
       R"({"defaultName":"custom-wizards.json","filter":{"extensions":["json"],"name":"Wizard JSON"},"kind":"save","title":"Export Custom Wizards"})",
       R"("/w/custom-wizards.JSON")"},
      {"show_wizard_export_dialog", R"({"defaultName":"x"})", R"(["/w/wizards.json5"])", nullptr,
       R"("/w/wizards.json5.json")"},
      {"show_wizard_import_dialog", "{}", "[null]",
       R"({"defaultName":null,"filter":{"extensions":["json"],"name":"Wizard JSON"},"kind":"open","title":"Import Custom Wizards"})",
       "null"},
      // Full lower-casing: "İ" lowers to "i" and a combining dot, so this is no ".moskel" suffix.
      {"show_save_dialog", R"({"defaultName":"a"})", R"(["/w/x.MOSKEL"])", nullptr, R"("/w/x.MOSKEL")"},
      {"show_save_dialog", R"({"defaultName":"a"})", R"(["/w/x.MOSKEİ"])", nullptr, R"("/w/x.MOSKEİ.moskel")"},
      {"show_save_dialog", R"({"defaultName":"a"})", "[]", nullptr, "null"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Must come before the call, because the scripted dialog takes its answer from this queue when
    // it opens.
    f.dialogs.queue_answers(*json::parse_json(c.answers));
    EXPECT_EQ(f.call(c.command, c.args), c.answer) << c.command << " " << c.args << " " << c.answers;
    Json requests = f.requests();
    // One request also for rows where a suffix is added: the paths are made up, so the completed
    // name is not expected to meet an existing file and raise a second question.
    ASSERT_EQ(requests.size(), 1u) << c.command << " " << c.answers;
    if (c.request) {
      // The comparison is on text, so the expected requests list their keys in sorted order.
      EXPECT_EQ(write_compact(requests[0]), c.request) << c.command;
    }
  }
}

TEST(DialogCommands, BadArgumentsAreRefusedBeforeAnyDialogOpens) {
  // Arguments are checked in a fixed order and the first problem is reported: with {"message":1}
  // the missing title is named, not the wrong type of message. Format names are case-sensitive,
  // and null does not count as a string. The last row passes a list in place of an object and
  // accepts any rejection.
  const Case cases[] = {
      {"show_save_dialog", "{}", "", nullptr,
       "!invalid args `defaultName` for command `show_save_dialog`: command show_save_dialog missing required key defaultName"},
      {"show_save_dialog", R"({"defaultName":5})", "", nullptr,
       "!invalid args `defaultName` for command `show_save_dialog`: invalid type: integer `5`, expected a string"},
      {"show_confirm_dialog", R"({"title":"t"})", "", nullptr,
       "!invalid args `message` for command `show_confirm_dialog`: command show_confirm_dialog missing required key message"},
      {"show_confirm_dialog", R"({"message":1})", "", nullptr,
       "!invalid args `title` for command `show_confirm_dialog`: command show_confirm_dialog missing required key title"},
      {"show_export_dialog", R"({"defaultName":"p","format":"markdown"})", "", nullptr,
       "!invalid args `format` for command `show_export_dialog`: unknown variant `markdown`, expected one of `txt`, `md`, `json`"},
      {"show_export_dialog", R"({"defaultName":"p","format":"TXT"})", "", nullptr,
       "!invalid args `format` for command `show_export_dialog`: unknown variant `TXT`, expected one of `txt`, `md`, `json`"},
      {"show_export_dialog", R"({"format":"md"})", "", nullptr,
       "!invalid args `defaultName` for command `show_export_dialog`: command show_export_dialog missing required key defaultName"},
      {"show_template_export_dialog", R"({"defaultName":null})", "", nullptr,
       "!invalid args `defaultName` for command `show_template_export_dialog`: invalid type: null, expected a string"},
      {"show_qr_save_dialog", R"({"defaultName":[]})", "", nullptr,
       "!invalid args `defaultName` for command `show_qr_save_dialog`: invalid type: sequence, expected a string"},
      {"show_wizard_export_dialog", "[]", "", nullptr, "!"},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::string got = f.call(c.command, c.args);
    // Cutting the answer to the expected length makes exact texts and the bare "!" work with the
    // same comparison.
    EXPECT_EQ(got.substr(0, std::string(c.answer).size()), c.answer) << c.command << " " << c.args;
    // The error text alone would not show when the check happened; an empty record proves that no
    // dialog was opened first.
    EXPECT_TRUE(f.requests().empty()) << c.command << " " << c.args;
  }
}

TEST(DialogCommands, AnAddedSuffixThatNamesAnExistingFileAsksBeforeReplacingIt) {
  // The process id keeps test processes running at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("moskel-dialogs-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the file is in place before
  // the first case runs.
  std::ofstream(dir / "plan.moskel") << "{}";
  // A link to a missing target counts as absent to a check that follows links. The last case
  // expects the question all the same, so the link itself must be noticed.
  std::filesystem::create_symlink(dir / "missing-target", dir / "dangling.png");
  const std::string base = dir.string();

  // The chosen path and answer are std::string because they are built from the folder name at run
  // time.
  struct Overwrite {
    const char* command;
    std::string chosen;
    const char* confirm;  // the answer to the question, or nullptr when none may be asked
    std::string answer;
  };
  // Choosing "plan" produces "plan.moskel", which exists, so the user is asked: a no gives null,
  // as a cancel does, and a yes gives the completed path. "fresh" also gains a suffix but meets no
  // file, so nothing is asked.
  const Overwrite cases[] = {
      {"show_save_dialog", base + "/plan", "false", "null"},
      {"show_save_dialog", base + "/plan", "true", "\"" + base + "/plan.moskel\""},
      // The dialog itself asked about the very file it gives back.
      {"show_save_dialog", base + "/plan.moskel", nullptr, "\"" + base + "/plan.moskel\""},
      {"show_save_dialog", base + "/fresh", nullptr, "\"" + base + "/fresh.moskel\""},
      {"show_qr_save_dialog", base + "/dangling", "false", "null"},
  };
  for (const Overwrite& c : cases) {
    Fixture f;
    Json answers = Json::array({c.chosen});
    // Answers are used in order, so the path goes to the save dialog and this one to the
    // confirmation that follows it.
    if (c.confirm) answers.push_back(*json::parse_json(c.confirm));
    f.dialogs.queue_answers(answers);
    EXPECT_EQ(f.call(c.command, R"({"defaultName":"plan.moskel"})"), c.answer) << c.chosen;
    Json requests = f.requests();
    // The count shows whether the question was asked: two requests with a confirmation, one
    // without. It is asserted because requests[1] is read next.
    ASSERT_EQ(requests.size(), c.confirm ? 2u : 1u) << c.chosen;
    if (c.confirm) {
      EXPECT_EQ(requests[1]["kind"], "confirm");
      EXPECT_EQ(requests[1]["level"], "warning");
      EXPECT_NE(requests[1]["message"].get<std::string>().find("already exists"), std::string::npos);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(DialogCommands, DialogsOpenAtTheSameTimeEachAnswerTheirOwnCall) {
  Fixture f;
  // A hold entry keeps its dialog open until release() supplies the real answer, which lets the
  // test decide when each one closes.
  f.dialogs.queue_answers(*json::parse_json(R"([{"hold":true},{"hold":true}])"));
  auto first = f.start("show_open_dialog", "{}");
  auto second = f.start("show_qr_open_dialog", "{}");
  // Both dialogs are open before either answers: the commands do not serialise.
  while (f.dialogs.held() < 2) std::this_thread::yield();
  Json requests = f.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The held dialogs are released oldest first; match each answer to its own title.
  std::string first_title = requests[0]["title"];
  // Builds each path from the title of the dialog meant to receive it, so an answer delivered to
  // the wrong call would carry the wrong title.
  f.dialogs.release(Json::array({"/a/" + first_title, "/b/" + requests[1]["title"].get<std::string>()}));
  std::string a = first.get().json;
  std::string b = second.get().json;
  // The calls run at the same time, so either dialog may be recorded first. If the QR dialog came
  // first, this call gets "/b/Open Project" and not "/a/Open Project"; both are accepted, but the
  // title must be its own.
  EXPECT_TRUE(a == "\"/a/Open Project\"" || a == "\"/b/Open Project\"") << a;
  EXPECT_TRUE(b == "\"/a/Open QR Code Image\"" || b == "\"/b/Open QR Code Image\"") << b;
}

}  // namespace
}  // namespace moskel
