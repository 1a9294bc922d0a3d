// Moving a 39 MB workspace text (about the most one transfer carries once in Base64) between two
// copies of the program on 127.0.0.1, beside the floor of the same run: a bare TCP copy of the
// frame's bytes and one SHA-256 pass over the text. Prints, with the machine's load:
//   accept -> verified text   the receiver's accept, in this process, until the checked text is
//                             in memory (goal: within 2x the floor, copy + digest);
//   send -> both answers      the send command of one moskel-invoke process until it and the
//                             receiving process's accept have both answered (goal: within 12x the
//                             bare copy);
//   memory peaks              of both processes (goal: under 3x the text).
// The harness's own JSON work (making the call line, reading the answers' values) stays outside
// the timed spans. Run by hand.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/base64.h"
#include "core/json_reader.h"
#include "modules/lan_transfer/sender.h"
#include "modules/lan_transfer/transfer_listener.h"
#include "modules/lan_transfer/wire_protocol.h"
#include "support/child_process.h"
#include "support/lan_peer.h"

namespace {

using namespace moskel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills the text with whole blocks and stays just under `size`: the loop stops before size - 4,
// and the closing adds two bytes net, so the result is at most size - 3 bytes and short of it by
// less than one block. `size` must leave room for at least one block.
std::string workspace_text(std::size_t size) {
  std::string text = R"({"blocks":{"languageVersion":0,"blocks":[)";
  const std::string block = R"({"type":"moskel_noun","fields":{"TEXT":"文書の要約 summary"}},)";
  while (text.size() + block.size() < size - 4) text += block;
  // Every block ends in a comma, so the last comma becomes the bracket that closes the array. With
  // no block appended this would overwrite the opening bracket instead.
  text.back() = ']';
  text += "}}";
  return text;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Drives one moskel-invoke process by lines: one JSON call in, one JSON answer out. `call` takes
// the next line as its own answer, so it must not be used while the answer to an earlier
// `send_line` is still unread; that one is fetched with `next_line`.
class Invoke {
 public:
  // With the port range 0-0 no port is known beforehand, so the benchmark asks the receiver for
  // its port through get_lan_sharing_status.
  Invoke()
      : process_({MOSKEL_BINARY_DIR "/moskel-invoke", "--lan-fake-discovery", "--lan-ports=0-0"}, {}) {}
  Json call(const std::string& command, const Json& args = Json::object()) {
    process_.write_line(write_compact(Json{{"cmd", command}, {"args", args}}));
    auto line = process_.read_line(std::chrono::minutes(5));
    // No line within five minutes gives a null value, and so does an answer that has no "ok"
    // member, since indexing adds the missing key as null.
    return line ? (*json::parse_json(*line))["ok"] : Json();
  }
  void send_line(std::string_view line) { process_.write_text(line); }
  std::optional<std::string> next_line() { return process_.read_line(std::chrono::minutes(5)); }
  void expect_output(std::size_t bytes) { process_.expect_output(bytes); }
  // VmHWM is the highest resident memory of the process since it started, in kB, and never falls.
  // It has to be read while the process is alive; without the entry the result is -1.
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

// The time runs from before the connect until the reader has returned from its read, not just
// until the last byte is handed to the kernel.
double bare_copy_seconds(const std::string& bytes) {
  auto socket = lan::find_free_port(0, 0);
  std::uint16_t port = socket->port();
  // Filling the buffer here touches its memory before the clock starts, so the copy is not charged
  // for it.
  std::string got(bytes.size(), '\0');
  std::thread reader([&] {
    int fd = ::accept(socket->fd(), nullptr, nullptr);
    lan::TcpStream in(fd);
    (void)in.read_exact(got.data(), got.size());
  });
  auto start = Clock::now();
  lan::TcpStream out = testing::connect_loopback(port);
  (void)out.write_all(bytes);
  reader.join();
  return seconds_since(start);
}

double digest_seconds(const std::string& bytes) {
  auto start = Clock::now();
  benchmark::DoNotOptimize(lan::sha256_hex(bytes));
  return seconds_since(start);
}

// The receiver's accept in this process, the sender a thread running the real send.
double accept_seconds(const std::string& data, bool& delivered) {
  lan::ReceiverContext context{{"receiver-id", "receiver", lan::kProtocolVersion}, lan::LanSettings{}, 1, {}, {}};
  lan::reset_tables(context.pending, context.connections, 1);
  auto server = lan::start_transfer_server(lan::find_free_port(0, 0).value(), context);
  std::uint16_t port = (*server)->port();
  // Written by the sender thread and read only after the join below, which is what makes the
  // access free of a race.
  lan::LanResult sent;
  std::thread sender([&] {
    sent = lan::send_project("127.0.0.1", port, {"sender-id", "sender", lan::kProtocolVersion}, "big",
                             data, lan::LanSettings{});
  });
  std::vector<lan::PendingTransfer> offers;
  // The clock is not yet running, so connecting and offering are left out of the figure. The last
  // poll leaves its list in `offers`.
  testing::eventually([&] {
    offers = lan::list_pending(context.pending, context.connections);
    return !offers.empty();
  }, std::chrono::minutes(5));
  const std::string id = offers.empty() ? "" : offers[0].transfer_id;
  (void)lan::accept_offer(context.pending, id);
  // Starts after accept_offer, so the span covers complete_accept alone, whose result is the whole
  // text.
  auto start = Clock::now();
  auto text = lan::complete_accept(id, context.connections, context.pending, context.settings);
  double seconds = seconds_since(start);
  sender.join();
  // Delivery counts only if the text matches byte for byte and the sender reports success as well.
  delivered = text && *text == data && sent.success;
  return seconds;
}

void BM_SendWorkspaceBetweenTwoCopies(benchmark::State& state) {
  const std::string data = workspace_text(39'000'000);
  const double megabytes = static_cast<double>(data.size()) / 1e6;
  // Base64 writes four characters for three bytes, so 39 MB of text makes a frame of about 52 MB.
  // The bare copy moves that larger size, as a transfer does.
  const std::string frame = testing::frame(
      *lan::encode_message(lan::FileData{"00000000-0000-4000-8000-000000000000", base64::encode(data)}));
  for (auto _ : state) {
    const std::string load_before = load_average();
    const double copy = bare_copy_seconds(frame);
    const double digest = digest_seconds(data);
    const double floor = copy + digest;

    bool accepted_in_process = false;
    const double accept = accept_seconds(data, accepted_in_process);

    // New processes for each iteration, because a peak never falls and one left from an earlier
    // transfer would hide this one's.
    Invoke sender, receiver;
    sender.call("start_lan_sharing");
    receiver.call("start_lan_sharing");
    // Read before the transfer, while the peak still shows only the cost of starting up and
    // sharing.
    const long sender_idle = sender.peak_kib(), receiver_idle = receiver.peak_kib();
    auto port = receiver.call("get_lan_sharing_status")["port"];
    const std::string send_line =
        write_compact(Json{{"cmd", "send_project_to_peer"},
                           {"args", {{"peerAddress", "127.0.0.1"}, {"peerPort", port},
                                     {"projectName", "big"}, {"projectData", data}}}}) + "\n";
    // Each 67-byte block holds ten quotes, and each quote takes a backslash inside a JSON string,
    // so the answer is some 15% longer than the text. Half as much again leaves room for that.
    receiver.expect_output(data.size() + data.size() / 2);  // the answer: the text as a JSON string
    auto start = Clock::now();
    // `call` would block here until the sender answers, while the offer still has to be found and
    // accepted below.
    sender.send_line(send_line);
    const double line_written = seconds_since(start);
    Json offers;
    testing::eventually([&] {
      offers = receiver.call("get_pending_transfers")["offers"];
      return !offers.empty();
    }, std::chrono::minutes(5));
    const double offered = seconds_since(start);
    receiver.send_line(write_compact(Json{{"cmd", "accept_transfer"}, {"args", {{"offerId", offers[0]["id"]}}}}) + "\n");
    auto accepted_line = receiver.next_line();
    const double accept_answered = seconds_since(start);
    // The accept's answer is read first. If the sender answered earlier, its line is already
    // waiting and its part of the time comes out near zero.
    auto sent_line = sender.next_line();
    const double send = seconds_since(start);

    // Parsing these large answers starts after the last clock reading, so it is in none of the
    // figures.
    Json accepted = accepted_line ? (*json::parse_json(*accepted_line))["ok"] : Json();
    Json sent = sent_line ? (*json::parse_json(*sent_line))["ok"] : Json();
    if (!accepted_in_process || accepted["data"]["dsl"] != data || sent["success"] != true) {
      state.SkipWithError("the transfer did not deliver the text");
      return;
    }
    const double sender_peak = static_cast<double>(sender.peak_kib()) / 1024.0;
    const double receiver_peak = static_cast<double>(receiver.peak_kib()) / 1024.0;
    // The peaks are in MiB, so the text is too: 39,000,000 bytes are about 37.2 MiB, which puts
    // the 3x goal near 112 MiB.
    const double payload_mib = static_cast<double>(data.size()) / (1024.0 * 1024.0);

    std::printf("\nload average before: %s, after: %s (%u cores)\n", load_before.c_str(),
                load_average().c_str(), std::thread::hardware_concurrency());
    std::printf("text %.1f MB, frame %.1f MB\n", megabytes, static_cast<double>(frame.size()) / 1e6);
    std::printf("floor: bare TCP copy of the frame %.3f s (%.0f MB/s) + SHA-256 of the text %.3f s = %.3f s\n",
                copy, static_cast<double>(frame.size()) / 1e6 / copy, digest, floor);
    std::printf("accept -> verified text   %.3f s = %.2fx the floor (goal <= 2x)\n", accept, accept / floor);
    std::printf("send -> both answers      %.3f s = %.1fx the bare copy (goal <= 12x), %.1f MB/s\n", send,
                send / copy, megabytes / send);
    // The marks all count from one start, so the differences are the parts and add up to the
    // total: marks of 0.1, 0.3, 0.9 and 1.0 s print as 0.1, 0.2, 0.6 and 0.1 s.
    std::printf("  parts: call line taken %.3f s, offer listed %.3f s, accept answered %.3f s, send answered %.3f s\n",
                line_written, offered - line_written, accept_answered - offered, send - accept_answered);
    std::printf("sender peak   %.0f MiB (idle %.0f) = %.2fx the text (goal < 3x)\n", sender_peak,
                static_cast<double>(sender_idle) / 1024.0, sender_peak / payload_mib);
    std::printf("receiver peak %.0f MiB (idle %.0f) = %.2fx the text (goal < 3x)\n\n", receiver_peak,
                static_cast<double>(receiver_idle) / 1024.0, receiver_peak / payload_mib);

    state.counters["floor_s"] = floor;
    state.counters["accept_vs_floor"] = accept / floor;
    state.counters["send_vs_copy"] = send / copy;
    state.counters["sender_peak_vs_text"] = sender_peak / payload_mib;
    state.counters["receiver_peak_vs_text"] = receiver_peak / payload_mib;
  }
}
// One iteration is one full comparison. The time the library reports covers all the harness work
// too, so the printed lines and the counters are the figures to read.
BENCHMARK(BM_SendWorkspaceBetweenTwoCopies)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
