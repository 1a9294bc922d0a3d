// The browser-test host: the real command table and the real page over HTTP on 127.0.0.1, so the
// page can run in headless Chromium. Never shipped.
//   moskel-test-host [--port N]   prints "http://127.0.0.1:PORT/" when ready; stops when stdin
//                                 closes or on SIGTERM.
// Its AI client reaches only the fake provider it starts beside it, so no page test can send a
// prompt off this machine; /__test/ai scripts the fake's replies and reads what it received.
// LAN sharing advertises nothing: it listens on any free port of 127.0.0.1's machine and finds only
// the peers a test names through /__test/lan/peers, so two hosts can find each other without mDNS.
#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/app_configuration.h"
#include "config/permission_table.h"
#include "core/json_reader.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "modules/lan_discovery/fake_discovery.h"
#include "page_source.h"
#include "shell/bridge_script.h"
#include "shell/page_router.h"
#include "support/fake_provider.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace {

using moskel::Json;

httplib::Server* running_server = nullptr;

void stop_on_signal(int) {
  if (running_server) running_server->stop();
}

// How the desktop shell's bridge reaches this host: each message text is posted to /__bridge and the
// answer text comes back as the response body. The message carries the call key, so the request's
// options have no prototype: fetch looks up every option it knows, and a getter the page put on
// Object.prototype would otherwise be handed the options, key and all.
constexpr const char* kFetchPost =
    "((fetch, endpoint) => (text) => fetch(endpoint, { __proto__: null, method: 'POST', body: text })"
    ".then((response) => response.text()))(window.fetch.bind(window), location.origin + '/__bridge')";

// Far longer than a test run: the host never ends a connection its client still keeps.
constexpr std::chrono::seconds kLongerThanAnyRun{24 * 60 * 60};

// Runs each connection on a thread of its own, so that however many connections clients keep
// waiting, none holds up another's request. The threads end with the host's process.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> serve) override { std::thread(std::move(serve)).detach(); }
  void shutdown() override {}
};

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string device_name = "browser-test-host";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--port") port = std::stoi(argv[i + 1]);
    if (std::string(argv[i]) == "--device-name") device_name = argv[i + 1];
  }

  char certificate_folder[] = "/tmp/moskel-test-host-tls-XXXXXX";
  if (mkdtemp(certificate_folder) == nullptr) {
    std::cerr << "moskel-test-host: cannot make a folder for the test certificates\n";
    return 1;
  }
  auto certificates = moskel::testing::make_test_certificates(certificate_folder,
                                                              moskel::testing::FakeProvider::provider_hosts());
  moskel::testing::FakeProvider fake_provider(certificates);
  moskel::ai::ClientOptions ai_options;
  ai_options.connect_to = fake_provider.connect_to();
  ai_options.ca_file = certificates.ca_file;

  moskel::testing::RecordingWindow window;
  moskel::testing::ScriptedDialogs dialogs;
  auto discovery = std::make_shared<moskel::lan::FakeDiscovery>();
  moskel::LanOptions lan_options{moskel::lan::LanSettings{}, discovery};
  lan_options.settings.first_port = 0;  // any free port: parallel test runs never collide
  lan_options.settings.last_port = 0;
  moskel::Backend backend(moskel::make_app_state(moskel::new_uuid_v4(), device_name, lan_options),
                          window, dialogs, ai_options);
  // The desktop shell delivers calls on one event-loop thread; the HTTP server has many.
  std::mutex event_loop;

  httplib::Server server;
  // An answer written in pieces otherwise waits on delayed acknowledgements, tens of milliseconds.
  server.set_tcp_nodelay(true);
  // Only a client closes a connection before its answer. A browser opens connections ahead of its
  // requests and keeps the spare ones for the next: a server that gives up on a connection whose
  // request has not come within a few seconds closes one just as the browser sends on it, and the
  // browser loses that file (net::ERR_SOCKET_NOT_CONNECTED). So the host waits for a request, and
  // for the rest of one, as long as the client keeps the connection; and since each connection
  // waiting so holds its thread, every connection has a thread of its own.
  server.new_task_queue = [] { return new ThreadPerConnection; };
  server.set_keep_alive_timeout(kLongerThanAnyRun.count());
  server.set_read_timeout(kLongerThanAnyRun);
  server.set_write_timeout(kLongerThanAnyRun);
  // Every answer says that its connection closes, and the connection closes once the answer is
  // written, so that no client reuses a connection the host is about to close.
  server.set_keep_alive_max_count(1);
  // httplib listens with a backlog of 5: a page load's burst of connections overflows it on a
  // loaded machine, and each connection refused waits a second for its next try, which the browser
  // meets with a spare connection more. The socket listens again with the system's limit.
  int listening_socket = -1;
  server.set_socket_options([&listening_socket](socket_t socket) {
    httplib::default_socket_options(socket);
    listening_socket = socket;
  });
  // Asked for Brotli, httplib compresses every text answer at its highest quality, each page file
  // on every load: more work than the browser's own. On loopback the host answers uncompressed.
  // (The request is the server's own non-const object, handed over as const.)
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The page's calls take the desktop program's route, permission check and dialogs included.
  const moskel::config::AppConfiguration configuration = moskel::config::app_configuration();
  const moskel::shell::PermissionTable permissions = moskel::config::main_window_permissions();
  const moskel::shell::PageRouter router(
      moskel::shell::new_call_key(),
      {permissions, dialogs, configuration.product_name, configuration.version,
       configuration.identifier},
      [&backend](moskel::Call&& call) { return backend.dispatch(std::move(call)); });
  std::string origin;
  // A call from the program's own page files, as the desktop shell's page is.
  auto page_source = [&origin] {
    return moskel::shell::CallSource{moskel::config::kMainWindowLabel,
                                     moskel::config::kMainWindowLabel, true, origin};
  };
  // One message or call on the event-loop thread, the way the desktop shell takes it; waits for
  // its answer. An empty answer: the message did not come from the page's bridge.
  auto answer_of = [&](auto route) {
    auto answered = std::make_shared<std::promise<moskel::Answer>>();
    auto future = answered->get_future();
    moskel::Reply reply = [answered](moskel::Answer a) { answered->set_value(std::move(a)); };
    {
      std::lock_guard lock(event_loop);
      if (!route(std::move(reply))) return std::optional<moskel::Answer>();
    }
    return std::optional<moskel::Answer>(future.get());
  };

  // The tests' own calls from outside the page: {"cmd", "args"} in, {"ok"} or {"err"} out.
  server.Post("/__invoke", [&](const httplib::Request& request, httplib::Response& response) {
    auto body = moskel::json::parse_json(request.body, moskel::json::kMaxCallDepth);
    if (!body || !body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string()) {
      response.status = 400;
      response.set_content("expected {\"cmd\": NAME, \"args\": VALUE}", "text/plain");
      return;
    }
    moskel::Call call;
    call.name = (*body)["cmd"].get<std::string>();
    if (body->contains("bytes")) {
      call.payload = moskel::Bytes{};
    } else if (body->contains("args")) {
      call.payload = (*body)["args"];
    }
    moskel::Answer answer = *answer_of([&](moskel::Reply reply) {
      call.reply = std::move(reply);
      router.run(std::move(call), page_source());
      return true;
    });
    response.set_content((answer.ok ? "{\"ok\":" : "{\"err\":") + answer.json + "}",
                         "application/json");
  });
  // The page's calls through the desktop shell's own bridge script, by the shell's rules: a call
  // without this run's key is refused, every other one is answered.
  const std::string bridge = moskel::shell::bridge_script(router.call_key(), kFetchPost);
  server.Post("/__bridge", [&](const httplib::Request& request, httplib::Response& response) {
    auto answer = answer_of([&](moskel::Reply reply) {
      return router.receive(request.body, page_source(), std::move(reply));
    });
    if (!answer) {
      response.status = 403;
      return;
    }
    response.set_content((answer->ok ? "1" : "0") + answer->json, "text/plain; charset=utf-8");
  });
  server.Get("/__test/bridge.js", [&bridge](const httplib::Request&, httplib::Response& response) {
    response.set_content(bridge, "text/javascript");
  });
  server.Post("/__test/dialogs", [&](const httplib::Request& request, httplib::Response& response) {
    // {"answers": [...]} queues answers for dialogs still to open; {"release": [...]} answers
    // the dialogs that were held open, oldest first.
    auto body = moskel::json::parse_json(request.body);
    if (!body || !body->is_object()) {
      response.status = 400;
      return;
    }
    std::size_t released = 0;
    if (body->contains("answers") && (*body)["answers"].is_array()) {
      dialogs.queue_answers((*body)["answers"]);
    }
    if (body->contains("release") && (*body)["release"].is_array()) {
      released = dialogs.release((*body)["release"]);
    }
    response.set_content(moskel::write_compact(Json{{"released", released}}), "application/json");
  });
  server.Get("/__test/dialogs", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(moskel::write_compact(dialogs.requests()), "application/json");
  });
  server.Delete("/__test/dialogs", [&](const httplib::Request&, httplib::Response& response) {
    dialogs.clear();
    response.set_content("{}", "application/json");
  });
  server.Get("/__test/title", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(moskel::write_compact(Json{{"title", window.title()}}), "application/json");
  });
  server.Post("/__test/ai/replies", [&](const httplib::Request& request, httplib::Response& response) {
    auto body = moskel::json::parse_json(request.body);
    if (!body || !body->is_object() || !(*body)["replies"].is_array()) {
      response.status = 400;
      return;
    }
    for (const Json& reply : (*body)["replies"]) {
      fake_provider.queue(moskel::testing::FakeProvider::reply_from_json(reply));
    }
    response.set_content("{}", "application/json");
  });
  server.Post("/__test/ai/release", [&](const httplib::Request&, httplib::Response& response) {
    fake_provider.release_held();
    response.set_content("{}", "application/json");
  });
  server.Get("/__test/ai/requests", [&](const httplib::Request&, httplib::Response& response) {
    Json requests = Json::array();
    for (const auto& recorded : fake_provider.requests()) {
      requests.push_back(moskel::testing::FakeProvider::to_json(recorded));
    }
    response.set_content(moskel::write_compact(Json{{"requests", requests}}), "application/json");
  });
  server.Delete("/__test/ai", [&](const httplib::Request&, httplib::Response& response) {
    fake_provider.clear();
    response.set_content("{}", "application/json");
  });
  server.Post("/__test/lan/peers", [&](const httplib::Request& request, httplib::Response& response) {
    // {"id", "name", "address", "port"}: as if the browse had resolved that copy's service.
    auto body = moskel::json::parse_json(request.body);
    if (!body || !body->is_object() || !(*body)["id"].is_string() || !(*body)["name"].is_string() ||
        !(*body)["address"].is_string() || !(*body)["port"].is_number_unsigned()) {
      response.status = 400;
      return;
    }
    moskel::lan::ResolvedService service;
    service.full_name = (*body)["id"].get<std::string>() + "._moskel._tcp.local.";
    service.txt = {{"id", (*body)["id"].get<std::string>()},
                   {"name", (*body)["name"].get<std::string>()},
                   {"version", "2.1.0"}};
    service.addresses = {(*body)["address"].get<std::string>()};
    service.port = static_cast<std::uint16_t>((*body)["port"].get<unsigned>());
    discovery->resolve(service);
    response.set_content("{}", "application/json");
  });
  server.Get(R"(/.*)", [&origin](const httplib::Request& request, httplib::Response& response) {
    moskel::testing::serve_page(request, origin, response);
  });

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0 || ::listen(listening_socket, SOMAXCONN) != 0) {
    std::cerr << "moskel-test-host: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  origin = "http://127.0.0.1:" + std::to_string(bound);
  running_server = &server;
  std::signal(SIGTERM, stop_on_signal);
  std::signal(SIGINT, stop_on_signal);
  std::thread watch_stdin([&] {
    char c;
    while (std::cin.get(c)) {
    }
    server.stop();
  });
  watch_stdin.detach();
  std::cout << "http://127.0.0.1:" << bound << "/" << std::endl;
  server.listen_after_bind();
  std::fflush(stdout);
  std::error_code ignored;
  std::filesystem::remove_all(certificate_folder, ignored);
  std::_Exit(0);  // tasks still waiting on a dialog end with the process, as in the desktop shell
}
