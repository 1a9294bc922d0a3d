// The browser-test host: the real command table and the real page over HTTP on 127.0.0.1, so the
// page can run in headless Chromium. Never shipped.
//   moskel-test-host [--port N]   prints "http://127.0.0.1:PORT/" when ready; stops when stdin
//                                 closes or on SIGTERM.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "bridge_script.h"
#include "core/json_reader.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "page_source.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace {

using moskel::Json;

httplib::Server* running_server = nullptr;

void stop_on_signal(int) {
  if (running_server) running_server->stop();
}

// Shell commands that the page reaches through `alert` and `confirm`.
moskel::Answer run_shell_command(const std::string& name, const Json& args,
                                 moskel::testing::ScriptedDialogs& dialogs) {
  std::string message = args.is_object() && args.contains("message") && args["message"].is_string()
                            ? args["message"].get<std::string>()
                            : "";
  moskel::shell::MessageRequest request{"Moskel", message, moskel::shell::MessageLevel::Info};
  if (name == "plugin:dialog|message") {
    dialogs.show_message(std::move(request));
    return moskel::resolve_with(nullptr);
  }
  if (name == "plugin:dialog|confirm" || name == "plugin:dialog|ask") {
    bool ok = moskel::shell::ask_ok_cancel(dialogs, std::move(request)).get();
    return moskel::resolve_with(moskel::OrderedJson(ok));
  }
  return moskel::reject_with("Command " + name + " not allowed by ACL");
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--port") port = std::stoi(argv[i + 1]);
  }

  moskel::testing::RecordingWindow window;
  moskel::testing::ScriptedDialogs dialogs;
  moskel::Backend backend(moskel::make_app_state(moskel::new_uuid_v4(), "browser-test-host"), window,
                          dialogs);
  // The desktop shell delivers calls on one event-loop thread; the HTTP server has many.
  std::mutex event_loop;

  httplib::Server server;
  // Keep-alive calls otherwise wait on delayed acknowledgements, tens of milliseconds each.
  server.set_tcp_nodelay(true);
  server.Post("/__invoke", [&](const httplib::Request& request, httplib::Response& response) {
    auto body = moskel::json::parse_json(request.body);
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
    moskel::Answer answer;
    if (call.name.rfind("plugin:", 0) == 0) {
      const Json& args = std::holds_alternative<Json>(call.payload) ? std::get<Json>(call.payload)
                                                                     : Json(nullptr);
      answer = run_shell_command(call.name, args, dialogs);
    } else {
      auto answered = std::make_shared<std::promise<moskel::Answer>>();
      auto future = answered->get_future();
      call.reply = [answered](moskel::Answer a) { answered->set_value(std::move(a)); };
      {
        std::lock_guard lock(event_loop);
        backend.dispatch_or_reject(std::move(call));
      }
      answer = future.get();
    }
    response.set_content((answer.ok ? "{\"ok\":" : "{\"err\":") + answer.json + "}",
                         "application/json");
  });
  server.Get("/__test/bridge.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(moskel::testing::kBridgeScript, "text/javascript");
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
  std::string origin;
  server.Get(R"(/.*)", [&origin](const httplib::Request& request, httplib::Response& response) {
    moskel::testing::serve_page(request, origin, response);
  });

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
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
  std::_Exit(0);  // tasks still waiting on a dialog end with the process, as in the desktop shell
}
