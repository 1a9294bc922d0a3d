/*
 * Runs starting_folder over a table of documents and home folders, against a real tree made under
 * the build folder. The documents folder wins when it is an absolute path to an existing
 * directory, then the home folder if it exists, else the result is empty. The tree has to stand
 * before the table runs, and the working folder is changed meanwhile and put back at the end.
 */
#include "shell/dialog_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace moskel::shell {
namespace {

namespace fs = std::filesystem;

TEST(DialogFolder, StartsInDocumentsElseHomeNeverTheWorkingFolder) {
  const fs::path root = fs::path(MOSKEL_BINARY_DIR) / "dialog_folder_test";
  fs::remove_all(root);
  fs::create_directories(root / "home" / "Documents");
  std::ofstream(root / "home" / "plain-file");
  // Relative names would be read against the working folder, which is the place to avoid.
  const fs::path working = fs::current_path();
  // From here the relative name Documents does exist, so an existence check alone would accept it.
  fs::current_path(root / "home");

  struct Case {
    const char* name;
    std::optional<fs::path> documents;
    fs::path home;
    std::optional<fs::path> expected;
  } cases[] = {
      {"documents", root / "home" / "Documents", root / "home", root / "home" / "Documents"},
      {"no documents folder set", std::nullopt, root / "home", root / "home"},
      {"documents folder gone", root / "home" / "Gone", root / "home", root / "home"},
      {"documents is a file", root / "home" / "plain-file", root / "home", root / "home"},
      {"relative documents", fs::path("Documents"), root / "home", root / "home"},
      {"no home either", root / "home" / "Gone", root / "nowhere", std::nullopt},
      {"empty names", fs::path(), fs::path(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(starting_folder(c.documents, c.home), c.expected) << c.name;
  }
  fs::current_path(working);
}

}  // namespace
}  // namespace moskel::shell
