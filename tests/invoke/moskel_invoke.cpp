// Drives the real command table from outside: one call per line on stdin,
//   {"cmd": NAME, "args": VALUE}   or   {"cmd": NAME, "bytes": true}
// one answer per line on stdout, in the order the answers arrive:
//   {"id": N, "ok": VALUE}   or   {"id": N, "err": TEXT}
// N is the call's 0-based line number. Exits once stdin is closed and every call is answered.
//   moskel-invoke [--dialog-answers JSON-ARRAY]   answers for the native dialogs in the order they
//                                                 open (a path, null, true or false); with none
//                                                 left, a dialog is cancelled.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "core/json_reader.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "main/device_identity.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace {

class Output {
 public:
  void answer(std::size_t id, const moskel::Answer& answer) {
    std::lock_guard lock(mutex_);
    std::string line = "{\"id\":" + std::to_string(id) + (answer.ok ? ",\"ok\":" : ",\"err\":") +
                       answer.json + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    ++answered_;
    done_.notify_all();
  }

  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return answered_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t answered_ = 0;
};

// A call line that is not a call gets an error answer of its own and runs nothing.
moskel::Result<moskel::Call> parse_call_line(const std::string& line) {
  auto parsed = moskel::json::parse_json(line);
  if (!parsed) return moskel::make_error("bad call line: " + parsed.error());
  const moskel::Json& request = *parsed;
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    return moskel::make_error("bad call line: expected an object with a string \"cmd\"");
  }
  moskel::Call call;
  call.name = request["cmd"].get<std::string>();
  if (request.contains("bytes") && request["bytes"] == true) {
    call.payload = moskel::Bytes{};
  } else if (request.contains("args")) {
    call.payload = request["args"];
  }
  return call;
}

}  // namespace

int main(int argc, char** argv) {
  auto device_name = moskel::local_device_name();
  moskel::testing::RecordingWindow window;
  moskel::testing::ScriptedDialogs dialogs;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto answers = i + 1 < argc ? moskel::json::parse_json(argv[i + 1])
                                : moskel::Result<moskel::Json>(moskel::make_error("missing"));
    if (flag != "--dialog-answers" || !answers || !answers->is_array()) {
      std::cerr << "usage: moskel-invoke [--dialog-answers JSON-ARRAY]\n";
      return 2;
    }
    dialogs.queue_answers(*answers);
    ++i;
  }
  Output output;
  std::size_t calls = 0;
  {
    moskel::Backend backend(
        moskel::make_app_state(moskel::new_uuid_v4(), device_name ? *device_name : "moskel"), window,
        dialogs);
    std::string line;
    while (std::getline(std::cin, line)) {
      std::size_t id = calls++;
      auto call = parse_call_line(line);
      if (!call) {
        output.answer(id, moskel::reject_with(call.error()));
        continue;
      }
      call->reply = [&output, id](moskel::Answer answer) { output.answer(id, answer); };
      backend.dispatch_or_reject(std::move(*call));
    }
    output.wait_for(calls);
  }
  return 0;
}
