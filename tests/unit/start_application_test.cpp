#include "main/start_application.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "core/json_reader.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

class FakeShell : public ShellHost {
 public:
  shell::WindowControl& window() override { return window_; }
  shell::DialogService& dialogs() override { return dialogs_; }

  int run(config::AppContext context, std::function<void(Call&&)> handler) override {
    window_label = context.configuration.windows.at(0).label;
    has_index = context.page_assets && context.page_assets->find("/index.html") != nullptr;
    for (const char* name : {"greet", "no_such_command"}) {
      Call call;
      call.name = name;
      call.payload = Json{{"name", "Ada"}};
      call.reply = [this](Answer a) { answers.push_back(a.json); };
      handler(std::move(call));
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
                                      R"("Command no_such_command not found")"}));
}

TEST(StartApplication, ContextThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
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
