// One running copy of the backend for LAN tests: the real command table and state with a
// stand-in discovery, any free port and the time-outs the test chooses.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "core/json_reader.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "modules/lan_discovery/fake_discovery.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace moskel::testing {

class LanInstance {
 public:
  explicit LanInstance(std::string name, lan::LanSettings settings = lan::LanSettings::with_timeouts(
                                             std::chrono::milliseconds(5'000)))
      : discovery(std::make_shared<lan::FakeDiscovery>()) {
    settings.first_port = settings.last_port = 0;
    backend = std::make_unique<Backend>(
        make_app_state(new_uuid_v4(), std::move(name), LanOptions{settings, discovery}), window, dialogs);
  }

  // The answer as JSON; a rejection comes back as {"rejected": text}.
  std::future<Json> call_async(const std::string& command, Json args = Json::object()) {
    auto answered = std::make_shared<std::promise<Json>>();
    auto future = answered->get_future();
    Call call{command, std::move(args), [answered](Answer a) {
                Json value = *json::parse_json(a.json);
                answered->set_value(a.ok ? value : Json{{"rejected", value}});
              }};
    backend->dispatch_or_reject(std::move(call));
    return future;
  }
  Json call(const std::string& command, Json args = Json::object()) {
    return call_async(command, std::move(args)).get();
  }

  std::uint16_t start() {
    call("start_lan_sharing");
    return port();
  }
  std::uint16_t port() { return call("get_lan_sharing_status")["port"].get<std::uint16_t>(); }
  AppState& state() { return backend->state(); }
  std::size_t offers() { return call("get_pending_transfers")["offers"].size(); }

  std::shared_ptr<lan::FakeDiscovery> discovery;
  RecordingWindow window;
  ScriptedDialogs dialogs;
  std::unique_ptr<Backend> backend;
};

}  // namespace moskel::testing
