/*
 * Tests what a page hears when its messages pass through PageRouter. Messages without the right
 * key, or from a document that is not local, are left to the host unanswered. For the rest, names
 * beginning with "plugin:" must pass the real main-window permissions before the shell serves
 * them, and other names go to the backend, here a callback that knows one command. Routed ties
 * these parts together and returns each outcome as one optional string.
 */
#include "shell/page_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/app_configuration.h"
#include "config/permission_table.h"
#include "support/scripted_dialogs.h"

namespace moskel::shell {
namespace {

constexpr const char* kKey = "0123456789abcdef";

// The program's route with a backend that knows one command, `greet`.
class Routed {
 public:
  // The backend callback holds this, so a Routed must stay where it was built. Returning false
  // tells the router that the name is unknown, and the router then answers "Command ... not found"
  // itself.
  Routed()
      : router_(kKey,
                {permissions_, dialogs, config::kProductName, "2.1.0", config::kAppIdentifier},
                [this](Call&& call) {
                  if (call.name != "greet") return false;
                  backend_calls.push_back(call.name);
                  call.reply(resolve_with("hello"));
                  return true;
                }) {}

  // What the page hears for `message` from `source`: "ok VALUE", "err TEXT", or nothing when the
  // router leaves the message to the host.
  std::optional<std::string> answer(std::string_view message, const CallSource& source) {
    // The answer callback writes to this local by reference, and it is read as soon as receive
    // returns, so the answer has to arrive within that call.
    std::optional<std::string> heard;
    const bool taken = router_.receive(message, source, [&](Answer a) {
      heard = (a.ok ? "ok " : "err ") + a.json;
    });
    if (!taken) {
      EXPECT_FALSE(heard) << "a message left to the host is not answered";
      return std::nullopt;
    }
    EXPECT_TRUE(heard) << "every call taken is answered";
    // Keeps a call that was taken but never answered apart from nullopt, which means that the
    // message was left to the host.
    return heard ? heard : std::optional<std::string>("unanswered");
  }

  testing::ScriptedDialogs dialogs;
  std::vector<std::string> backend_calls;

 private:
  // Members are built in order of declaration: this and dialogs must stay above router_, whose
  // initialiser uses both.
  PermissionTable permissions_ = config::main_window_permissions();
  PageRouter router_;
};

// The third field marks the source as local. The cases below vary this value: false there for a
// foreign document, and another label for a different window.
const CallSource kOwnPage{"main", "main", true, "moskel://localhost/index.html"};

TEST(PageRouter, AnswersEveryCallOfTheOwnPageInOnePlace) {
  struct Case {
    const char* what;
    std::string message;
    CallSource source;
    std::optional<std::string> heard;  // ending in "*": what it starts with
  };
  const std::string key = kKey;
  const Case cases[] = {
      {"no key", R"({"cmd":"greet"})", kOwnPage, std::nullopt},
      {"a wrong key", "0123456789abcdeX" + std::string(R"({"cmd":"greet"})"), kOwnPage, std::nullopt},
      {"another document", key + R"({"cmd":"greet"})",
       {"main", "main", false, "https://example.org/"}, std::nullopt},
      {"a backend command", key + R"({"cmd":"greet"})", kOwnPage, R"(ok "hello")"},
      {"a name nobody knows", key + R"({"cmd":"nope"})", kOwnPage, R"(err "Command nope not found")"},
      {"a broken call", key + "{", kOwnPage, R"(err "bad call: *)"},
      {"a shell command", key + R"({"cmd":"plugin:app|name"})", kOwnPage, R"(ok "Moskel Vav")"},
      {"a shell command outside the grant", key + R"({"cmd":"plugin:shell|open"})", kOwnPage,
       R"(err "Command plugin:shell|open not allowed by ACL")"},
      {"a shell command from another window", key + R"({"cmd":"plugin:app|name"})",
       {"other", "other", true, "moskel://localhost/index.html"},
       R"(err "Command plugin:app|name not allowed by ACL")"},
      {"a granted shell command this shell does not offer", key + R"({"cmd":"plugin:dialog|ask"})",
       kOwnPage, R"(err "Command plugin:dialog|ask not found")"},
      {"a dialog command without its message", key + R"({"cmd":"plugin:dialog|message"})", kOwnPage,
       R"(err "invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing required key message")"},
  };
  for (const Case& c : cases) {
    // A fresh Routed for each case, so the count of backend calls covers this message alone.
    Routed routed;
    auto heard = routed.answer(c.message, c.source);
    if (c.heard && c.heard->ends_with('*')) {
      ASSERT_TRUE(heard) << c.what;
      // Cuts off the star and compares only the beginning, so the case does not depend on the
      // parser's exact wording.
      EXPECT_TRUE(heard->starts_with(c.heard->substr(0, c.heard->size() - 1))) << *heard;
    } else {
      EXPECT_EQ(heard, c.heard) << c.what;
    }
    // The first three cases also name greet, so a count of 0 shows that they were turned away
    // before the backend, not merely left unanswered.
    EXPECT_EQ(routed.backend_calls.size(), c.heard == R"(ok "hello")" ? 1u : 0u) << c.what;
  }
}

TEST(PageRouter, OpensThePagesDialogsUnderTheProgramsName) {
  Routed routed;
  // One answer is queued for two dialogs: the message dialog is heard as null and the confirm
  // dialog as true.
  routed.dialogs.queue_answers(Json::array({true}));
  const std::string key = kKey;
  EXPECT_EQ(routed.answer(key + R"({"cmd":"plugin:dialog|message","args":{"message":"Hi"}})", kOwnPage),
            "ok null");
  EXPECT_EQ(routed.answer(key + R"({"cmd":"plugin:dialog|confirm","args":{"message":"Sure?"}})", kOwnPage),
            "ok true");
  const Json requests = routed.dialogs.requests()["requests"];
  ASSERT_EQ(requests.size(), 2u);
  // Neither call sends a title, so the router must have put in the product name it was built with.
  for (const Json& request : requests) EXPECT_EQ(request["title"], "Moskel Vav") << request;
  EXPECT_EQ(requests[0]["kind"], "alert");
  EXPECT_EQ(requests[1]["kind"], "confirm");
}

}  // namespace
}  // namespace moskel::shell
