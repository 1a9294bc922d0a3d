// Sending a 39 MB workspace text (about the most one transfer carries once in Base64) from one
// copy of the program to another on 127.0.0.1 through the real commands (two moskel-invoke processes, accept included), beside a bare TCP copy of the same
// bytes on loopback; prints both throughputs and the receiver's peak memory. Run by hand.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/json_reader.h"
#include "modules/lan_transfer/transfer_listener.h"
#include "support/child_process.h"
#include "support/lan_peer.h"

namespace {

using namespace moskel;

std::string workspace_text(std::size_t size) {
  std::string text = R"({"blocks":{"languageVersion":0,"blocks":[)";
  const std::string block = R"({"type":"moskel_noun","fields":{"TEXT":"文書の要約 summary"}},)";
  while (text.size() + block.size() < size - 4) text += block;
  text.back() = ']';
  text += "}}";
  return text;
}

class Invoke {
 public:
  Invoke()
      : process_({MOSKEL_BINARY_DIR "/moskel-invoke", "--lan-fake-discovery", "--lan-ports=0-0"}, {}) {}
  Json call(const std::string& command, const Json& args = Json::object()) {
    process_.write_line(write_compact(Json{{"cmd", command}, {"args", args}}));
    auto line = process_.read_line(std::chrono::minutes(5));
    return line ? (*json::parse_json(*line))["ok"] : Json();
  }
  std::size_t send(const std::string& command, const Json& args) {
    process_.write_line(write_compact(Json{{"cmd", command}, {"args", args}}));
    return 0;
  }
  Json next() {
    auto line = process_.read_line(std::chrono::minutes(5));
    return line ? *json::parse_json(*line) : Json();
  }
  long peak_kib() const {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  testing::ChildProcess process_;
};

double bare_copy_seconds(const std::string& bytes) {
  auto socket = lan::find_free_port(0, 0);
  std::uint16_t port = socket->port();
  std::thread reader([&] {
    int fd = ::accept(socket->fd(), nullptr, nullptr);
    lan::TcpStream in(fd);
    std::string got(bytes.size(), '\0');
    (void)in.read_exact(got.data(), got.size());
  });
  auto start = std::chrono::steady_clock::now();
  lan::TcpStream out = testing::connect_loopback(port);
  (void)out.write_all(bytes);
  reader.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SendWorkspaceBetweenTwoCopies(benchmark::State& state) {
  const std::string data = workspace_text(39'000'000);
  const double megabytes = static_cast<double>(data.size()) / 1e6;
  for (auto _ : state) {
    Invoke sender, receiver;
    sender.call("start_lan_sharing");
    receiver.call("start_lan_sharing");
    long baseline = receiver.peak_kib();
    auto port = receiver.call("get_lan_sharing_status")["port"];
    auto start = std::chrono::steady_clock::now();
    sender.send("send_project_to_peer", {{"peerAddress", "127.0.0.1"}, {"peerPort", port},
                                         {"projectName", "big"}, {"projectData", data}});
    Json offers;
    testing::eventually([&] {
      offers = receiver.call("get_pending_transfers")["offers"];
      return !offers.empty();
    }, std::chrono::minutes(5));
    Json accepted = receiver.call("accept_transfer", {{"offerId", offers[0]["id"]}});
    Json sent = sender.next();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (accepted["data"]["dsl"] != data || sent["ok"]["success"] != true) {
      state.SkipWithError("the transfer did not deliver the text");
      return;
    }
    double bare = bare_copy_seconds(data);
    state.counters["transfer_MB_per_s"] = megabytes / seconds;
    state.counters["bare_tcp_MB_per_s"] = megabytes / bare;
    state.counters["ratio"] = bare / seconds;
    state.counters["receiver_peak_MB"] = static_cast<double>(receiver.peak_kib()) / 1024.0;
    state.counters["receiver_idle_MB"] = static_cast<double>(baseline) / 1024.0;
    state.counters["payload_MB"] = megabytes;
  }
}
BENCHMARK(BM_SendWorkspaceBetweenTwoCopies)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
