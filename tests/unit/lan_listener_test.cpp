// The transfer listener against hostile raw peers: every malformed or stalling connection ends
// with its worker and leaves no offer within its deadline, the listener stays bounded under a
// flood and still serves a good peer, silent or crowding peers cannot lock a sender out, failures
// are logged whole, and a connection from a public address is closed unanswered.
#include "modules/lan_transfer/transfer_listener.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "modules/lan_transfer/sender.h"
#include "support/lan_peer.h"

namespace moskel::lan {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::frame;

// A listener of its own with the tables it fills.
struct Listener {
  explicit Listener(LanSettings settings) {
    reset_tables(pending, connections, 1);
    auto socket = find_free_port(0, 0);
    auto started = start_transfer_server(
        std::move(*socket), ReceiverContext{{"me", "host"}, settings, 1, pending, connections});
    server = std::move(*started);
  }
  std::uint16_t port() const { return server->port(); }
  std::size_t offers() const { return list_pending(pending, connections).size(); }

  SharedPending pending;
  SharedConnections connections;
  std::unique_ptr<TransferServer> server;
};

const std::string kHello = R"({"type":"hello","peer_id":"p","peer_name":"n","version":"v"})";
const std::string kOffer =
    R"({"type":"file_offer","transfer_id":"t","file_name":"f","file_size":1,"file_type":"project","sha256":"x"})";

LanSettings hostile_settings() {
  LanSettings settings = LanSettings::with_timeouts(100ms);
  settings.max_control_body = 256;
  return settings;
}

TEST(LanListener, HostilePeersEndWithTheirWorkerAndLeaveNoOffer) {
  struct Case {
    const char* name;
    std::string bytes;
    bool close_write;  // the peer ends its side after the bytes
    bool answered;     // the listener greets back before it closes
  };
  const Case cases[] = {
      {"offer first", frame(kOffer), false, false},
      {"length above the bound", testing::length_only(257), false, false},
      {"zero length", frame(""), false, false},
      {"exactly at the bound", frame(kHello + std::string(256 - kHello.size(), ' ')), false, true},
      {"closed inside a body", testing::length_only(50) + "{\"type\"", true, false},
      {"silence", "", false, false},
      {"two greetings", frame(kHello) + frame(kHello), false, true},
      {"trailing bytes", frame(kHello + "x"), false, false},
      {"duplicate member", frame(R"({"type":"hello","peer_id":"p","peer_id":"p","peer_name":"n","version":"v"})"), false, false},
      {"type twice", frame(R"({"type":"hello","type":"accept","peer_id":"p","peer_name":"n","version":"v"})"), false, false},
      {"not UTF-8", frame("{\"type\":\"hello\",\"peer_id\":\"\xff\",\"peer_name\":\"n\",\"version\":\"v\"}"), false, false},
      {"offer without size", frame(kHello) + frame(R"({"type":"file_offer","transfer_id":"t","file_name":"f","file_type":"","sha256":""})"), false, true},
  };
  Listener listener(hostile_settings());
  for (const Case& c : cases) {
    TcpStream peer = testing::connect_loopback(listener.port());
    ASSERT_TRUE(peer.write_all(c.bytes)) << c.name;
    if (c.close_write) ::shutdown(peer.fd(), SHUT_WR);
    auto reply = testing::read_to_end(peer);
    ASSERT_TRUE(reply.has_value()) << c.name << ": the listener kept the connection open";
    EXPECT_EQ(reply->find("hello_ack") != std::string::npos, c.answered) << c.name;
    EXPECT_TRUE(eventually([&] { return listener.server->active_workers() == 0; })) << c.name;
    EXPECT_EQ(listener.offers(), 0u) << c.name;
  }
}

TEST(LanListener, APeerThatDripsBytesIsCutOffByTheDeadline) {
  LanSettings settings = hostile_settings();
  settings.listener_read_timeout = 10'000ms;  // each byte would restart a per-read time-out
  settings.max_control_body = 4096;
  Listener listener(settings);
  TcpStream peer = testing::connect_loopback(listener.port());
  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(peer.write_all(testing::length_only(4000)));
  // Dripped at this pace the greeting would take some 20 s; the deadline is 100 ms.
  bool cut_off = false;
  while (!cut_off && std::chrono::steady_clock::now() - began < 8s) {
    if (!peer.write_all(" ")) break;
    pollfd p{peer.fd(), POLLIN, 0};
    cut_off = ::poll(&p, 1, 5) > 0;  // paces the drip; the listener's close shows as readable
  }
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(cut_off || !peer.write_all(" "));
  EXPECT_LT(took, 3s) << "the greeting's deadline did not cut the drip off";
  EXPECT_TRUE(eventually([&] { return listener.server->active_workers() == 0; }));
}

// Connections that never greet, each from `from`, once the listener has taken them in.
std::vector<TcpStream> silent_peers(const Listener& listener, int count, const char* from) {
  std::vector<TcpStream> peers;
  for (int i = 0; i < count; ++i) peers.push_back(testing::connect_loopback(listener.port(), from));
  return peers;
}

LanSettings sender_settings() {
  LanSettings settings = LanSettings::with_timeouts(5'000ms);
  settings.answer_timeout = 200ms;  // the offer is taken; nobody here answers it
  return settings;
}

TEST(LanListener, SilentConnectionsAreClosedAtTheHelloDeadlineAndASenderGetsIn) {
  LanSettings settings = LanSettings::with_timeouts(20'000ms);
  settings.hello_deadline = 200ms;
  settings.max_connections_per_address = settings.max_connections;
  Listener listener(settings);
  auto began = std::chrono::steady_clock::now();
  auto silent = silent_peers(listener, static_cast<int>(settings.max_connections), "127.0.0.1");
  for (TcpStream& peer : silent) {
    peer.set_read_timeout(15'000ms);
    EXPECT_TRUE(testing::read_to_end(peer).has_value()) << "a silent connection kept its slot";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_TRUE(eventually([&] { return listener.server->active_workers() == 0; }));

  // Greeted and offered: only the answer, which nobody here gives, is missing.
  LanResult sent = send_project("127.0.0.1", listener.port(), {"id", "me"}, "p", "d", sender_settings());
  EXPECT_EQ(sent.message.rfind("No response from peer: ", 0), 0u) << sent.message;
}

TEST(LanListener, OneAddressCannotTakeEverySlotAndARefusedSenderIsToldWhy) {
  LanSettings settings = LanSettings::with_timeouts(20'000ms);
  Listener listener(settings);
  const unsigned per_address = settings.max_connections_per_address;
  auto hog = silent_peers(listener, static_cast<int>(settings.max_connections), "127.0.0.2");
  // Those turned away are told why and closed at once; the others stay held, unanswered.
  std::vector<std::string> heard(hog.size());
  std::vector<bool> closed(hog.size(), false);
  auto refused = [&] {
    unsigned count = 0;
    for (std::size_t i = 0; i < hog.size(); ++i) {
      hog[i].set_read_timeout(0ms);
      char buffer[256];
      while (!closed[i]) {
        auto n = hog[i].read_some(buffer, sizeof buffer);
        if (!n) break;
        if (*n == 0) closed[i] = true;
        heard[i].append(buffer, *n);
      }
      count += closed[i];
    }
    return count;
  };
  EXPECT_TRUE(eventually([&] { return refused() == settings.max_connections - per_address; }));
  for (std::size_t i = 0; i < hog.size(); ++i) {
    if (!closed[i]) continue;
    ASSERT_GT(heard[i].size(), 4u);
    auto refusal = decode_message(std::string_view(heard[i]).substr(4));
    ASSERT_TRUE(refusal) << refusal.error();
    EXPECT_EQ(std::get<Reject>(*refusal).reason, "Too many connections from this address");
  }
  EXPECT_EQ(listener.server->active_workers(), per_address);

  // Another address still gets in while the first holds all it may.
  LanResult sent = send_project("127.0.0.1", listener.port(), {"id", "me"}, "p", "d", sender_settings());
  EXPECT_EQ(sent.message.rfind("No response from peer: ", 0), 0u) << sent.message;

  // Once every slot is taken, a sender hears why it was turned away.
  std::vector<TcpStream> more;
  for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    for (TcpStream& peer : silent_peers(listener, static_cast<int>(per_address), from)) more.push_back(std::move(peer));
  }
  ASSERT_TRUE(eventually([&] { return listener.server->active_workers() == settings.max_connections; }));
  sent = send_project("127.0.0.1", listener.port(), {"id", "me"}, "p", "d", sender_settings());
  EXPECT_EQ(sent.message, "Transfer rejected: Too many connections");
  EXPECT_FALSE(sent.transfer_id.has_value());
}

// Takes this process's standard error stream into a pipe that holds one page and starts full, so
// that every writer blocks and the writers of one moment are let through together, a little at a
// time, as `start_reading` drains it: a line written in pieces gets mixed with others.
class CrowdedStderr {
 public:
  CrowdedStderr() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    while (::write(ends[1], "#\n", 2) == 2) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
    read_end_ = ends[0];
    saved_ = ::dup(2);
    ::dup2(ends[1], 2);
    ::close(ends[1]);
  }
  ~CrowdedStderr() {
    restore();
    if (read_end_ < 0) return;
    if (!reader_.joinable()) start_reading();  // lets every blocked writer finish
    reader_.join();
    ::close(read_end_);
  }
  void start_reading() {
    reader_ = std::thread([this] {
      char chunk[64];
      ssize_t n;
      while ((n = ::read(read_end_, chunk, sizeof chunk)) > 0) text_.append(chunk, static_cast<std::size_t>(n));
    });
  }
  // Gives the stream back; once the reader has seen the end, what came through, filler left out.
  std::vector<std::string> lines() {
    restore();
    if (reader_.joinable()) reader_.join();
    std::vector<std::string> out;
    std::istringstream in(text_);
    for (std::string line; std::getline(in, line);) {
      if (line != "#") out.push_back(line);
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(std::exchange(saved_, -1));
  }
  int read_end_ = -1;
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

TEST(LanListener, FailuresOfConcurrentConnectionsAreLoggedAsWholeLines) {
  LanSettings settings = LanSettings::with_timeouts(5'000ms);
  settings.max_connections_per_address = settings.max_connections;
  Listener listener(settings);
  // Long tags make long lines, each of which names its connection's tag in full.
  std::vector<std::string> bodies;
  for (unsigned i = 0; i < settings.max_connections; ++i) {
    bodies.push_back(R"({"type":")" + std::string(3000, static_cast<char>('a' + i)) + R"("})");
  }
  std::vector<std::string> lines;
  {
    CrowdedStderr capture;
    auto peers = silent_peers(listener, static_cast<int>(bodies.size()), "127.0.0.1");
    ASSERT_TRUE(eventually([&] { return listener.server->active_workers() == bodies.size(); }));
    for (std::size_t i = 0; i < peers.size(); ++i) ASSERT_TRUE(peers[i].write_all(frame(bodies[i])));
    capture.start_reading();
    ASSERT_TRUE(eventually([&] { return listener.server->active_workers() == 0; }));
    lines = capture.lines();
  }
  // The stream is the whole process's: workers of listeners stopped before this one may still
  // report the ends of their own connections, in lines of their own. Each of this listener's
  // lines must be there once and whole; a line written in pieces among others is not.
  std::map<std::string, int> whole;
  for (const std::string& body : bodies) {
    auto refused = decode_message(body);
    ASSERT_FALSE(refused);
    whole["LAN transfer connection error: Failed to parse message: " + refused.error()] = 0;
  }
  for (const std::string& line : lines) {
    if (auto it = whole.find(line); it != whole.end()) ++it->second;
  }
  for (const auto& [line, count] : whole) {
    EXPECT_EQ(count, 1) << line.substr(0, 80) << "... of " << lines.size() << " lines";
  }
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

TEST(LanListener, AFloodStaysBoundedAndAGoodPeerIsServedAfterIt) {
  // Time-outs far longer than the flood takes, so the served ones hold their workers throughout.
  LanSettings settings = LanSettings::with_timeouts(20'000ms);
  Listener listener(settings);
  int threads_before = thread_count();
  std::vector<TcpStream> flood;
  for (int i = 0; i < 200; ++i) flood.push_back(testing::connect_loopback(listener.port()));
  // A served connection stays silent; a refused one gets its answer and is closed. The flood is
  // over once the listener has taken in every connection of it: one it has yet to take would come
  // in after the flood and hold a slot of the address the good peer shares with the flood.
  std::vector<std::string> heard(flood.size());
  int refused = 0;
  eventually([&] {
    refused = 0;
    for (std::size_t i = 0; i < flood.size(); ++i) {
      char buffer[256];
      flood[i].set_read_timeout(0ms);
      auto n = flood[i].read_some(buffer, sizeof buffer);
      if (n) heard[i].append(buffer, *n);
      refused += heard[i].find("Too many connections") != std::string::npos;
    }
    return refused + static_cast<int>(listener.server->active_workers()) == 200;
  });
  EXPECT_GE(refused, 200 - static_cast<int>(settings.max_connections));
  EXPECT_LE(listener.server->peak_workers(), settings.max_connections);
  EXPECT_LE(thread_count(), threads_before + static_cast<int>(settings.max_connections));
  flood.clear();  // the served ones end as their peers go
  ASSERT_TRUE(eventually([&] { return listener.server->active_workers() == 0; }));

  TcpStream good = testing::connect_loopback(listener.port());
  ASSERT_TRUE(write_message(good, Hello{"p", "good", "2.1.0"}));
  auto ack = read_message(good);
  ASSERT_TRUE(ack && std::holds_alternative<HelloAck>(*ack));
  ASSERT_TRUE(good.write_all(frame(kOffer)));
  EXPECT_TRUE(eventually([&] { return listener.offers() == 1; }));
}

TEST(LanListener, StopEndsTheLoopAndWakesWorkers) {
  Listener listener(LanSettings::with_timeouts(60'000ms));
  TcpStream silent = testing::connect_loopback(listener.port());
  ASSERT_TRUE(eventually([&] { return listener.server->active_workers() == 1; }));
  std::uint16_t port = listener.port();
  listener.server->stop();
  EXPECT_TRUE(testing::read_to_end(silent).has_value());  // woken, not left for a minute
  EXPECT_TRUE(eventually([&] { return listener.server->active_workers() == 0; }));
  EXPECT_TRUE(eventually([&] { return !testing::connect_loopback(port).is_open(); }));
}

// Gives the calling thread a network namespace of its own with loopback up and one public test
// address on it; everything goes with the thread's last socket.
std::string enter_private_namespace(const char* public_address) {
  if (::unshare(CLONE_NEWNET) != 0) return std::strerror(errno);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  ::ioctl(fd, SIOCGIFFLAGS, &request);
  request.ifr_flags |= IFF_UP;
  bool up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ifreq alias{};
  std::strcpy(alias.ifr_name, "lo:1");
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  ::inet_pton(AF_INET, public_address, &address->sin_addr);
  bool added = ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
  ::close(fd);
  return up && added ? "" : "cannot set up the namespace's loopback";
}

TEST(LanListener, ConnectionsFromPublicAddressesAreClosedUnanswered) {
  std::string problem;
  std::thread inside([&] {
    problem = enter_private_namespace("198.51.100.7");
    if (!problem.empty()) return;
    Listener listener(LanSettings::with_timeouts(5'000ms));
    TcpStream outsider = testing::connect_loopback(listener.port(), "198.51.100.7");
    ASSERT_TRUE(outsider.is_open());
    (void)write_message(outsider, Hello{"p", "n", "v"});
    auto reply = testing::read_to_end(outsider);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, "");
    EXPECT_EQ(listener.server->peak_workers(), 0u);

    TcpStream insider = testing::connect_loopback(listener.port(), "127.0.0.1");
    ASSERT_TRUE(write_message(insider, Hello{"p", "n", "v"}));
    auto ack = read_message(insider);
    EXPECT_TRUE(ack && std::holds_alternative<HelloAck>(*ack));
  });
  inside.join();
  // CI runs as root: a namespace it cannot make is a fault of the machine, not a reason to pass.
  if (!problem.empty()) FAIL() << "no network namespace could be made (it needs root): " << problem;
}

}  // namespace
}  // namespace moskel::lan
