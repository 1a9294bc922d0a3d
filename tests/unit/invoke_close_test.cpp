// The headless runner's close while its calls wait on what never ends, as the program's close
// after its window has gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/child_process.h"

namespace {

std::string in_build(const char* name) {
  std::string path = MOSKEL_BINARY_DIR;
  path += '/';
  path += name;
  return path;
}

// A name server that never answers holds the name look-up of an AI request for as long as the
// system's resolver options say (minutes, with long time-outs): here every look-up is held for
// ever. A close while requests wait on it, one provider and several at once, ends within a moment
// all the same, each call answered.
TEST(MoskelInvoke, ClosesAtOnceWhileAiRequestsWaitOnANameLookUpThatNeverEnds) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/moskel-lookup-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path report = dir / "held";
  auto held = [&] {
    std::ifstream in(report);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) count += line == "getaddrinfo";
    return count;
  };
  {
    moskel::testing::ChildProcess invoke(
        {in_build("moskel-invoke"), "--close-at-end"},
        // A sanitized runner wants its runtime first of all libraries; the preloaded one comes
        // before it by design, and the option only lifts that check.
        {"LD_PRELOAD=" + in_build("moskel-stuck-calls.so"), "ASAN_OPTIONS=verify_asan_link_order=0",
         "MOSKEL_STUCK_LOOKUPS=1",
         "MOSKEL_STUCK_REPORT=" + report.string(), "XDG_DATA_HOME=" + (dir / "data").string()});
    ASSERT_TRUE(invoke.running());
    ASSERT_TRUE(invoke.write_line(R"({"cmd":"save_api_key","args":{"provider":"openai","apiKey":"sk-test"}})"));
    ASSERT_TRUE(invoke.read_line().has_value());
    ASSERT_TRUE(invoke.write_line(R"({"cmd":"send_to_ai","args":{"provider":"openai","prompt":"p"}})"));
    ASSERT_TRUE(invoke.write_line(
        R"({"cmd":"send_to_multiple_ai","args":{"prompt":"p","requests":[{"provider":"openai"},{"provider":"openai"}]}})"));
    // Each of the three exchanges is inside its look-up.
    const auto reached_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (held() < 3 && std::chrono::steady_clock::now() < reached_by) usleep(10'000);
    ASSERT_EQ(held(), 3) << "not every request reached its name look-up";

    const auto closed = std::chrono::steady_clock::now();
    invoke.close_input();
    std::set<std::string> ids;
    while (auto line = invoke.read_line(std::chrono::seconds(10))) ids.insert(line->substr(0, line->find(',')));
    const auto took = std::chrono::steady_clock::now() - closed;
    EXPECT_EQ(ids, (std::set<std::string>{R"({"id":1)", R"({"id":2)"}));
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  fs::remove_all(dir);
}

}  // namespace
