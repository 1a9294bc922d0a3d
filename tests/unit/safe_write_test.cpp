#include "core/safe_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "core/file_read.h"
#include "support/unprivileged.h"

// Every umask call of this test program goes through here, so a test can see whether a write
// touched the process-wide umask (which races with files other threads create meanwhile).
namespace {
std::atomic<int> umask_calls = 0;
}
extern "C" mode_t umask(mode_t mask) {
  ++umask_calls;
  return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace moskel {
namespace {

namespace fs = std::filesystem;

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/moskel-safe-write-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(SafeWrite, ReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
  fs::path target = dir_ / "a.moskel";
  ASSERT_TRUE(write_file_atomically(target, "first version, longer"));
  ASSERT_TRUE(write_file_atomically(target, "second"));
  EXPECT_EQ(read(target), "second");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeWrite, ClearsTheTemporariesAKilledWriterLeftButNoneAWriterStillHolds) {
  auto place = [&](const char* name) {
    std::ofstream(dir_ / name) << "part of a save";
    return dir_ / name;
  };
  place("a.moskel");
  place(".a.moskel.tmp-Killed");  // its writer is gone
  const int held = open(place(".a.moskel.tmp-Active").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);  // as a writer at work holds it
  place(".b.moskel.tmp-Killed");  // another file's
  place(".a.moskel.tmp-longer1");  // not a name this writer gives
  fs::create_directory(dir_ / ".a.moskel.tmp-Folder");
  ASSERT_TRUE(write_file_atomically(dir_ / "a.moskel", "new"));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"a.moskel", ".a.moskel.tmp-Active", ".b.moskel.tmp-Killed",
                                         ".a.moskel.tmp-longer1", ".a.moskel.tmp-Folder"}));
  EXPECT_EQ(read(dir_ / "a.moskel"), "new");
  close(held);
}

TEST_F(SafeWrite, KeepsAnExistingFilesModeAndGivesNewOnesTheAskedMode) {
  fs::path secret = dir_ / "keys.dat";
  ASSERT_TRUE(write_file_atomically(secret, "x", 0600));
  struct stat st {};
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(write_file_atomically(secret, "y"));
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SafeWrite, GivesANewFileTheUmasksModeWithoutTouchingTheUmask) {
  const mode_t before = umask(027);
  const int calls = umask_calls;
  ASSERT_TRUE(write_file_atomically(dir_ / "new.txt", "x"));
  EXPECT_EQ(umask_calls, calls);
  umask(before);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SafeWrite, FailsWithTheSystemsReasonAndChangesNothing) {
  auto missing = write_file_atomically(dir_ / "no-such-folder" / "a.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A folder standing where the file should go: the rename fails, the temporary is removed.
  fs::create_directory(dir_ / "taken");
  fs::create_directory(dir_ / "taken" / "inner");
  ASSERT_FALSE(write_file_atomically(dir_ / "taken", "x"));
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inner"));
}

TEST_F(SafeWrite, FollowsLinksToTheFileTheyNameAndKeepsThem) {
  fs::create_directory(dir_ / "real");
  fs::create_symlink(fs::path("real") / "a.txt", dir_ / "relative");
  fs::create_symlink(dir_ / "relative", dir_ / "absolute");
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  struct Case {
    const char* link;
    const char* result;  // "" for success
  };
  const Case cases[] = {
      {"relative", ""},  // names a file not made yet: the write makes it
      {"absolute", ""},  // through the other link
      {"loop-a", "Too many levels of symbolic links (os error 40)"},
  };
  for (const Case& c : cases) {
    auto written = write_file_atomically(dir_ / c.link, c.link);
    EXPECT_EQ(written ? "" : written.error(), c.result) << c.link;
  }
  EXPECT_EQ(read(dir_ / "real" / "a.txt"), "absolute");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
  for (const char* link : {"relative", "absolute", "loop-a", "loop-b"}) EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  EXPECT_EQ(entries(), 5u);
}

TEST_F(SafeWrite, ReadsAndWritesOnlyAPathTheSystemTakesWhole) {
  ASSERT_TRUE(write_file_atomically(dir_ / "a.txt", "kept"));
  const std::string cut = (dir_ / "a.txt").string() + std::string(1, '\0') + ".moskel";
  auto written = write_file_atomically(cut, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the path holds a NUL character");
  auto read_back = read_regular_file(cut, 100);
  ASSERT_FALSE(read_back);
  EXPECT_EQ(read_back.error(), "the path holds a NUL character");
  EXPECT_EQ(read(dir_ / "a.txt"), "kept");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeWrite, RewritesInPlaceWhatTheUserMayWriteWhereNoFileCanBeMade) {
  // A shared folder the user may read but not add to, a folder of their own, and a sticky one
  // where they may add files but not replace another's.
  const fs::path shared = dir_ / "shared", own = dir_ / "own", sticky = dir_ / "sticky";
  for (const fs::path& folder : {shared, own, sticky}) fs::create_directory(folder);
  const uid_t user = testing::unprivileged_uid();
  const gid_t group = testing::unprivileged_gid();
  auto place = [&](const fs::path& path, const std::string& text, mode_t mode, bool users = false) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    if (users) {
      ASSERT_EQ(chown(path.c_str(), user, group), 0);
    }
  };
  const std::string old_text = "an older and much longer content";
  const std::string long_name(250, 'n');  // too long to take the temporary file's prefix and suffix
  place(shared / "writable.txt", old_text, 0666);
  place(shared / "read-only.txt", old_text, 0444);
  place(shared / "linked.txt", old_text, 0666);
  place(shared / "private.dat", old_text, 0644, true);
  place(sticky / "theirs.txt", old_text, 0666);
  place(own / long_name, old_text, 0644, true);
  ASSERT_EQ(mkfifo((shared / "pipe").c_str(), 0666), 0);
  fs::create_symlink(fs::path("..") / "shared" / "linked.txt", own / "link.txt");
  ASSERT_EQ(chmod(shared.c_str(), 0555), 0);
  ASSERT_EQ(chown(own.c_str(), user, group), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);

  auto label = [&](const fs::path& path) {
    return path.filename() == long_name ? std::string("the long name") : path.filename().string();
  };
  struct Case {
    fs::path path;
    bool replace_mode;  // made private (0600) as the key file is
    const char* result;  // "" for success
  };
  const std::vector<Case> cases = {
      {shared / "writable.txt", false, ""},
      {shared / "read-only.txt", false, "Permission denied (os error 13)"},
      {shared / "missing.txt", false, "Permission denied (os error 13)"},
      {shared / "pipe", false, "Permission denied (os error 13)"},
      {own / "link.txt", false, ""},
      {shared / "private.dat", true, ""},
      {sticky / "theirs.txt", false, ""},
      {own / long_name, false, ""},
  };
  std::string expected, got = testing::run_unprivileged([&] {
    std::string results;
    for (const Case& c : cases) {
      auto written = c.replace_mode ? write_file_atomically(c.path, "new", 0600, ExistingMode::Replace)
                                    : write_file_atomically(c.path, "new");
      results += label(c.path) + ": " + (written ? "" : written.error()) + "\n";
    }
    return results;
  });
  for (const Case& c : cases) expected += label(c.path) + ": " + c.result + "\n";
  EXPECT_EQ(got, expected);
  ASSERT_EQ(chmod(shared.c_str(), 0755), 0);

  // Each file the user may write holds exactly the new text and kept its permissions (the private
  // one took those asked for); nothing else changed and nothing was left behind.
  const std::pair<fs::path, mode_t> replaced[] = {{shared / "writable.txt", 0666}, {shared / "linked.txt", 0666},
                                                 {shared / "private.dat", 0600}, {sticky / "theirs.txt", 0666},
                                                 {own / long_name, 0644}};
  for (const auto& [path, mode] : replaced) {
    EXPECT_EQ(read(path), "new") << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
  EXPECT_EQ(read(shared / "read-only.txt"), old_text);
  EXPECT_TRUE(fs::is_symlink(own / "link.txt"));
  EXPECT_FALSE(fs::exists(shared / "missing.txt"));
  for (const fs::path& folder : {shared, own, sticky}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
    }
  }
}

// Enters a mount namespace of its own (through a user namespace where the process is not root), so
// that a file system mounted there is seen by this process alone and goes with it. Empty when it
// did; else why not.
std::string enter_own_mounts() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no mount namespace to be had";
    auto put = [](const char* file, const std::string& text) {
      int fd = open(file, O_WRONLY | O_CLOEXEC);
      bool done = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return done;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "no user namespace to be had";
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts cannot be made private";
  return "";
}

TEST_F(SafeWrite, AFileRewrittenInPlaceStaysWholeWhenTheNewTextDoesNotFit) {
  // The name is too long to take the temporary file's prefix and suffix, so the file is rewritten
  // in place; its new text is longer than the old by more than there is room for. Each case runs
  // in a child of its own, which sets up where the text cannot go.
  const fs::path file = dir_ / std::string(250, 'n');
  std::string old_text(64 * 1024, '\0');
  for (std::size_t i = 0; i < old_text.size(); ++i) old_text[i] = static_cast<char>('a' + i % 26);
  const std::string new_text(256 * 1024, 'N');
  // Each makes the old file, then the place too small for the new text; empty when it could.
  auto full_file_system = [&]() -> std::string {
    // Small, of the test's own (in the child's own mount namespace), and filled up.
    if (std::string why = enter_own_mounts(); !why.empty()) return "!skip: " + why;
    if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) return "!skip: no tmpfs to mount";
    std::ofstream(file, std::ios::binary) << old_text;
    int filler = open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string chunk(4096, 'f');
    while (write(filler, chunk.data(), chunk.size()) > 0) {
    }
    const int full = errno;
    close(filler);
    return full == ENOSPC ? "" : "!the file system did not fill up: " + os_error_text(full);
  };
  auto file_size_limit = [&]() -> std::string {
    std::ofstream(file, std::ios::binary) << old_text;
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the child
    const rlimit limit{128 * 1024, 128 * 1024};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "!no file size limit to be set";
  };
  struct Case {
    const char* where;
    std::function<std::string()> set_up;
    const char* failure;
  };
  const Case cases[] = {
      {"a full file system", full_file_system, "No space left on device (os error 28)"},
      {"a file size limit of the process", file_size_limit, "File too large (os error 27)"},
  };
  std::string skipped;  // the cases that cannot run here, and why
  for (const Case& c : cases) {
    const std::string answer = testing::run_in_child([&]() -> std::string {
      if (std::string failed = c.set_up(); !failed.empty()) return failed;
      if (read(file) != old_text) return "!the old file could not be made";
      auto written = write_file_atomically(file, new_text);
      std::string report = written ? "written" : written.error();
      const std::string now = read(file);
      if (now != old_text) {
        report += "; the old file changed: " + std::to_string(now.size()) + " bytes, " +
                  std::to_string(std::count(now.begin(), now.end(), 'N')) + " of the new text";
      }
      for (const auto& entry : fs::directory_iterator(dir_)) {
        if (entry.path().filename().string().starts_with(".")) report += "; left behind: " + entry.path().string();
      }
      return report;
    });
    fs::remove(file);
    if (answer.starts_with("!skip: ")) {
      skipped += std::string(skipped.empty() ? "" : "; ") + c.where + ": " + answer.substr(7);
      continue;
    }
    EXPECT_EQ(answer, c.failure) << c.where;
  }
  // The cases that ran have been judged; one that could not run fails the test, as on CI, which runs
  // as root, every case can.
  if (!skipped.empty()) FAIL() << "cases that could not run: " << skipped;
}

}  // namespace
}  // namespace moskel
