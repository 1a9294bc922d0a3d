/*
 * Checks the path from start_application through a shell to the command backend, and how start-up
 * ends when it fails. A fake shell takes the place of a real one: it looks into the context, sends
 * three calls through a page router and stores the answers for comparison. The failure test runs
 * in a child process, because the system call filter it installs cannot be taken off again.
 */
#include "main/start_application.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "core/json_reader.h"
#include "shell/page_router.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

class FakeShell : public ShellHost {
 public:
  shell::WindowControl& window() override { return window_; }
  shell::DialogService& dialogs() override { return dialogs_; }

  // The fixed 7 lets the test see that start_application hands the shell's own return value back
  // to its caller.
  int run(config::AppContext context, std::function<bool(Call&&)> backend) override {
    window_label = context.configuration.windows.at(0).label;
    has_index = context.page_assets && context.page_assets->find("/index.html") != nullptr;
    const config::AppConfiguration& configuration = context.configuration;
    shell::PageRouter router("key", {context.permissions, dialogs_, configuration.product_name,
                                     configuration.version, configuration.identifier},
                             std::move(backend));
    // A known command, an unknown one and a plugin-style name. Answers are compared in this order,
    // so the list and the expected vector have to change together.
    for (const char* name : {"greet", "no_such_command", "plugin:app|name"}) {
      Call call;
      call.name = name;
      call.payload = Json{{"name", "Ada"}};
      call.reply = [this](Answer a) { answers.push_back(a.json); };
      router.run(std::move(call), {window_label, window_label, true, "moskel://localhost/"});
    }
    return 7;
  }

  testing::RecordingWindow window_;
  testing::ScriptedDialogs dialogs_;
  std::string window_label;
  bool has_index = false;
  std::vector<std::string> answers;
};

TEST(StartApplication, BuildsTheContextThenRunsTheShellWithTheCommandTable) {
  FakeShell shell;
  EXPECT_EQ(start_application(shell), 7);
  EXPECT_EQ(shell.window_label, "main");
  EXPECT_TRUE(shell.has_index);
  EXPECT_EQ(shell.answers,
            (std::vector<std::string>{R"("Hello, Ada! Welcome to Moskel.")",
                                      R"("Command no_such_command not found")",
                                      R"("Moskel Vav")"}));
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;
#endif

// From here on this process's getrandom calls fail with EIO, as on a system whose random source is
// broken.
bool break_random_source() {
  // Jump counts are relative to the next instruction. On another architecture the first test falls
  // through to ALLOW, since call numbers differ there; on a match it skips that line, loads the
  // call number, and only getrandom reaches the ERRNO return.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The no-new-privileges flag has to come first: without it the kernel refuses a filter from a
  // process that lacks CAP_SYS_ADMIN.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(StartApplication, EndsWithTheStartUpStatusWhenTheRandomSourceFails) {
  if (kAuditArch == 0) FAIL() << "no seccomp architecture value for this machine: the random source cannot be broken";
  EXPECT_EXIT(
      {
        if (!break_random_source()) std::_Exit(2);
        FakeShell shell;
        std::_Exit(start_application(shell));
      },
      ::testing::ExitedWithCode(kFatalExitStatus), "moskel-vav: an error occurred while starting the "
                                                   "application: the system random source failed");
}

TEST(StartApplication, ContextThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  // The size is read inside the callback because pthread_self must name the context thread, not
  // the test's own.
  ASSERT_TRUE(run_on_context_thread([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }));
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace moskel
