// Drives the real command table from outside: one call per line on stdin,
//   {"cmd": NAME, "args": VALUE}   or   {"cmd": NAME, "bytes": true}
// one answer per line on stdout, in the order the answers arrive:
//   {"id": N, "ok": VALUE}   or   {"id": N, "err": TEXT}
// N is the call's 0-based line number. Exits once stdin is closed and every call is answered.
//   --close-at-end           once stdin is closed, closes as the program does when its window has
//                            closed (every wait ends, and each call still waiting is answered)
//                            instead of waiting for the answers first
//   moskel-invoke [--dialog-answers JSON-ARRAY]   answers for the native dialogs in the order they
//                                                 open (a path, null, true or false); with none
//                                                 left, a dialog is cancelled.
// Options for LAN sharing tests:
//   --lan-fake-discovery     advertise nothing instead of using the system's mDNS
//   --lan-timeout-ms=N       every LAN time-out N milliseconds
//   --lan-ports=A-B          listen on the first free port of A..B (0-0: any free port)
//   --device-name=NAME       this copy's device name instead of the host name
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "core/json_reader.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "main/device_identity.h"
#include "modules/lan_discovery/fake_discovery.h"
#include "support/recording_window.h"
#include "support/scripted_dialogs.h"

namespace {

class Output {
 public:
  void answer(std::size_t id, const moskel::Answer& answer) {
    std::lock_guard lock(mutex_);
    // In pieces: an answer can hold a whole workspace, and one joined line would copy it twice.
    std::string head = "{\"id\":" + std::to_string(id) + (answer.ok ? ",\"ok\":" : ",\"err\":");
    std::fwrite(head.data(), 1, head.size(), stdout);
    std::fwrite(answer.json.data(), 1, answer.json.size(), stdout);
    std::fwrite("}\n", 1, 2, stdout);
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

// Lines of standard input, read a large block at a time: a call line can carry a whole workspace.
class LineReader {
 public:
  // The next line without its line end; false at the end of the input.
  bool next(std::string& line) {
    while (true) {
      auto end = buffer_.find('\n', searched_);
      if (end != std::string::npos) {
        if (start_ == 0 && end + 1 == buffer_.size()) {  // a long line that is all there is
          buffer_.pop_back();
          line = std::exchange(buffer_, std::string());
          start_ = searched_ = 0;
        } else {
          line.assign(buffer_, start_, end - start_);
          start_ = searched_ = end + 1;
        }
        return true;
      }
      if (ended_) {
        if (start_ >= buffer_.size()) return false;
        line.assign(buffer_, start_);  // a last line without its line end
        start_ = searched_ = buffer_.size();
        return true;
      }
      buffer_.erase(0, start_);
      searched_ = buffer_.size();
      start_ = 0;
      const std::size_t had = buffer_.size();
      buffer_.resize(had + kBlock);
      ssize_t n;
      do {
        n = ::read(0, buffer_.data() + had, kBlock);
      } while (n < 0 && errno == EINTR);
      buffer_.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
      ended_ = n <= 0;
    }
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::string buffer_;
  std::size_t start_ = 0;     // where the next line begins
  std::size_t searched_ = 0;  // no line end between start_ and this point
  bool ended_ = false;
};

// A call line that is not a call gets an error answer of its own and runs nothing.
moskel::Result<moskel::Call> parse_call_line(const std::string& line) {
  auto parsed = moskel::json::parse_json(line, moskel::json::kMaxCallDepth);
  if (!parsed) return moskel::make_error("bad call line: " + parsed.error());
  moskel::Json& request = *parsed;
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    return moskel::make_error("bad call line: expected an object with a string \"cmd\"");
  }
  moskel::Call call;
  call.name = request["cmd"].get<std::string>();
  if (request.contains("bytes") && request["bytes"] == true) {
    call.payload = moskel::Bytes{};
  } else if (request.contains("args")) {
    // Moved, not copied: the arguments can hold a whole workspace.
    call.payload = std::move(request["args"]);
  }
  return call;
}

moskel::Result<moskel::LanOptions> parse_options(int argc, char** argv,
                                                 moskel::testing::ScriptedDialogs& dialogs,
                                                 std::optional<std::string>& device_name,
                                                 bool& close_at_end) {
  moskel::LanOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string_view prefix) { return arg.substr(prefix.size()); };
    if (arg == "--close-at-end") {
      close_at_end = true;
    } else if (arg == "--dialog-answers") {
      auto answers = i + 1 < argc ? moskel::json::parse_json(argv[i + 1])
                                  : moskel::Result<moskel::Json>(moskel::make_error("missing"));
      if (!answers || !answers->is_array()) {
        return moskel::make_error("usage: moskel-invoke [--dialog-answers JSON-ARRAY]");
      }
      dialogs.queue_answers(*answers);
      ++i;
    } else if (arg.starts_with("--device-name=")) {
      device_name = value("--device-name=");
    } else if (arg == "--lan-fake-discovery") {
      options.discovery = std::make_shared<moskel::lan::FakeDiscovery>();
    } else if (arg.starts_with("--lan-timeout-ms=")) {
      auto ports = std::pair(options.settings.first_port, options.settings.last_port);
      options.settings = moskel::lan::LanSettings::with_timeouts(
          moskel::lan::Millis(std::strtoll(value("--lan-timeout-ms=").c_str(), nullptr, 10)));
      std::tie(options.settings.first_port, options.settings.last_port) = ports;
    } else if (arg.starts_with("--lan-ports=")) {
      unsigned first = 0, last = 0;
      if (std::sscanf(value("--lan-ports=").c_str(), "%u-%u", &first, &last) != 2 || first > last ||
          last > 65535) {
        return moskel::make_error("bad --lan-ports: " + arg);
      }
      options.settings.first_port = static_cast<std::uint16_t>(first);
      options.settings.last_port = static_cast<std::uint16_t>(last);
    } else {
      return moskel::make_error("unknown option: " + arg);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto device_name = moskel::local_device_name();
  moskel::testing::RecordingWindow window;
  moskel::testing::ScriptedDialogs dialogs;
  std::optional<std::string> chosen_name;
  bool close_at_end = false;
  auto options = parse_options(argc, argv, dialogs, chosen_name, close_at_end);
  if (!options) {
    std::cerr << "moskel-invoke: " << options.error() << "\n";
    return 2;
  }
  Output output;
  std::size_t calls = 0;
  {
    moskel::Backend backend(
        moskel::make_app_state(moskel::new_uuid_v4(), chosen_name   ? *chosen_name
                               : device_name ? *device_name
                                             : "moskel",
                               std::move(*options)),
        window, dialogs);
    LineReader input;
    std::string line;
    while (input.next(line)) {
      std::size_t id = calls++;
      auto call = parse_call_line(line);
      std::string().swap(line);  // a workspace-sized line is not kept while its call runs
      if (!call) {
        output.answer(id, moskel::reject_with(call.error()));
        continue;
      }
      call->reply = [&output, id](moskel::Answer answer) { output.answer(id, answer); };
      backend.dispatch_or_reject(std::move(*call));
    }
    if (!close_at_end) output.wait_for(calls);
  }
  output.wait_for(calls);
  return 0;
}
