/*
 * Tests which commands a window may call and how window labels match patterns. check_command is
 * run against the real main-window table: names that begin with "plugin:" need a grant, a matching
 * window and a local source, while other names pass unchecked. A successful check returns the
 * grants that matched, a refusal the text the page hears.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include "config/permission_table.h"

namespace moskel::shell {
namespace {

struct CheckCase {
  std::string_view command;
  std::string_view window;
  bool local;
  bool allowed;
};

TEST(PermissionCheck, GrantsShellCommandsToMainWindowOnly) {
  const PermissionTable table = config::main_window_permissions();
  const CheckCase cases[] = {
      {"plugin:dialog|message", "main", true, true},
      {"plugin:dialog|confirm", "main", true, true},
      {"plugin:dialog|ask", "main", true, true},  // granted twice, acts as once
      {"plugin:app|version", "main", true, true},
      {"plugin:window|title", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:window|start_dragging", "main", true, false},
      {"plugin:dialog|message", "other", true, false},
      {"plugin:dialog|message", "main", false, false},
      {"plugin:", "main", true, false},
      // The program's own commands are never checked, known or not.
      {"greet", "other", false, true},
      {"Greet", "main", true, true},
      {"", "main", true, true},
  };
  for (const CheckCase& c : cases) {
    // The address is the same foreign one in each case, local or not, so the local flag decides
    // and not the address.
    auto result = check_command(table, c.command, {c.window, "", c.local, "https://example.com/"});
    EXPECT_EQ(result.ok(), c.allowed) << c.command << " from " << c.window;
    // The error is read only when there is one; a command allowed by mistake has already failed
    // the line above.
    if (!c.allowed && !result.ok()) {
      EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(PermissionCheck, TableHoldsTheDefaultSets) {
  const PermissionTable table = config::main_window_permissions();
  // Pins the size of the table, duplicates included, so adding or removing a grant means changing
  // this number.
  EXPECT_EQ(table.allowed.size(), 93u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.check_program_commands);
  auto twice = check_command(table, "plugin:dialog|open", {"main", "", true, ""});
  ASSERT_TRUE(twice.ok());
  // Both matching grants come back, not just the first.
  EXPECT_EQ(twice->size(), 2u);
}

TEST(LabelPattern, MatchesWithStars) {
  struct Case {
    std::string_view pattern, label;
    bool match;
  } cases[] = {{"main", "main", true}, {"main", "mainx", false}, {"*", "", true},
               {"ma*", "main", true},  {"*in", "main", true},    {"m*x", "main", false},
               {"", "main", false}};
  // A star stands for any run of characters, even none, so "*" matches an empty label. The rest
  // must fit to the end: "m*x" fails on "main", and "main" does not match "mainx".
  for (const Case& c : cases) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
  }
}

}  // namespace
}  // namespace moskel::shell
