// Every command that takes a path, reads a file or writes one, driven from outside through the
// headless runner: a path is taken whole or refused, every writer keeps a link and rewrites a file
// the user may write in a folder closed to new files, every reader refuses a pipe and an endless
// device without waiting, a record that opens can be saved, and two copies of the program saving
// keys at once lose none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "modules/api_keys/key_store.h"
#include "support/child_process.h"
#include "support/unprivileged.h"

namespace moskel {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// One copy of the headless runner with a data folder of its own; run by an ordinary user where
// permissions are tried.
class Runner {
 public:
  enum class User { Tester, Unprivileged };
  explicit Runner(const fs::path& data_home, User user = User::Tester)
      : child_(user == User::Tester ? command() : testing::as_unprivileged(command()),
               {"XDG_DATA_HOME=" + data_home.string()}) {}

  void send(const std::string& command, const Json& args) {
    ASSERT_TRUE(child_.write_line(write_compact(Json{{"cmd", command}, {"args", args}})));
    ++sent_;
  }

  // The answers to every call sent so far, in the order of the calls: the answer's JSON, or "!"
  // and the rejection text. A call still unanswered after the runner's read limit (30 s) stays
  // "(no answer)", so a call that waits forever fails the test instead of holding it.
  std::vector<std::string> answers() {
    std::vector<std::string> got(sent_ - first_, "(no answer)");
    for (std::size_t i = first_; i < sent_; ++i) {
      auto line = child_.read_line();
      if (!line) break;
      // Any answer is read, however deep, so that one deeper than it may be fails by its text. Not
      // copied out of the result: a copy would recurse as deep as the answer nests.
      auto parsed = json::parse_json(*line, std::numeric_limits<int>::max());
      const Json& answer = *parsed;
      std::size_t id = answer.at("id").get<std::size_t>();
      if (id < first_ || id >= sent_) continue;
      // The answer's own text, members in the order the program wrote them.
      const std::string head = "{\"id\":" + std::to_string(id) + ",\"ok\":";
      got[id - first_] = answer.contains("ok") ? line->substr(head.size(), line->size() - head.size() - 1)
                                               : "!" + answer.at("err").get<std::string>();
    }
    first_ = sent_;
    return got;
  }

  std::string call(const std::string& command, const Json& args) {
    send(command, args);
    return answers().at(0);
  }

 private:
  static std::vector<std::string> command() { return {std::string(MOSKEL_BINARY_DIR) + "/moskel-invoke"}; }
  testing::ChildProcess child_;
  std::size_t sent_ = 0;
  std::size_t first_ = 0;
};

class FileDoors : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/moskel-doors-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(dir());
    fs::create_directories(data());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path dir() const { return root_ / "files"; }
  fs::path data() const { return root_ / "data"; }
  fs::path key_file() const { return data() / "moskel-vav" / "api_keys.dat"; }

  static Json project() {
    return Json{{"version", "1.0.0"},
                {"metadata", {{"name", "n"}, {"createdAt", "c"}, {"modifiedAt", "m"}}},
                {"workspace", Json::object()},
                {"settings", Json::object()}};
  }

  // The arguments of each command that writes a file, with the path under `path_key`.
  struct Writer {
    std::string command;
    std::string name;  // the file's name, with the extension the command asks for
    Json args;
    std::string path_key = "path";
  };
  static std::vector<Writer> writers() {
    return {
        {"save_project", "p.moskel", {{"project", project()}}},
        {"export_prompt", "prompt.md", {{"content", "c"}, {"format", "md"}}},
        {"export_project", "project.json", {{"project", project()}, {"prompt", "p"}}},
        {"export_template", "t.moskel-template", {{"template", {{"type", "moskel-template"}, {"template", Json::object()}}}}},
        {"export_custom_wizards", "w.json", {{"data", "{\"wizards\":[]}"}}},
        {"save_qr_code", "q.png", {{"name", "n"}, {"workspaceState", "{}"}, {"locale", "en"}}},
    };
  }

  fs::path root_;
};

TEST_F(FileDoors, APathHoldingANulIsRefusedBeforeAnyFileIsTouched) {
  write_bytes(dir() / "notes.txt", "keep");
  // Each path passes its command's extension test, and the system would read it as notes.txt.
  const std::string cut = (dir() / "notes.txt").string() + std::string(1, '\0');
  struct Case {
    std::string command;
    Json args;
    std::string key = "path";
  };
  std::vector<Case> cases = {
      {"load_project", Json::object()},
      {"import_template", Json::object()},
      {"import_custom_wizards", Json::object()},
      {"decode_qr_code", Json::object()},
      {"scan_projects_folder", Json::object(), "folderPath"},
  };
  for (Writer& writer : writers()) cases.push_back({writer.command, writer.args, writer.path_key});
  const std::string suffixes[] = {".moskel", ".moskel-template", ".json", ".png", ""};

  Runner runner(data());
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    for (const std::string& suffix : suffixes) {
      Json args = c.args;
      args[c.key] = cut + suffix;
      runner.send(c.command, args);
      expected.push_back("!invalid args `" + c.key + "` for command `" + c.command +
                         "`: invalid value: string \"" + (dir() / "notes.txt").string() + "\\0" + suffix +
                         "\", expected a path without NUL characters");
    }
  }
  EXPECT_EQ(runner.answers(), expected);
  EXPECT_EQ(read_bytes(dir() / "notes.txt"), "keep");
  EXPECT_EQ(names_in(dir()), std::set<std::string>{"notes.txt"});
}

TEST_F(FileDoors, EveryWriterKeepsALinkAndReplacesTheFileItNames) {
  fs::create_directories(dir() / "real");
  fs::create_directories(dir() / "links");
  Runner runner(data());
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.command);
    const fs::path target = dir() / "real" / writer.name;
    const fs::path link = dir() / "links" / writer.name;
    write_bytes(target, "old");
    // A relative link, then a link to that link: each hop is followed from its own folder.
    fs::create_symlink(fs::path("..") / "real" / writer.name, dir() / "links" / ("hop-" + writer.name));
    fs::create_symlink("hop-" + writer.name, link);
    Json args = writer.args;
    args[writer.path_key] = link.string();
    std::string answer = runner.call(writer.command, args);
    EXPECT_TRUE(answer == "null" || answer.starts_with("{\"success\":true")) << answer;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dir() / "links" / ("hop-" + writer.name)));
    EXPECT_NE(read_bytes(target), "old");
    for (const std::string& name : names_in(dir() / "real")) EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
  }

  // The key file too: a link at its place stays, and the file it names gets the key.
  fs::create_directories(key_file().parent_path());
  write_bytes(dir() / "real" / "keys.dat", R"({"keys":{}})");
  fs::create_symlink(dir() / "real" / "keys.dat", key_file());
  EXPECT_EQ(runner.call("save_api_key", {{"provider", "openai"}, {"apiKey", "sk-1"}}),
            R"({"success":true,"message":"OpenAI API key saved successfully"})");
  EXPECT_TRUE(fs::is_symlink(key_file()));
  auto stored = api_keys::parse_stored_keys(read_bytes(dir() / "real" / "keys.dat"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->keys.size(), 1u);
  EXPECT_EQ(runner.call("get_api_key", {{"provider", "openai"}}), "\"sk-1\"");
}

TEST_F(FileDoors, EveryWriterRewritesAFileTheUserMayWriteInAFolderClosedToNewFiles) {
  // A shared folder: its files are writable by all, but only its owner may add one.
  const fs::path shared = dir() / "shared";
  fs::create_directories(shared);
  const std::vector<Writer> all = writers();
  std::set<std::string> names;
  for (const Writer& writer : all) {
    write_bytes(shared / writer.name, "old");
    ASSERT_EQ(chmod((shared / writer.name).c_str(), 0666), 0);
    names.insert(writer.name);
  }
  ASSERT_EQ(chmod(shared.c_str(), 0555), 0);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);

  Runner runner(data(), Runner::User::Unprivileged);
  for (const Writer& writer : all) {
    Json args = writer.args;
    args[writer.path_key] = (shared / writer.name).string();
    runner.send(writer.command, args);
  }
  std::vector<std::string> answers = runner.answers();
  ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const Writer& writer = all[i];
    EXPECT_TRUE(answers[i] == "null" || answers[i].starts_with("{\"success\":true")) << writer.command << ": " << answers[i];
    EXPECT_NE(read_bytes(shared / writer.name), "old") << writer.command;
    EXPECT_EQ(fs::status(shared / writer.name).permissions(), fs::perms(0666)) << writer.command;
  }
  EXPECT_EQ(names_in(shared), names);
}

TEST_F(FileDoors, EveryReaderRefusesAPipeAndAnEndlessDeviceAtOnce) {
  struct Reader {
    std::string command;
    std::string name;
    std::string refusal;  // the answer, with {} where the file's reason stands
  };
  const Reader readers[] = {
      {"load_project", ".moskel", "!Failed to read file: {}"},
      {"import_template", ".moskel-template", "!Failed to read file: {}"},
      {"import_custom_wizards", ".json", "!Failed to read wizard file: {}"},
      {"decode_qr_code", ".png", R"({"success":false,"error":"Failed to open image: {}"})"},
  };
  Runner runner(data());
  std::vector<std::string> expected;
  for (const Reader& reader : readers) {
    for (const char* kind : {"pipe", "zero"}) {
      const fs::path path = dir() / (kind + reader.name);
      if (std::string(kind) == "pipe") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      } else {
        fs::create_symlink("/dev/zero", path);
      }
      runner.send(reader.command, {{"path", path.string()}});
      std::string refusal = reader.refusal;
      expected.push_back(refusal.replace(refusal.find("{}"), 2, "Not a regular file"));
    }
  }
  // The folder scan passes over both, and finds the one real project beside them.
  write_bytes(dir() / "real.moskel", write_compact(project()));
  runner.send("scan_projects_folder", {{"folderPath", dir().string()}});
  expected.push_back("[{\"path\":\"" + (dir() / "real.moskel").string() +
                     R"(","name":"n","description":null,"tags":[],"modifiedAt":"m"}])");
  EXPECT_EQ(runner.answers(), expected);

  // The key file: unreadable counts as no keys, and the next save keeps it aside and goes on.
  const char* none = R"([{"provider":"OpenAI","is_set":false,"masked_key":null},{"provider":"Anthropic","is_set":false,"masked_key":null},{"provider":"Google","is_set":false,"masked_key":null}])";
  fs::create_directories(key_file().parent_path());
  for (const char* kind : {"pipe", "zero"}) {
    SCOPED_TRACE(kind);
    if (std::string(kind) == "pipe") {
      ASSERT_EQ(mkfifo(key_file().c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", key_file());
    }
    EXPECT_EQ(runner.call("list_api_keys", Json::object()), none);
    EXPECT_EQ(runner.call("get_api_key", {{"provider", "google"}}), "null");
    EXPECT_EQ(runner.call("save_api_key", {{"provider", "google"}, {"apiKey", "g"}}),
              R"({"success":true,"message":"Google AI API key saved successfully"})");
    EXPECT_EQ(runner.call("get_api_key", {{"provider", "google"}}), "\"g\"");
    fs::remove(key_file());
  }
}

// The block editor's form of one chain of `blocks` blocks, the last holding a text field: the
// n-th block stands two levels below the one before it.
std::string chain_text(int blocks) {
  std::string open;
  for (int i = 1; i <= blocks; ++i) {
    open += R"({"type":"moskel_noun","id":"b)" + std::to_string(i) + "\",";
    open += i < blocks ? R"("next":{"block":)" : R"("fields":{"TEXT":"x"})";
  }
  return open + "}" + std::string(2 * (blocks - 1), '}');
}

std::string chain_project_text(int blocks) {
  return R"({"version":"1.0.0","metadata":{"name":"chain","createdAt":"c","modifiedAt":"m"},"settings":{"zoom":1},)"
         R"("workspace":{"blocks":{"languageVersion":0,"blocks":[)" +
         chain_text(blocks) + "]}}}";
}

std::string chain_template_text(int blocks) {
  return R"({"type":"moskel-template","version":"1.0.0","template":{"name":"chain","blocks":)" +
         chain_text(blocks) + "}}";
}

// The number of blocks in the chain that starts with `block`.
int chain_length(const Json& block) {
  int length = 1;
  for (const Json* at = &block; at->contains("next"); at = &(*at)["next"]["block"]) ++length;
  return length;
}

TEST_F(FileDoors, AProjectThatOpensCanBeSavedAndALongChainReachesThePage) {
  // The project's object is level 1, its workspace 2, the block list 4, the first block 5: a chain
  // of 254 blocks puts the last block's fields at level 512, the deepest a call's argument takes.
  ASSERT_EQ(2 * 254 + 4, json::kMaxDepth);
  write_bytes(dir() / "longest.moskel", chain_project_text(254));
  // Far deeper than a call may nest.
  constexpr int kLong = 20'000;
  write_bytes(dir() / "long.moskel", chain_project_text(kLong));
  write_bytes(dir() / "long.moskel-template", chain_template_text(kLong));
  Runner runner(data());

  std::string opened = runner.call("load_project", {{"path", (dir() / "longest.moskel").string()}});
  ASSERT_TRUE(opened.starts_with("{\"version\"")) << opened.substr(0, 200);
  Json project = *json::parse_json(opened);
  EXPECT_EQ(runner.call("save_project", {{"path", (dir() / "copy.moskel").string()}, {"project", project}}), "null");
  EXPECT_EQ(runner.call("load_project", {{"path", (dir() / "copy.moskel").string()}}), opened);

  // A file is read whole far deeper than a call may nest: the page counts the blocks of a chain
  // this long and names the reason it refuses them.
  std::string long_project = runner.call("load_project", {{"path", (dir() / "long.moskel").string()}});
  ASSERT_TRUE(long_project.starts_with("{\"version\"")) << long_project.substr(0, 200);
  EXPECT_EQ(chain_length((*json::parse_file_json(long_project))["workspace"]["blocks"]["blocks"][0]), kLong);
  std::string long_template = runner.call("import_template", {{"path", (dir() / "long.moskel-template").string()}});
  ASSERT_TRUE(long_template.starts_with("{\"template\"")) << long_template.substr(0, 200);
  EXPECT_EQ(chain_length((*json::parse_file_json(long_template))["template"]["blocks"]), kLong);
  std::string scanned = runner.call("scan_projects_folder", {{"folderPath", dir().string()}});
  EXPECT_NE(scanned.find((dir() / "long.moskel").string()), std::string::npos) << scanned;

  // One level more than a call takes, sent from outside: refused as the call is read, and no
  // file is written.
  Json chain = project["workspace"]["blocks"]["blocks"][0];
  Json* last = &chain;
  while (last->contains("next")) last = &(*last)["next"]["block"];
  (*last)["fields"] = Json{{"TEXT", Json::array({"x"})}};
  project["workspace"]["blocks"]["blocks"][0] = chain;
  EXPECT_TRUE(runner.call("save_project", {{"path", (dir() / "deeper-copy.moskel").string()}, {"project", project}})
                  .starts_with("!bad call line: recursion limit exceeded at line 1 column"));
  EXPECT_FALSE(fs::exists(dir() / "deeper-copy.moskel"));
}

TEST_F(FileDoors, AFileNestedDeeperThanAFileMayIsRefusedAtOnceWithTheTextThePageKnows) {
  // In a project the n-th block of the first chain stands at level 2n + 3 and its fields one
  // below; in a template at 2n + 1. The longest chains a file may hold end at its deepest level.
  constexpr int kProjectChain = (json::kMaxFileDepth - 4) / 2;
  constexpr int kTemplateChain = (json::kMaxFileDepth - 2) / 2;
  const std::string head = R"({"version":"1","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"settings":{},"workspace":)";
  // Far deeper than a file may nest, and cut short: only a refusal as the nesting opens reads so.
  const std::string deep(200'000, '[');
  write_bytes(dir() / "longest.moskel", chain_project_text(kProjectChain));
  write_bytes(dir() / "longer.moskel", chain_project_text(kProjectChain + 1));
  write_bytes(dir() / "deep.moskel", head + deep);
  write_bytes(dir() / "longest.moskel-template", chain_template_text(kTemplateChain));
  write_bytes(dir() / "longer.moskel-template", chain_template_text(kTemplateChain + 1));
  write_bytes(dir() / "deep.moskel-template", R"({"type":"moskel-template","template":)" + deep);
  Runner runner(data());

  const std::string refused = "!" + std::string(json::kFileTooDeep);
  struct Case {
    std::string command;
    std::string file;
    std::vector<std::string> chain;  // the path to the first block of the chain
    int length;                      // its length, or 0 when the file is refused
  };
  const Case cases[] = {
      {"load_project", "longest.moskel", {"workspace", "blocks", "blocks", "0"}, kProjectChain},
      {"load_project", "longer.moskel", {}, 0},
      {"load_project", "deep.moskel", {}, 0},
      {"import_template", "longest.moskel-template", {"template", "blocks"}, kTemplateChain},
      {"import_template", "longer.moskel-template", {}, 0},
      {"import_template", "deep.moskel-template", {}, 0},
  };
  for (const Case& c : cases) {
    std::string answer = runner.call(c.command, {{"path", (dir() / c.file).string()}});
    if (c.length == 0) {
      EXPECT_EQ(answer.substr(0, 300), refused) << c.file;
      continue;
    }
    ASSERT_FALSE(answer.starts_with("!")) << c.file << ": " << answer.substr(0, 200);
    auto value = json::parse_file_json(answer);
    const Json* first = &*value;
    for (const std::string& step : c.chain) first = step == "0" ? &(*first)[0] : &(*first)[step];
    EXPECT_EQ(chain_length(*first), c.length) << c.file;
  }
  // The folder scan lists what opens and nothing that does not.
  std::string scanned = runner.call("scan_projects_folder", {{"folderPath", dir().string()}});
  EXPECT_NE(scanned.find((dir() / "longest.moskel").string()), std::string::npos) << scanned;
  EXPECT_EQ(scanned.find((dir() / "longer.moskel").string()), std::string::npos) << scanned;
  EXPECT_EQ(scanned.find((dir() / "deep.moskel").string()), std::string::npos) << scanned;
}

TEST_F(FileDoors, TwoCopiesSavingKeysAtOnceLoseNone) {
  constexpr int kSaves = 150;
  Runner first(data());
  Runner second(data());
  // Both copies get all their calls before either answer is read, so their saves overlap.
  for (int i = 0; i < kSaves; ++i) {
    first.send("save_api_key", {{"provider", "first " + std::to_string(i)}, {"apiKey", "k"}});
    second.send("save_api_key", {{"provider", "second " + std::to_string(i)}, {"apiKey", "k"}});
  }
  for (Runner* runner : {&first, &second}) {
    for (const std::string& answer : runner->answers()) {
      EXPECT_TRUE(answer.starts_with(R"({"success":true,)")) << answer;
    }
  }
  auto stored = api_keys::parse_stored_keys(read_bytes(key_file()));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->keys.size(), 2u * kSaves);
}

}  // namespace
}  // namespace moskel
