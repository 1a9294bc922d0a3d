// The headless runner end to end: real process, real command table, one answer line per call.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

// Gives the answers as a set, so their order does not matter and equal lines would count once. A
// runner that cannot be started or exits with a nonzero status fails the test here.
std::set<std::string> run_invoke(const std::string& input) {
  // One input file a test: the tests run side by side as processes of their own.
  std::string in_path = std::string(MOSKEL_BINARY_DIR) + "/invoke_test_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // shell opens it.
  std::ofstream(in_path) << input;
  std::string command = std::string(MOSKEL_BINARY_DIR) + "/moskel-invoke < " + in_path;
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> lines;
  char buffer[4096];
  // One fgets takes at most 4095 bytes; a longer answer would enter the set in pieces.
  while (pipe && fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.insert(line);
  }
  EXPECT_EQ(pipe ? pclose(pipe) : -1, 0);
  return lines;
}

TEST(MoskelInvoke, AnswersEveryCallLineByItsNumber) {
  // Numbers count input lines from 0, the unreadable one included. The space ending the second
  // command is part of its name, hence the two spaces in its answer.
  auto lines = run_invoke(
      "{\"cmd\":\"greet\",\"args\":{\"name\":\"Ada\"}}\n"
      "{\"cmd\":\"greet \",\"args\":{}}\n"
      "{\"cmd\":\"set_window_title\",\"args\":{\"title\":\"\"}}\n"
      "{\"cmd\":\"greet\",\"bytes\":true}\n"
      "not json\n");
  std::set<std::string> expected = {
      R"({"id":0,"ok":"Hello, Ada! Welcome to Moskel."})",
      R"({"id":1,"err":"Command greet  not found"})",
      R"({"id":2,"ok":null})",
      R"({"id":3,"err":"invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload"})",
      R"({"id":4,"err":"bad call line: expected ident at line 1 column 2"})",
  };
  EXPECT_EQ(lines, expected);
}

TEST(MoskelInvoke, ACallLineReadsANumberTooSmallForADoubleAsZeroAndRefusesOneTooLarge) {
  const std::string path = std::string(MOSKEL_BINARY_DIR) + "/invoke_test_tiny.moskel";
  const std::string project =
      R"({"version":"1.0.0","metadata":{"name":"n","createdAt":"c","modifiedAt":"m"},"workspace":{},"settings":)";
  const std::string save = R"({"cmd":"save_project","args":{"path":")" + path + R"(","project":)" + project;
  // The load reads back what the first save wrote, so the zeros and their signs are checked
  // through the file as well.
  auto lines = run_invoke(save + R"({"zoom":1e-400,"scrollX":-1e-400}}}})" "\n" +
                          R"({"cmd":"load_project","args":{"path":")" + path + "\"}}\n" +
                          save + R"({"zoom":1e400}}}})" "\n");
  std::remove(path.c_str());
  // The refusal's column is the save prefix plus the 13 characters of {"zoom":1e400, which is the
  // number's last digit.
  const std::set<std::string> expected = {
      R"({"id":0,"ok":null})",
      R"({"id":1,"ok":)" + project + R"({"scrollX":-0.0,"zoom":0.0}}})",
      R"({"id":2,"err":"bad call line: number out of range at line 1 column )" +
          std::to_string(save.size() + 13) + "\"}",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
