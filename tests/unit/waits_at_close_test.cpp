// Every command of the real table that may answer later, taken from the table itself, put in the
// longest wait it can reach (a provider that holds its answer, a silent peer, a sender gone quiet,
// a dialog left open, a tree that takes seconds to walk, an image that takes the whole search
// budget), as many at once as there are task workers: meanwhile a refusal still answers at once,
// and the close ends every wait within about a second, each call answered. A command added to the
// table without a case here fails the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>

#include "core/json_reader.h"
#include "main/backend.h"
#include "main/command_table.h"
#include "modules/api_keys/key_store.h"
#include "modules/lan_discovery/fake_discovery.h"
#include "modules/qr_share/png_codec.h"
#include "support/fake_provider.h"
#include "support/finder_grid.h"
#include "support/large_tree.h"
#include "support/lan_peer.h"
#include "support/quiet_peers.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::FakeProvider;
using testing::FakeReply;

// Whether a child process of this one runs (the budgeted search through an image).
bool child_running() {
  const std::string parent = std::to_string(::getpid());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto end = text.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(text.substr(end + 2));
    std::string state, ppid;
    fields >> state >> ppid;
    if (ppid == parent && state != "Z") return true;
  }
  return false;
}

// One backend with everything its waits reach, and the calls waiting in it.
struct Harness {
  Harness(FakeProvider& provider, ai::ClientOptions ai, const testing::LargeTree& tree, std::string grid)
      : provider(provider), tree(tree), grid(std::move(grid)) {
    lan::LanSettings patient = lan::LanSettings::with_timeouts(120'000ms);
    patient.first_port = patient.last_port = 0;
    backend = std::make_unique<Backend>(
        make_app_state("id", "name", LanOptions{patient, std::make_shared<lan::FakeDiscovery>()}), window,
        dialogs, std::move(ai));
  }

  std::future<Answer> start(const std::string& command, Json args = Json::object()) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto answer = answered->get_future();
    Call call{command, std::move(args), [answered](Answer a) { answered->set_value(std::move(a)); }};
    EXPECT_TRUE(backend->dispatch(std::move(call))) << command;
    return answer;
  }
  Json call(const std::string& command, Json args = Json::object()) {
    return *json::parse_json(start(command, std::move(args)).get().json);
  }
  // `kTaskWorkers` calls of `command`, kept to be judged at the close.
  void wait(const std::string& command, const Json& args) {
    for (unsigned i = 0; i < kTaskWorkers; ++i) waiting.push_back(start(command, args));
  }
  std::uint16_t start_sharing() {
    call("start_lan_sharing");
    return call("get_lan_sharing_status")["port"].get<std::uint16_t>();
  }

  // Closes as the program does when its window has; returns how long that took. Should the close
  // hang, whatever holds it is let go after a bound, so that the test ends with its failure.
  std::chrono::steady_clock::duration close() {
    const auto began = std::chrono::steady_clock::now();
    auto closed = std::async(std::launch::async, [this] { backend.reset(); });
    if (closed.wait_for(30s) != std::future_status::ready) {
      dialogs.release(Json::array({nullptr, nullptr, nullptr, nullptr}));
      provider.release_held();
      peers.clear();
      senders.clear();
    }
    closed.wait();
    return std::chrono::steady_clock::now() - began;
  }

  FakeProvider& provider;
  const testing::LargeTree& tree;
  const std::string grid;  // an image that takes the whole search budget
  testing::RecordingWindow window;
  testing::ScriptedDialogs dialogs;
  std::unique_ptr<Backend> backend;
  std::vector<std::future<Answer>> waiting;
  std::vector<std::unique_ptr<testing::SilentPeer>> peers;
  std::vector<std::unique_ptr<testing::RawSender>> senders;
  std::vector<lan::TcpStream> greeted;
};

class WaitsAtTheClose : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/moskel-waits-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    certificates_ = testing::make_test_certificates(folder_ / "provider", FakeProvider::provider_hosts());
    auto png = qr::encode_png(testing::finder_grid(540, 3));
    ASSERT_TRUE(png);
    std::ofstream(folder_ / "grid.png", std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                               static_cast<std::streamsize>(png->size()));
    tree_ = new testing::LargeTree();
  }
  static void TearDownTestSuite() {
    delete tree_;
    fs::remove_all(folder_);
  }
  void SetUp() override {
    setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    api_keys::store_api_key(api_keys::KnownProvider::OpenAI, "sk-stored");
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  ai::ClientOptions ai_options() const {
    ai::ClientOptions o;
    o.connect_to = fake_.connect_to();
    o.ca_file = certificates_.ca_file;
    return o;
  }

  static inline fs::path folder_;
  static inline testing::TestCertificates certificates_;
  static inline testing::LargeTree* tree_ = nullptr;
  FakeProvider fake_{certificates_};
};

struct Case {
  const char* command;
  // Whether its calls still wait when the window closes; the others end on their own soon.
  bool waits_until_closed;
  // Puts the command's calls in their longest wait and returns once they are there.
  std::function<void(Harness&)> start;
};

// A dialog left open, as many times as there are task workers.
Case dialog(const char* command, Json args = Json::object()) {
  return Case{command, true, [command, args](Harness& h) {
                h.dialogs.queue_answers(Json::array({{{"hold", true}}, {{"hold", true}}, {{"hold", true}}, {{"hold", true}}}));
                h.wait(command, args);
                EXPECT_TRUE(testing::eventually([&] { return h.dialogs.held() == kTaskWorkers; })) << "the dialogs did not open";
              }};
}

// A request whose provider holds its answer.
Case held_request(const char* command, Json args) {
  return Case{command, true, [command, args](Harness& h) {
                FakeReply held;
                held.body = R"({"choices":[{"message":{"content":"late"}}]})";
                held.held = true;
                for (unsigned i = 0; i < kTaskWorkers; ++i) h.provider.queue(held);
                h.wait(command, args);
                h.provider.wait_for_requests(kTaskWorkers);
              }};
}

// Offers from senders that greet, offer and then go quiet, each answered by `command`.
Case quiet_offers(const char* command, bool waits) {
  return Case{command, waits, [command](Harness& h) {
                const std::uint16_t port = h.start_sharing();
                for (unsigned i = 0; i < kTaskWorkers; ++i) {
                  h.senders.push_back(std::make_unique<testing::RawSender>(port, "t" + std::to_string(i), "x"));
                  EXPECT_TRUE(h.senders.back()->hello_ok);
                }
                EXPECT_TRUE(testing::eventually(
                    [&] { return h.call("get_pending_transfers")["offers"].size() == kTaskWorkers; }));
                for (unsigned i = 0; i < kTaskWorkers; ++i) {
                  h.waiting.push_back(h.start(command, {{"offerId", "t" + std::to_string(i)}}));
                }
                // Each sender has the answer: an accepted one now waits for data that never comes.
                for (auto& sender : h.senders) EXPECT_TRUE(lan::read_message(sender->stream).ok());
              }};
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      dialog("show_open_dialog"),
      dialog("show_save_dialog", {{"defaultName", "Untitled.moskel"}}),
      dialog("show_folder_dialog"),
      dialog("show_confirm_dialog", {{"title", "t"}, {"message", "m"}}),
      dialog("show_export_dialog", {{"defaultName", "p"}, {"format", "md"}}),
      dialog("show_template_export_dialog", {{"defaultName", "t"}}),
      dialog("show_template_import_dialog"),
      dialog("show_qr_save_dialog", {{"defaultName", "q"}}),
      dialog("show_qr_open_dialog"),
      dialog("show_wizard_export_dialog", {{"defaultName", "w.json"}}),
      dialog("show_wizard_import_dialog"),
      {"scan_projects_folder", true,
       [](Harness& h) {
         h.wait("scan_projects_folder", {{"folderPath", h.tree.root()}});
         EXPECT_TRUE(testing::eventually([&] { return h.tree.walked_now(); })) << "no scan began";
       }},
      {"decode_qr_code", true,
       [](Harness& h) {
         h.wait("decode_qr_code", {{"path", h.grid}});
         EXPECT_TRUE(testing::eventually(child_running)) << "no search through the image began";
       }},
      held_request("send_to_ai", {{"provider", "openai"}, {"prompt", "p"}}),
      held_request("send_to_multiple_ai", {{"prompt", "p"}, {"requests", {{{"provider", "openai"}}}}}),
      held_request("analyze_text_with_ai", {{"provider", "openai"}, {"text", "the cat"}, {"locale", "en"}}),
      {"start_lan_sharing", false, [](Harness& h) { h.waiting.push_back(h.start("start_lan_sharing")); }},
      {"stop_lan_sharing", false,
       [](Harness& h) {
         h.start_sharing();
         h.waiting.push_back(h.start("stop_lan_sharing"));
       }},
      {"send_project_to_peer", true,
       [](Harness& h) {
         h.start_sharing();
         h.peers.push_back(std::make_unique<testing::SilentPeer>());
         testing::SilentPeer& silent = *h.peers.back();
         h.wait("send_project_to_peer", {{"peerAddress", "127.0.0.1"}, {"peerPort", silent.port()},
                                         {"projectName", "p"}, {"projectData", "d"}});
         for (unsigned i = 0; i < kTaskWorkers; ++i) {
           h.greeted.push_back(silent.take_greeted());
           EXPECT_TRUE(h.greeted.back().is_open()) << "no greeting reached the silent peer";
         }
       }},
      quiet_offers("accept_transfer", true),
      quiet_offers("reject_transfer", false),
      {"set_window_title", false, [](Harness& h) { h.wait("set_window_title", {{"title", "t"}}); }},
  };
  return all;
}

TEST_F(WaitsAtTheClose, EveryCommandThatAnswersLaterLeavesTheWorkersFreeAndEndsAtTheClose) {
  std::set<std::string_view> asynchronous;
  for (const CommandEntry& entry : command_table().entries()) {
    if (!entry.asynchronous()) continue;
    asynchronous.insert(entry.name);
    const Case* found = nullptr;
    for (const Case& c : cases()) {
      if (c.command == entry.name) found = &c;
    }
    if (found == nullptr) {
      ADD_FAILURE() << entry.name << " may answer later, and no case here puts it in its longest wait";
      continue;
    }
    SCOPED_TRACE(entry.name);
    Harness h(fake_, ai_options(), *tree_, (folder_ / "grid.png").string());
    found->start(h);

    // Meanwhile a refusal decided on a task worker answers at once.
    auto refusal = h.start("accept_transfer", {{"offerId", "none"}});
    // A bound for a loaded machine; behind waits that held the workers it would wait for them.
    ASSERT_EQ(refusal.wait_for(10s), std::future_status::ready) << "a refusal waited behind " << entry.name;
    EXPECT_EQ(refusal.get().json, R"({"success":false,"error":"Transfer not found"})");
    if (found->waits_until_closed) {
      for (auto& call : h.waiting) EXPECT_NE(call.wait_for(0s), std::future_status::ready) << "answered before the close";
    }

    const auto took = h.close();
    // About a second, with room for a loaded machine; each of these waits lasts minutes.
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    for (auto& call : h.waiting) {
      EXPECT_EQ(call.wait_for(0s), std::future_status::ready) << "a call went unanswered at the close";
    }
  }
  for (const Case& c : cases()) EXPECT_TRUE(asynchronous.contains(c.command)) << c.command << " is no such command";
}

}  // namespace
}  // namespace moskel
