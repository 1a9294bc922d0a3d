// The wizard commands through the real command table: the list by locale, and the wizard file.
#include "commands/wizard_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "core/json_reader.h"
#include "main/backend.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

namespace fs = std::filesystem;

// Rejections come back as "!text".
std::string call(const std::string& command, const std::string& args) {
  // Each call builds its own window, dialogs and backend, so commands in one test share nothing
  // but the file system.
  testing::RecordingWindow window;
  testing::ScriptedDialogs dialogs;
  Backend backend(make_app_state("id", "name"), window, dialogs);
  std::promise<Answer> answered;
  // The arguments are dereferenced unchecked, so they must be valid JSON. The callback refers to
  // the local promise, which stays alive because the function waits for the answer below.
  Call c{command, *json::parse_json(args), [&](Answer a) { answered.set_value(a); }};
  EXPECT_TRUE(backend.dispatch(std::move(c))) << command;
  // Blocks until the command has answered, whichever thread the answer comes from.
  Answer a = answered.get_future().get();
  // A rejection is itself a JSON string, so it is decoded before the "!" goes in front; a success
  // is returned as the raw JSON text.
  return a.ok ? a.json : "!" + json::parse_json(a.json)->get<std::string>();
}

// Building the object through the JSON writer escapes quotes, line breaks and backslashes in paths
// and file texts, which pasting strings together would not.
std::string args_text(std::initializer_list<std::pair<const char*, std::string>> members) {
  Json object = Json::object();
  for (const auto& [key, value] : members) object[key] = value;
  return write_compact(object);
}

TEST(GetWizardTemplates, LocaleSelectsTheSetByteForByte) {
  // The match is exact: another case, a region suffix or a leading space makes the locale unknown,
  // and an unknown, empty, null or absent locale gives the Japanese set.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "analyze_ja translate_ja summary_ja"},
      {R"({"locale":null})", "analyze_ja translate_ja summary_ja"},
      {R"({"locale":""})", "analyze_ja translate_ja summary_ja"},
      {R"({"locale":"ja"})", "analyze_ja translate_ja summary_ja"},
      {R"({"locale":"EN"})", "analyze_ja translate_ja summary_ja"},
      {R"({"locale":"fr-FR"})", "analyze_ja translate_ja summary_ja"},
      {R"({"locale":" en"})", "analyze_ja translate_ja summary_ja"},
      {R"({"locale":"en"})", "analyze_en translate_en summary_en"},
      {R"({"locale":"fr"})", "analyze_fr translate_fr summary_fr"},
  };
  for (const auto& [args, expected] : cases) {
    std::string answer = call("get_wizard_templates", args);
    auto list = json::parse_json(answer);
    // Stops the test here, because the loop below reads the answer as an array.
    ASSERT_TRUE(list && list->is_array()) << args << " " << answer.substr(0, 200);
    std::string got;
    for (const Json& wizard : *list)
      got += (got.empty() ? "" : " ") + wizard["id"].get<std::string>();
    // The joined ids check the number and the order of the wizards as well as the set.
    EXPECT_EQ(got, expected) << args;
  }
  // A locale of the wrong type is rejected, unlike an unknown one, which falls back.
  EXPECT_EQ(call("get_wizard_templates", R"({"locale":1})"),
            "!invalid args `locale` for command `get_wizard_templates`: invalid type: integer `1`, "
            "expected a string");
}

TEST(GetWizardTemplates, AnswerIsCompactUnescapedUtf8) {
  std::string answer = call("get_wizard_templates", R"({"locale":"ja"})");
  // A search backwards from position 0 can match only at the very start, so the result 0 means
  // that the answer begins with this text.
  EXPECT_EQ(
      answer.rfind(
          R"([{"id":"analyze_ja","name":"分析ウィザード","description":"対象を選んで分析プロンプトを自動生成","icon":"🔍","steps":[{"id":"target",)",
          0),
      0u)
      << answer.substr(0, 300);
  EXPECT_NE(
      answer.find(
          R"({"value":"comparison","label":"比較分析","description":"他との違いを分析","icon":"⚖️"})"),
      std::string::npos);
  EXPECT_NE(
      answer.find(
          R"("fallback_blocks":[{"block_type":"moskel_noun","default_value":"対象"},{"block_type":"moskel_particle_wo"},{"block_type":"moskel_verb_analyze"}]})"),
      std::string::npos);
  // Members without a value are left out, not written as null, and no Japanese wizard takes a
  // block's value from a step.
  EXPECT_EQ(answer.find("value_from_step"), std::string::npos);
  EXPECT_EQ(answer.find("null"), std::string::npos);
  EXPECT_EQ(answer.find('\n'), std::string::npos);
}

// Gives each test its own new directory, so tests can count the files left in it and never meet
// those of another run.
class WizardFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/moskel-wizard-file-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    // Binary mode and a raw copy of the buffer keep every byte, so the comparisons see the file
    // exactly as written.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string import(const fs::path& p) const {
    return call("import_custom_wizards", args_text({{"path", p.string()}}));
  }
  std::string do_export(const fs::path& p, const std::string& data) const {
    return call("export_custom_wizards", args_text({{"path", p.string()}, {"data", data}}));
  }

  fs::path dir_;
};

TEST_F(WizardFile, RoundTripsTheTextAsGiven) {
  // Neither command checks that the text is JSON: an empty file and plain words make the trip too.
  const std::string texts[] = {
      "{\n  \"version\": 1,\n  \"wizards\": [{\"name\": \"メール 📧\"}]\n}",
      "",
      "not json at all",
      "[]",
  };
  fs::path path = dir_ / "custom-wizards.json";
  for (const std::string& text : texts) {
    EXPECT_EQ(do_export(path, text), "null");
    EXPECT_EQ(read(path), text) << "no byte-order mark, no final line break";
    // The import answers with the file's text as one JSON string, not with the parsed wizards.
    EXPECT_EQ(import(path), write_compact(Json(text)));
  }
  // Any name is written as given; the extension is the dialog's business.
  EXPECT_EQ(do_export(dir_ / "wizards.txt", "x"), "null");
  EXPECT_EQ(read(dir_ / "wizards.txt"), "x");
}

TEST_F(WizardFile, ExportFailuresSayWhyAndLeaveNoFileBehind) {
  EXPECT_EQ(do_export(dir_ / "missing" / "w.json", "x"),
            "!Failed to write wizard file: No such file or directory (os error 2)");
  // The export must not create the missing parent directory.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  fs::create_directory(dir_ / "taken");
  EXPECT_EQ(do_export(dir_ / "taken", "x"),
            "!Failed to write wizard file: Is a directory (os error 21)");
  // The one entry is the directory "taken"; a temporary file left by the failed export would make
  // it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_EQ(call("export_custom_wizards", R"({"path":"/tmp/x.json"})"),
            "!invalid args `data` for command `export_custom_wizards`: command "
            "export_custom_wizards missing required key data");
}

TEST_F(WizardFile, AFailedWriteKeepsTheOldFileWhole) {
  fs::path path = dir_ / "custom-wizards.json";
  const std::string old_text(4096, 'o');
  write(path, old_text);
  // A file size limit makes the write fail half-way; it applies to a child process only.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ would kill the child at the limit; when it is ignored, the write fails
    // with an error that the command can report.
    signal(SIGXFSZ, SIG_IGN);
    // The limit of 1024 bytes lies below the 8192 to be written, so the export cannot finish.
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto done = commands::export_custom_wizards(path.string(), std::string(8192, 'n'));
    // _exit leaves at once, so the child runs neither the rest of the tests nor the parent's exit
    // handlers. Status 0 means that the export failed and for the expected reason.
    _exit(!done && done.error().rfind("Failed to write wizard file: File too large", 0) == 0 ? 0
                                                                                             : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The old 4096 bytes must all be there, with no part of the new text.
  EXPECT_EQ(read(path), old_text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WizardFile, ImportRefusesWhatIsNotAReadableTextFile) {
  // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is not
  // valid.
  write(dir_ / "latin1.json", "{\"name\":\"caf\xE9\"}");
  // A byte-order mark is valid UTF-8, so this file is accepted and the mark stays in the imported
  // text.
  write(dir_ / "bom.json", "\xEF\xBB\xBF[]");
  fs::create_directory(dir_ / "folder.json");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so the import
  // has to refuse it without hanging.
  ASSERT_EQ(mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
  // Sparse, so it costs no disk space.
  {
    std::ofstream big(dir_ / "big.json", std::ios::binary);
    // One byte written at offset kMaxWizardFileBytes makes the file exactly one byte too large.
    big.seekp(static_cast<std::streamoff>(commands::kMaxWizardFileBytes));
    big.put('x');
  }
  std::string missing = (dir_ / "nope.json").string();
  const std::pair<std::string, std::string> cases[] = {
      {missing, "!File not found: " + missing},
      {"", "!File not found: "},
      {(dir_ / "folder.json").string(),
       "!Failed to read wizard file: Is a directory (os error 21)"},
      {(dir_ / "pipe.json").string(), "!Failed to read wizard file: Not a regular file"},
      {(dir_ / "big.json").string(),
       "!Failed to read wizard file: File is larger than 16777216 bytes"},
      {(dir_ / "latin1.json").string(),
       "!Failed to read wizard file: the file is not valid UTF-8 text"},
      {(dir_ / "bom.json").string(), write_compact(Json("\xEF\xBB\xBF[]"))},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(call("import_custom_wizards", args_text({{"path", path}})), expected) << path;
  }
}

}  // namespace
}  // namespace moskel
