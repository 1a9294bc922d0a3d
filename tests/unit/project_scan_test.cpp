// The folder scan over a tree with everything a real disk may hold: links that loop, a FIFO and
// a device named like projects, names that are not UTF-8, folders it must not enter or cannot;
// and scans of a tree that takes seconds, which hold no task worker and stop at the close.
#include "modules/projects/project_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/json_reader.h"
#include "main/backend.h"
#include "support/large_tree.h"
#include "support/lan_peer.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

namespace fs = std::filesystem;

class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "moskel-scan-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    chmod(root_.c_str(), 0755);
  }
  ~Tree() {
    std::error_code ignored;
    for (const auto& locked : locked_) fs::permissions(locked, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  std::string path(const std::string& relative = "") const {
    return relative.empty() ? root_.string() : (root_ / relative).string();
  }

  void project(const std::string& relative, const std::string& name, const std::string& modified,
               const std::string& extra = "") {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative)
        << R"({"version":"1.0.0","metadata":{"name":")" << name
        << R"(","createdAt":"c","modifiedAt":")" << modified << "\"" << extra
        << R"(},"workspace":{"blocks":{}},"settings":{}})";
  }
  void file(const std::string& relative, const std::string& bytes) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  void lock(const std::string& relative) {
    fs::create_directories(root_ / relative);
    chmod((root_ / relative).c_str(), 0);
    locked_.push_back(root_ / relative);
  }

 private:
  fs::path root_;
  std::vector<fs::path> locked_;
};

// The scan as a user without root's right to read every folder: through the real command table
// in a process of its own.
std::string scan_as_nobody(const std::string& folder) {
  std::string input = fs::temp_directory_path() / ("moskel-scan-call-" + std::to_string(getpid()));
  std::ofstream(input) << write_compact(Json{{"cmd", "scan_projects_folder"}, {"args", {{"folderPath", folder}}}})
                       << "\n";
  chmod(input.c_str(), 0644);
  // Root reads any folder whatever its mode, so it gives up its rights first.
  std::string drop_root = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::string command = drop_root + std::string(MOSKEL_BINARY_DIR) + "/moskel-invoke < " + input;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  std::remove(input.c_str());
  return out;
}

std::string names_in_order(const std::vector<projects::ProjectSummary>& found) {
  std::string names;
  for (const auto& summary : found) names += summary.name + " ";
  return names;
}

TEST(ProjectScan, FindsEveryProjectOnceNewestFirstAndPassesOverTheRest) {
  Tree tree;
  tree.project("a.moskel", "a", "2024-05-01T10:00:00.000Z", R"(,"description":"D","tags":["x"])");
  tree.project("b.moskel", "b", "2024-05-01T10:00:00Z");
  tree.project("x.y.moskel", "xy", "2025-01-01T00:00:00Z");
  tree.project("sub/deeper/c.moskel", "c", "2024-12-31T23:59:59.999Z");
  tree.project("Target/t.moskel", "T", "2001");
  tree.project("targets/t.moskel", "ts", "2002");
  tree.project("node_modules2/n.moskel", "n2", "2003");
  tree.project("folder.moskel/inner.moskel", "inner", "2004");
  tree.project("\xff\xfe-bytes.moskel", "bytes", "2005");
  tree.project("\xff-dir/in.moskel", "in-bytes-dir", "2006");
  // Not taken: other extensions, upper case, hidden or skipped folders.
  for (const char* name : {"Plan.MOSKEL", "plan.moskel.bak", ".moskel", "plan", ".git/g.moskel",
                           ".cache/c.moskel", "target/t.moskel", "node_modules/n.moskel"}) {
    tree.project(name, "skipped", "9999");
  }
  tree.file("broken.moskel", "{\"version\":");
  tree.file("latin1.moskel", "\xE9");
  ASSERT_EQ(mkfifo(tree.path("fifo.moskel").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", tree.path("zero.moskel"));
  fs::create_symlink("/nowhere", tree.path("dangling.moskel"));
  // Links back up the tree, and two ways into one folder.
  fs::create_directory_symlink(tree.path(), tree.path("sub/up"));
  fs::create_directory_symlink(tree.path("sub"), tree.path("sub/deeper/again"));
  fs::create_directory_symlink(tree.path("sub/deeper"), tree.path("also-deeper"));

  auto found = projects::scan_projects_folder(tree.path());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(names_in_order(*found).substr(0, 20), "xy c b a in-bytes-di");
  std::multiset<std::string> names;
  for (const auto& summary : *found) names.insert(summary.name);
  EXPECT_EQ(names, (std::multiset<std::string>{"xy", "c", "b", "a", "in-bytes-dir", "bytes", "inner",
                                                "n2", "ts", "T"}));
  for (const auto& summary : *found) {
    if (summary.name == "a") {
      EXPECT_EQ(write_compact(OrderedJson(summary)),
                R"({"path":")" + tree.path("a.moskel") + R"(","name":"a","description":"D","tags":["x"],"modifiedAt":"2024-05-01T10:00:00.000Z"})");
    }
    if (summary.name == "b") {
      EXPECT_EQ(write_compact(OrderedJson(summary)),
                R"({"path":")" + tree.path("b.moskel") + R"(","name":"b","description":null,"tags":[],"modifiedAt":"2024-05-01T10:00:00Z"})");
    }
    if (summary.name == "bytes") {
      EXPECT_EQ(summary.path, tree.path("\xEF\xBF\xBD\xEF\xBF\xBD-bytes.moskel"));
    }
    if (summary.name == "in-bytes-dir") {
      EXPECT_EQ(summary.path, tree.path("\xEF\xBF\xBD-dir/in.moskel"));
    }
  }
  // A folder given with its separator gets no second one.
  auto with_slash = projects::scan_projects_folder(tree.path() + "/");
  ASSERT_TRUE(with_slash);
  EXPECT_EQ(with_slash->size(), found->size());
  for (const auto& summary : *with_slash) EXPECT_EQ(summary.path.find("//"), std::string::npos) << summary.path;
}

TEST(ProjectScan, RefusesOnlyForTheChosenFolderItself) {
  Tree tree;
  tree.file("plain.txt", "x");
  const std::string cases[][2] = {
      {"", "Folder not found: "},
      {tree.path("absent"), "Folder not found: " + tree.path("absent")},
      {tree.path("plain.txt"), "Not a directory: " + tree.path("plain.txt")},
  };
  for (const auto& c : cases) {
    auto found = projects::scan_projects_folder(c[0]);
    ASSERT_FALSE(found) << c[0];
    EXPECT_EQ(found.error(), c[1]);
  }
  auto empty = projects::scan_projects_folder(tree.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ProjectScan, AFolderThatCannotBeListedIsSkippedUnlessItIsTheChosenOne) {
  Tree tree;
  tree.project("open/p.moskel", "visible", "2");
  tree.project("locked/hidden.moskel", "hidden", "1");
  tree.lock("locked");
  tree.project("closed/q.moskel", "q", "1");
  tree.lock("closed");

  std::string answer = scan_as_nobody(tree.path());
  EXPECT_EQ(answer, R"({"id":0,"ok":[{"path":")" + tree.path("open/p.moskel") +
                        R"(","name":"visible","description":null,"tags":[],"modifiedAt":"2"}]})" + "\n");
  EXPECT_EQ(scan_as_nobody(tree.path("closed")),
            R"({"id":0,"err":"Failed to read directory )" + tree.path("closed") +
                R"x(: Permission denied (os error 13)"})x" + "\n");
}

TEST(ProjectScan, ScansOfALargeTreeHoldNoTaskWorkerAndStopAtTheClose) {
  using namespace std::chrono_literals;
  testing::LargeTree tree;
  testing::RecordingWindow window;
  testing::ScriptedDialogs dialogs;
  auto backend = std::make_unique<Backend>(make_app_state("id", "name"), window, dialogs);
  auto start = [&](const char* command, Json args) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto answer = answered->get_future();
    Call call{command, std::move(args), [answered](Answer a) { answered->set_value(std::move(a)); }};
    EXPECT_TRUE(backend->dispatch(std::move(call))) << command;
    return answer;
  };
  // More scans than there are task workers, as a scan button pressed again and again makes.
  std::vector<std::future<Answer>> scans;
  for (unsigned i = 0; i <= kTaskWorkers; ++i) scans.push_back(start("scan_projects_folder", {{"folderPath", tree.root()}}));
  ASSERT_TRUE(testing::eventually([&] { return tree.walked_now(); })) << "no scan began";

  // Commands that must answer at once still do: a task, and the deciding part of a wait on a peer.
  const std::pair<const char*, const char*> at_once[] = {
      {"set_window_title", "null"},
      {"accept_transfer", R"({"success":false,"error":"Transfer not found"})"},
      {"send_project_to_peer", R"({"success":false,"message":"LAN sharing is not running. Start sharing first."})"},
  };
  const Json args{{"title", "t"}, {"offerId", "none"}, {"peerAddress", "127.0.0.1"}, {"peerPort", 1},
                  {"projectName", "p"}, {"projectData", "d"}};
  for (const auto& [command, answer] : at_once) {
    auto answered = start(command, args);
    // A bound for a loaded machine; behind the scans the command waits for a whole walk.
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready) << command << " waited behind the scans";
    EXPECT_EQ(answered.get().json, answer) << command;
  }
  for (auto& scan : scans) {
    EXPECT_NE(scan.wait_for(0s), std::future_status::ready) << "a walk of the tree ended before the others answered";
  }

  // The window has closed: the scans stop where they are.
  const auto closing = std::chrono::steady_clock::now();
  backend.reset();
  const auto took = std::chrono::steady_clock::now() - closing;
  // About a second, with room for a loaded machine; a walk of the tree takes many.
  EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  for (auto& scan : scans) {
    ASSERT_EQ(scan.wait_for(0s), std::future_status::ready) << "a scan went unanswered";
    Answer a = scan.get();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(json::parse_json(a.json)->get<std::string>(),
              "Failed to read directory " + tree.root() + ": Operation canceled (os error 125)");
  }
}

}  // namespace
}  // namespace moskel
