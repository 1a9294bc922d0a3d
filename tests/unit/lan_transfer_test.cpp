// LAN transfers between two copies of the backend on 127.0.0.1 through the real commands, the
// sending side against scripted receivers, and the listener against hostile raw peers.
#include "modules/lan_transfer/transfer_listener.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "commands/lan_commands.h"
#include "core/base64.h"
#include "modules/lan_transfer/sender.h"
#include "modules/lan_transfer/wire_protocol.h"
#include "support/lan_instance.h"
#include "support/lan_peer.h"
#include "support/quiet_peers.h"
#include "support/threads.h"

namespace moskel {
namespace {

using testing::LanInstance;
using testing::RawSender;
using testing::SilentPeer;
using testing::eventually;
using namespace std::chrono_literals;

// The send goes to loopback, so one machine plays both ends and the port alone picks the receiving
// copy. The keys are the arguments send_project_to_peer takes; the data is passed as the raw
// project text, not as Base64.
Json send_args(std::uint16_t port, const std::string& name, const std::string& data) {
  return Json{{"peerAddress", "127.0.0.1"}, {"peerPort", port}, {"projectName", name},
              {"projectData", data}};
}

// An offer arrives over a socket some time after the send begins, so the list is polled and
// overwritten on every try. If none shows up, the failure is recorded without ending the test and
// an empty object comes back, so the caller's own check on the id or name fails next.
Json first_offer(LanInstance& instance) {
  Json offers;
  EXPECT_TRUE(eventually([&] {
    offers = instance.call("get_pending_transfers")["offers"];
    return !offers.empty();
  }));
  return offers.empty() ? Json::object() : offers[0];
}

TEST(LanTransfer, AcceptedWorkspaceArrivesWholeOnce) {
  LanInstance sender("Sender PC"), receiver("Receiver PC");
  sender.start();
  std::uint16_t port = receiver.start();
  const std::string data = R"({"blocks":{"languageVersion":0,"blocks":[{"type":"moskel_noun","fields":{"TEXT":"文書"}}]}})";

  // The send does not return until the receiving user has answered and the data has gone through.
  // It has to run in the background, or the test would never reach the accept below.
  auto sent = sender.call_async("send_project_to_peer", send_args(port, "Plan", data));
  Json offer = first_offer(receiver);
  EXPECT_EQ(offer["fromPeer"], "Sender PC");
  EXPECT_EQ(offer["fromAddress"], "127.0.0.1");
  EXPECT_EQ(offer["fileName"], "Plan.moskel");
  // The two Japanese characters take six bytes in UTF-8, so a size counted in characters would
  // come out four too small.
  EXPECT_EQ(offer["fileSize"], data.size());  // bytes, not characters
  std::string id = offer["id"];

  // Accepting covers the whole exchange: it tells the sender to go on, waits for the data, checks
  // it and returns the text under "dsl". The comparison with the original string therefore covers
  // Base64 and UTF-8 in both directions.
  Json accepted = receiver.call("accept_transfer", {{"offerId", id}});
  EXPECT_EQ(accepted, (Json{{"success", true}, {"data", {{"dsl", data}}}}));
  // The sender's transferId equals the id the receiver listed, so both sides name one transfer by
  // the same id.
  EXPECT_EQ(sent.get(), (Json{{"success", true}, {"message", "Transfer completed successfully"}, {"transferId", id}}));

  EXPECT_EQ(receiver.offers(), 0u);
  // A finished transfer leaves the list but its id is still known, hence "not in pending state"
  // and not "Transfer not found". Neither command may act on it a second time.
  for (const char* again : {"accept_transfer", "reject_transfer"}) {
    Json answer = receiver.call(again, {{"offerId", id}});
    EXPECT_EQ(answer["success"], false);
    // The two commands report failure under different keys: accept uses "error", reject uses
    // "message". The test takes whichever is there.
    EXPECT_EQ(answer.contains("error") ? answer["error"] : answer["message"], "Transfer is not in pending state");
  }
}

TEST(LanTransfer, RejectReachesTheSender) {
  LanInstance sender("a"), receiver("b");
  sender.start();
  // Empty name and empty data are a valid send: the file name is then just the ".moskel" ending,
  // and the offer is listed like any other.
  auto sent = sender.call_async("send_project_to_peer", send_args(receiver.start(), "", ""));
  Json offer = first_offer(receiver);
  EXPECT_EQ(offer["fileName"], ".moskel");
  std::string id = offer["id"];
  EXPECT_EQ(receiver.call("reject_transfer", {{"offerId", id}}),
            (Json{{"success", true}, {"message", "Transfer rejected"}, {"transferId", id}}));
  // The sender's text is "Transfer rejected: " followed by the reason carried in the reject
  // message, here the fixed "User rejected" of the command. The id is still returned, because the
  // offer had already been made.
  EXPECT_EQ(sent.get(), (Json{{"success", false}, {"message", "Transfer rejected: User rejected"}, {"transferId", id}}));
  EXPECT_EQ(receiver.call("accept_transfer", {{"offerId", id}})["error"], "Transfer is not in pending state");
}

TEST(LanTransfer, StopClosesHeldOffersAndForgetsThem) {
  LanInstance sender("a"), receiver("b");
  sender.start();
  std::uint16_t port = receiver.start();
  auto sent = sender.call_async("send_project_to_peer", send_args(port, "p", "data"));
  // Take the id while the offer is still listed; after the stop there is nothing left to read it
  // from.
  std::string id = first_offer(receiver)["id"];

  EXPECT_EQ(receiver.call("stop_lan_sharing"), (Json{{"success", true}, {"message", "LAN sharing stopped"}}));
  Json result = sent.get();
  EXPECT_EQ(result["success"], false);
  // Searching backwards from position 0 tests for a prefix. What follows the colon depends on how
  // the closed connection shows up at the sender, so it is left open.
  EXPECT_EQ(result["message"].get<std::string>().rfind("No response from peer: ", 0), 0u) << result;
  EXPECT_EQ(receiver.offers(), 0u);
  // Stopping clears the tables, so the id is unknown afterwards. That differs from a transfer that
  // was accepted or rejected, which is remembered as no longer pending.
  EXPECT_EQ(receiver.call("accept_transfer", {{"offerId", id}}), (Json{{"success", false}, {"error", "Transfer not found"}}));
  // The last port stays in the status after a stop, while a copy that has never started reports 0.
  EXPECT_EQ(receiver.call("get_lan_sharing_status"),
            (Json{{"announced", false}, {"isRunning", false}, {"peerCount", 0}, {"port", port}}));
  EXPECT_EQ(receiver.discovery->running(), 0);
}

TEST(LanTransfer, ASenderThatGaveUpLeavesNoOfferBehind) {
  lan::LanSettings impatient = lan::LanSettings::with_timeouts(5'000ms);
  // Just the wait for the user's answer is cut to 50 ms; the other time-outs keep their 5 s. The
  // greeting and the offer thus go through, and the send gives up while the receiver still holds
  // the offer.
  impatient.answer_timeout = 50ms;
  LanInstance sender("a", impatient), receiver("b");
  sender.start();
  auto sent = sender.call_async("send_project_to_peer", send_args(receiver.start(), "p", "data"));
  Json result = sent.get();
  EXPECT_EQ(result["message"].get<std::string>().rfind("No response from peer: Failed to read message length: ", 0), 0u) << result;
  // The receiver learns of the hang-up from its own end of the connection, a little after the
  // sender has returned, so the list is polled. An offer left behind could be accepted with nobody
  // there to send the data.
  ASSERT_TRUE(eventually([&] { return receiver.offers() == 0; })) << "the abandoned offer is still listed";
  EXPECT_EQ(receiver.call("accept_transfer", {{"offerId", result["transferId"]}}),
            (Json{{"success", false}, {"error", "Transfer not found"}}));
}

TEST(LanTransfer, LifecycleAnswers) {
  LanInstance one("one");
  EXPECT_EQ(one.call("stop_lan_sharing"), (Json{{"success", false}, {"message", "LAN sharing is not running"}}));
  // Port 1 needs no listener: the send is turned down because sharing is off, before the peer
  // matters.
  EXPECT_EQ(one.call("send_project_to_peer", send_args(1, "p", "d")),
            (Json{{"success", false}, {"message", "LAN sharing is not running. Start sharing first."}}));

  // When discovery cannot start, the whole start is rejected. The status checked next must show
  // port 0 and nothing running, so a half-finished start leaves no listener behind.
  one.discovery->fail_with("Failed to create mDNS daemon: no daemon");
  EXPECT_EQ(one.call("start_lan_sharing"), (Json{{"rejected", "Failed to create mDNS daemon: no daemon"}}));
  EXPECT_EQ(one.call("get_lan_sharing_status"),
            (Json{{"announced", false}, {"isRunning", false}, {"peerCount", 0}, {"port", 0}}));
  one.discovery->fail_with(std::nullopt);

  Json started = one.call("start_lan_sharing");
  // The port is chosen during the start, so it can be read only after that call has returned.
  std::uint16_t port = one.port();
  EXPECT_EQ(started, (Json{{"success", true}, {"message", "LAN sharing started on port " + std::to_string(port)}}));
  EXPECT_EQ(one.call("start_lan_sharing"), (Json{{"success", false}, {"message", "LAN sharing is already running"}}));
  // One entry after three start calls: the failed one and the one refused as already running add
  // nothing to what discovery has started.
  ASSERT_EQ(one.discovery->started().size(), 1u);
  // The announcement must carry the port the listener really holds, or peers that find this copy
  // would connect to the wrong place.
  EXPECT_EQ(one.discovery->started()[0].port, port);
  EXPECT_EQ(one.discovery->started()[0].device_id, one.state().device_id);
  EXPECT_EQ(one.call("get_lan_sharing_status"),
            (Json{{"announced", true}, {"isRunning", true}, {"peerCount", 0}, {"port", port}}));

  // The listening port is held: a second copy limited to it finds nothing free.
  lan::LanSettings same = lan::LanSettings::with_timeouts(5'000ms);
  LanInstance two("two", same);
  // First and last port are made equal after construction and before the start, which leaves a
  // range of one port, already held by the first copy. The error then names the range as "N-N".
  two.state().lan_settings.first_port = two.state().lan_settings.last_port = port;
  std::string range = std::to_string(port) + "-" + std::to_string(port);
  EXPECT_EQ(two.call("start_lan_sharing"), (Json{{"rejected", "No available port found in range " + range}}));
  // The listening port is found before anything is announced, so a start that gets no port leaves
  // discovery untouched.
  EXPECT_EQ(two.discovery->started().size(), 0u);
}

// A receiver that answers the sender's frames from a script, on a port of its own.
class ScriptedReceiver {
 public:
  // The socket is already listening when the constructor returns, so a sender may connect at once,
  // even before the thread has reached its accept.
  explicit ScriptedReceiver(std::vector<std::string> replies) {
    auto socket = lan::find_free_port(0, 0);
    // Read the port before the socket is moved into the thread; afterwards this variable no longer
    // owns one.
    port = socket->port();
    thread_ = std::thread([this, socket = std::move(*socket), replies = std::move(replies)]() mutable {
      // One connection is served, and this wait has no time-out. A test that makes a
      // ScriptedReceiver must connect to it, or the join in the destructor never ends.
      int fd = ::accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      lan::TcpStream stream(fd);
      stream.set_read_timeout(5'000ms);
      // One frame from the sender releases one reply. In a full script the greeting is answered by
      // the first reply, the offer by the second and the file data by the third. The read after
      // the loop keeps the connection open until the sender closes it, sends more or the 5 s run
      // out, so the last reply is not cut short.
      for (const std::string& reply : replies) {
        if (!lan::read_message(stream)) return;
        if (!stream.write_all(testing::frame(reply))) return;
      }
      (void)lan::read_message(stream);
    });
  }
  // The thread uses the sender's connection until its script ends, and a joinable std::thread must
  // not be destroyed, so the destructor waits for it.
  ~ScriptedReceiver() { thread_.join(); }
  std::uint16_t port = 0;

 private:
  std::thread thread_;
};

TEST(LanSender, ReportsEachWayAPeerCanAnswer) {
  const std::string ack = R"({"type":"hello_ack","peer_id":"","peer_name":"","version":""})";
  // The id "other" matches no offer, yet the scripts below get past it: the sender goes by the
  // type of the message and does not compare the id. The "x" in the last case shows the same for
  // the completion.
  const std::string accept = R"({"type":"accept","transfer_id":"other"})";
  struct Case {
    std::vector<std::string> replies;
    std::string message;
    // An id is reported once an offer has been sent. The first case fails at the greeting, before
    // that point, and is the one without an id.
    bool has_id;
  };
  // Every script stops at a different stage of the exchange. A null reason and a missing one must
  // give the same text, and a message of a known type at the wrong stage ends the send with the
  // name of what was expected.
  const Case cases[] = {
      {{R"({"type":"file_offer","transfer_id":"t","file_name":"f","file_size":0,"file_type":"","sha256":""})"},
       "Unexpected response (expected HelloAck)", false},
      {{ack, R"({"type":"reject","transfer_id":"t","reason":null})"}, "Transfer rejected: No reason given", true},
      {{ack, R"({"type":"reject","transfer_id":"t"})"}, "Transfer rejected: No reason given", true},
      {{ack, ack}, "Unexpected response (expected Accept/Reject)", true},
      {{ack, accept, R"({"type":"complete","transfer_id":"t","success":false})"}, "Peer reported transfer failure", true},
      {{ack, accept, accept}, "Unexpected response (expected Complete)", true},
      {{ack, accept, R"({"type":"complete","transfer_id":"x","success":true})"}, "Transfer completed successfully", true},
  };
  lan::Identity me{"id", "me"};
  auto settings = lan::LanSettings::with_timeouts(5'000ms);
  for (const Case& c : cases) {
    // A fresh receiver for every case, since it takes a single connection. It is joined at the end
    // of the iteration, after the send has returned and closed its side.
    ScriptedReceiver peer(c.replies);
    lan::LanResult result = lan::send_project("127.0.0.1", peer.port, me, "p", "data", settings);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.success, c.message == "Transfer completed successfully");
    EXPECT_EQ(result.transfer_id.has_value(), c.has_id) << c.message;
  }
  // Host names are not looked up and a port inside the address is not split off: the text must be
  // a plain IP address. Both are refused before any connection, so port 1 is never tried.
  EXPECT_EQ(lan::send_project("localhost", 1, me, "p", "d", settings).message,
            "Invalid peer IP address 'localhost': invalid IP address syntax");
  EXPECT_EQ(lan::send_project("127.0.0.1:80", 1, me, "p", "d", settings).message,
            "Invalid peer IP address '127.0.0.1:80': invalid IP address syntax");
  // The temporary listener is gone at the end of this statement. With nothing listening there,
  // loopback refuses the connection at once, which gives Linux error 111 and not a time-out.
  std::uint16_t closed = lan::find_free_port(0, 0)->port();  // bound for a moment, then free
  EXPECT_EQ(lan::send_project("127.0.0.1", closed, me, "p", "d", settings).message,
            "Failed to connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused (os error 111)");
}

TEST(LanTransfer, ReceiverChecksTheDataBeforeSayingComplete) {
  struct Case {
    std::string data;  // as sent, Base64
    // The offer carries the hash of this text, so a case can announce a digest that does not fit
    // the data it sends later.
    std::string digest_of;
    std::string error;  // empty: accepted
  };
  // The cases fail at different checks. "dGV4dA" is "text" without its "==" padding, so it fails
  // in decoding although the digest is right. The bytes ff fe match their digest and fail just as
  // text, which shows that a correct hash alone is not enough.
  const Case cases[] = {
      {base64::encode("text"), "text", ""},
      {base64::encode("text"), "other", "SHA256 verification failed"},
      {"dGV4dA", "text", "Base64 decode failed: Invalid padding"},
      {base64::encode("\xff\xfe"), "\xff\xfe", "Failed to decode transfer data as UTF-8: invalid UTF-8 sequence"},
  };
  LanInstance receiver("r");
  std::uint16_t port = receiver.start();
  int n = 0;
  for (const Case& c : cases) {
    // Ids run from t0 to t3. A used id stays known to the receiver, so every round needs a new
    // one.
    std::string id = "t" + std::to_string(n++);
    RawSender peer(port, id, lan::sha256_hex(c.digest_of));
    ASSERT_TRUE(peer.hello_ok);
    ASSERT_EQ(first_offer(receiver)["id"], id);
    // The accept command waits for the file data, which this same test sends a few lines further
    // down. Called directly it would block until its time-out.
    auto accepted = receiver.call_async("accept_transfer", {{"offerId", id}});
    auto accept = lan::read_message(peer.stream);
    ASSERT_TRUE(accept && std::holds_alternative<lan::Accept>(*accept));
    ASSERT_TRUE(lan::write_message(peer.stream, lan::FileData{id, c.data}));
    auto verdict = lan::read_message(peer.stream);
    ASSERT_TRUE(verdict) << verdict.error();
    // The sending peer gets a verdict in the failing cases too, with success set to false, so it
    // need not guess from a closed connection.
    EXPECT_EQ(std::get<lan::Complete>(*verdict).success, c.error.empty()) << c.error;
    Json answer = accepted.get();
    Json expected = c.error.empty() ? Json{{"success", true}, {"data", {{"dsl", "text"}}}}
                                    : Json{{"success", false}, {"error", c.error}};
    EXPECT_EQ(answer, expected);
  }
}

TEST(LanTransfer, OffersAreListedByIdAndRepeatedIdsRefused) {
  LanInstance receiver("r");
  std::uint16_t port = receiver.start();
  // The senders are kept alive in the vector, because an offer disappears when its connection
  // closes.
  std::vector<std::unique_ptr<RawSender>> peers;
  for (const char* id : {"b", "a", "ab", ""}) {
    peers.push_back(std::make_unique<RawSender>(port, id, "x", 0));
    // Waiting for the count after every sender fixes the order of arrival as b, a, ab and the
    // empty id. The sorted list below therefore cannot come from arrival order.
    ASSERT_TRUE(eventually([&] { return receiver.offers() == peers.size(); }));
  }
  Json offers = receiver.call("get_pending_transfers")["offers"];
  std::vector<std::string> ids;
  for (const Json& offer : offers) ids.push_back(offer["id"]);
  // Ids sort as plain strings: the empty id is valid and comes first, and "a" precedes its
  // extension "ab".
  EXPECT_EQ(ids, (std::vector<std::string>{"", "a", "ab", "b"}));

  // A second connection offers an id that is still pending. It is refused with a reason, and the
  // first holder keeps its offer, so the count stays at four.
  RawSender again(port, "a", "x");
  auto refused = lan::read_message(again.stream);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(std::get<lan::Reject>(*refused).reason, "Transfer id already in use");
  EXPECT_EQ(receiver.offers(), 4u);
}

TEST(LanTransfer, PendingOffersAreCappedPerSenderCountingOnlyLiveOnes) {
  lan::LanSettings few = lan::LanSettings::with_timeouts(5'000ms);
  few.max_pending_per_address = 2;
  LanInstance receiver("r", few);
  std::uint16_t port = receiver.start();
  std::vector<std::unique_ptr<RawSender>> peers;
  for (const char* id : {"1", "2"}) {
    peers.push_back(std::make_unique<RawSender>(port, id, "x"));
    ASSERT_TRUE(eventually([&] { return receiver.offers() == peers.size(); }));
  }
  RawSender extra(port, "3", "x");
  auto refused = lan::read_message(extra.stream);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(std::get<lan::Reject>(*refused).reason, "Too many pending offers");

  // Senders that hang up take their offers with them, and their place is free again.
  peers.clear();
  // The place is freed when the receiver notices the closed connections, not at the moment they
  // close. Without this wait the fresh offer could still be counted against the old two.
  ASSERT_TRUE(eventually([&] { return receiver.offers() == 0; }));
  RawSender fresh(port, "4", "x");
  ASSERT_TRUE(fresh.hello_ok);
  EXPECT_EQ(first_offer(receiver)["id"], "4");
}

TEST(LanTransfer, OtherCommandsAreAnsweredWhileSendsWaitForTheirAnswers) {
  lan::LanSettings patient = lan::LanSettings::with_timeouts(5'000ms);
  patient.answer_timeout = 120'000ms;
  lan::LanSettings roomy = lan::LanSettings::with_timeouts(5'000ms);
  // Sixteen sends reach the receiver from one address. Its limits on connections and offers are
  // raised so that none is refused; the test needs all of them waiting at once.
  roomy.max_connections_per_address = roomy.max_connections;
  roomy.max_pending_offers = roomy.max_pending_per_address = 64;
  LanInstance sender("a", patient), receiver("b", roomy);
  sender.start();
  std::uint16_t port = receiver.start();
  std::vector<std::future<Json>> sends;
  for (int i = 0; i < 16; ++i) sends.push_back(sender.call_async("send_project_to_peer", send_args(port, "p", "d")));
  ASSERT_TRUE(eventually([&] { return receiver.offers() == sends.size(); }));

  // Every send now waits for the receiving user, for up to two minutes.
  for (const char* command : {"reject_transfer", "accept_transfer"}) {
    // The unknown id "none" leaves these commands nothing to wait for on a peer. Any delay would
    // come from queueing behind the sixteen sends.
    auto answer = sender.call_async(command, {{"offerId", "none"}});
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << command << " waited behind the sends";
    Json got = answer.get();
    EXPECT_EQ(got.contains("error") ? got["error"] : got["message"], "Transfer not found") << command;
  }
  // Stopping the receiver closes the held connections, so the sends end now and the futures below
  // do not wait out the two minutes.
  receiver.call("stop_lan_sharing");
  for (auto& sent : sends) EXPECT_EQ(sent.get()["success"], false);
}

// A socket listening on a free port of 127.0.0.1 with room for `backlog` connections in its queue;
// the port is 0 when none could be had.
int listen_on_loopback(int backlog, std::uint16_t& port) {
  // The descriptor is returned even when a later step fails, so the caller has to close it in both
  // cases and tell failure by the port.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port 0 in the zeroed address lets the system pick a free one, and getsockname reads the choice
  // back after the bind. The output stays 0 until all three calls have succeeded.
  port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ADD_FAILURE() << "no listening socket: " << std::strerror(errno);
    return fd;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A listener on 127.0.0.1 whose queue of connections that nobody accepts is full: the system drops
// the opening of every further connection, so a connect to it waits for a handshake that never
// comes.
class FullListener {
 public:
  FullListener() : fd_(listen_on_loopback(1, port_)) {
    if (port_ == 0) return;
    // The system counts the queue full once it holds more than the backlog.
    while (queue().tcpi_unacked <= queue().tcpi_sacked) {
      // With a backlog of 1 the loop runs twice: 0 and 1 queued are not above 1, while 2 is. The
      // client ends are kept in queued_, and the wait for the count to catch up comes before the
      // next check; a stale count would start a connect to a queue that is already full.
      queued_.push_back(testing::connect_loopback(port_));
      if (!queued_.back().is_open() ||
          !eventually([&] { return queue().tcpi_unacked == queued_.size(); })) {
        ADD_FAILURE() << "the listener's queue did not fill";
        return;
      }
    }
  }
  ~FullListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  // Connections from this machine to the listener still waiting for their handshake.
  std::size_t waiting_handshakes() const {
    // The kernel's table lists both sides of a loopback connection. Matching on the remote port
    // picks the connecting side, and the state leaves out the queued connections, whose handshakes
    // are complete.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    std::size_t waiting = 0;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // Addresses are written as hex, in the form address:port, so port 8080 reads 1F90. Hence the
      // cut after the colon and base 16.
      const bool to_us = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16) == port_;
      if (to_us && state == "02") ++waiting;  // SYN_SENT
    }
    return waiting;
  }

 private:
  // For a listening socket the system reports the connections queued and the backlog.
  tcp_info queue() const {
    tcp_info info{};
    socklen_t size = sizeof info;
    ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size);
    return info;
  }

  // Members are initialised in the order of declaration. Declared after fd_, this would be reset
  // to 0 once listen_on_loopback had stored the port through its reference.
  std::uint16_t port_ = 0;  // before the socket, which sets it
  int fd_;
  std::vector<lan::TcpStream> queued_;
};

TEST(LanTransfer, ClosingEndsEveryWaitOnAPeerAtOnce) {
  // Every wait would last two minutes: the close must not wait for any of them.
  const lan::LanSettings patient = lan::LanSettings::with_timeouts(120'000ms);
  // Held by pointer so that the test can destroy this copy at a chosen moment, while its peers and
  // the pending futures live on.
  auto closing = std::make_unique<LanInstance>("closing", patient);
  LanInstance other("other", patient);
  const std::uint16_t port = closing->start();
  const std::uint16_t other_port = other.start();
  SilentPeer silent;

  // A send waiting for its connection, one waiting for its greeting, one waiting for the other
  // user's answer, a transfer being received whose sender has gone quiet, and a connection to the
  // listener that says nothing.
  FullListener full;
  auto connecting = closing->call_async("send_project_to_peer", send_args(full.port(), "p", "d"));
  // The close must meet a connect that is under way. The SYN_SENT entry proves that, where a fixed
  // pause would not.
  ASSERT_TRUE(eventually([&] { return full.waiting_handshakes() == 1; })) << "the send did not start connecting";
  auto greeting = closing->call_async("send_project_to_peer", send_args(silent.port(), "p", "d"));
  // Returns the connection once the greeting has arrived, so the send is known to be waiting for
  // the reply that never comes.
  lan::TcpStream greeted = silent.take_greeted();
  ASSERT_TRUE(greeted.is_open()) << "no greeting reached the silent peer";
  auto answer = closing->call_async("send_project_to_peer", send_args(other_port, "p", "d"));
  ASSERT_FALSE(first_offer(other).empty());
  RawSender incoming(port, "t", lan::sha256_hex("text"));
  ASSERT_TRUE(incoming.hello_ok);
  ASSERT_EQ(first_offer(*closing)["id"], "t");
  auto received = closing->call_async("accept_transfer", {{"offerId", "t"}});
  // Once the accept message is here, the receiving side has moved on to waiting for file data.
  // This sender never sends it, so the accept command stays blocked until the close.
  auto accept = lan::read_message(incoming.stream);
  ASSERT_TRUE(accept && std::holds_alternative<lan::Accept>(*accept));
  lan::TcpStream quiet = testing::connect_loopback(port);
  ASSERT_TRUE(quiet.is_open());

  // The close runs on a thread of its own so that it can be timed. A future from std::async waits
  // in its destructor, so a close that hangs is reported first and then still holds up the end of
  // the test.
  auto closed = std::async(std::launch::async, [&] { closing.reset(); });
  // A bound for a loaded machine, far below the waits.
  ASSERT_EQ(closed.wait_for(30s), std::future_status::ready) << "closing waited for a peer";
  // These calls must be answered with a failure, not dropped: a caller still waiting when the copy
  // closes gets its result.
  for (auto* call : {&greeting, &answer, &received}) EXPECT_EQ(call->get()["success"], false);
  // The interrupted connect reports the same kind of error as any failed one. The cause after the
  // colon is left open.
  const std::string refused = connecting.get()["message"];
  EXPECT_EQ(refused.rfind("Failed to connect to 127.0.0.1:" + std::to_string(full.port()) + ": ", 0), 0u) << refused;
  // Every peer sees its connection end, and the other copy's offer goes with it: nothing is left
  // to be accepted.
  for (lan::TcpStream* peer : {&greeted, &incoming.stream, &quiet}) EXPECT_TRUE(testing::read_to_end(*peer).has_value());
  EXPECT_TRUE(eventually([&] { return other.offers() == 0; }));
}

TEST(LanTransfer, SendsPastTheirBoundAreRefusedAndAcceptAndRejectAnswerAtOnce) {
  const lan::LanSettings patient = lan::LanSettings::with_timeouts(120'000ms);
  LanInstance busy("busy", patient), other("other", patient);
  const std::uint16_t port = busy.start();
  other.start();
  // Two offers for the busy copy, their senders waiting for its user.
  auto first = other.call_async("send_project_to_peer", send_args(port, "first", "one"));
  auto second = other.call_async("send_project_to_peer", send_args(port, "second", "two"));
  ASSERT_TRUE(eventually([&] { return busy.offers() == 2; }));
  Json offers = busy.call("get_pending_transfers")["offers"];
  std::string accept_id, reject_id;
  // The list is ordered by id, not by arrival, so the file name decides which of the two variables
  // takes the id.
  for (const Json& offer : offers) (offer["fileName"] == "first.moskel" ? accept_id : reject_id) = offer["id"];

  // More sends to a silent peer than there are threads that wait on peers.
  SilentPeer silent;
  std::vector<std::future<Json>> sends;
  for (int i = 0; i < 130; ++i) sends.push_back(busy.call_async("send_project_to_peer", send_args(silent.port(), "p", "d")));
  const std::size_t bound = patient.max_sends;
  // Counts finished sends with a zero wait, which neither blocks nor consumes a future, so the
  // same futures can be counted again and read later.
  auto answered = [&] {
    return std::count_if(sends.begin(), sends.end(),
                         [](auto& sent) { return sent.wait_for(0s) == std::future_status::ready; });
  };
  EXPECT_TRUE(eventually([&] { return static_cast<std::size_t>(answered()) == sends.size() - bound; }));

  auto accepted = busy.call_async("accept_transfer", {{"offerId", accept_id}});
  auto rejected = busy.call_async("reject_transfer", {{"offerId", reject_id}});
  // A bound for a loaded machine; behind the sends they would wait two minutes.
  ASSERT_EQ(accepted.wait_for(10s), std::future_status::ready) << "accept waited behind the sends";
  ASSERT_EQ(rejected.wait_for(10s), std::future_status::ready) << "reject waited behind the sends";
  EXPECT_EQ(accepted.get(), (Json{{"success", true}, {"data", {{"dsl", "one"}}}}));
  EXPECT_EQ(rejected.get(), (Json{{"success", true}, {"message", "Transfer rejected"}, {"transferId", reject_id}}));
  EXPECT_EQ(first.get()["message"], "Transfer completed successfully");
  EXPECT_EQ(second.get()["message"], "Transfer rejected: User rejected");
  // The sends past the bound were refused at once, saying why; the others still wait.
  EXPECT_EQ(static_cast<std::size_t>(answered()), sends.size() - bound);
  // Reading a send that still waits would block for up to two minutes, so those are skipped. Every
  // send that has finished must carry the refusal text.
  for (auto& sent : sends) {
    if (sent.wait_for(0s) != std::future_status::ready) continue;
    EXPECT_EQ(sent.get(), (Json{{"success", false}, {"message", commands::kTooManySendsText}}));
  }
}

TEST(LanTransfer, ASendPastTheBoundIsRefusedWithoutTakingAThread) {
  lan::LanSettings patient = lan::LanSettings::with_timeouts(120'000ms);
  patient.max_sends = 2;
  LanInstance sender("sender", patient);
  sender.start();
  SilentPeer silent;
  std::vector<std::future<Json>> held;
  std::vector<lan::TcpStream> greeted;
  for (unsigned i = 0; i < patient.max_sends; ++i) {
    held.push_back(sender.call_async("send_project_to_peer", send_args(silent.port(), "p", "d")));
    // Taking the greeted connection proves that this send is running and holds its place before
    // the next begins. Keeping it open is what holds the send there.
    greeted.push_back(silent.take_greeted());
  }
  // Every thread that waits on a peer is taken: a refusal that took one would start another.
  const std::size_t threads = testing::threads_of_this_process();
  // These are called directly, without a future: a refusal returns at once. A send that was let in
  // would block here on the silent peer.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sender.call("send_project_to_peer", send_args(silent.port(), "p", "d")),
              (Json{{"success", false}, {"message", commands::kTooManySendsText}}));
  }
  EXPECT_EQ(testing::threads_of_this_process(), threads) << "a refused send took a thread";
  // Closing the peer's ends must come before the futures are read, or they would wait out their
  // two minutes.
  greeted.clear();  // the held sends end
  for (auto& send : held) EXPECT_EQ(send.get()["success"], false);
}

TEST(LanTransfer, DataThatTricklesInIsCutOffByTheDataDeadline) {
  lan::LanSettings settings = lan::LanSettings::with_timeouts(10'000ms);  // each read may wait long
  // This limit covers the whole file data, whereas the 10 s apply to a single read. A peer that
  // keeps sending a byte now and then never runs into the read limit, so this one has to end it.
  settings.data_deadline = 200ms;
  LanInstance receiver("r", settings);
  std::uint16_t port = receiver.start();
  RawSender peer(port, "t", lan::sha256_hex("text"));
  ASSERT_TRUE(peer.hello_ok);
  ASSERT_EQ(first_offer(receiver)["id"], "t");
  auto began = std::chrono::steady_clock::now();
  auto accepted = receiver.call_async("accept_transfer", {{"offerId", "t"}});
  auto accept = lan::read_message(peer.stream);
  ASSERT_TRUE(accept && std::holds_alternative<lan::Accept>(*accept));
  // One byte every few milliseconds: the frame would take some 15 s to arrive.
  std::string bytes = testing::frame(R"({"type":"file_data","transfer_id":"t","data":")" +
                                     std::string(3000, 'A') + R"("})");
  // The wait for the answer also sets the pace, 5 ms a byte. The loop ends early once the command
  // has answered or the receiver has closed the connection and a write fails.
  for (char byte : bytes) {
    if (accepted.wait_for(5ms) == std::future_status::ready) break;
    if (!peer.stream.write_all(std::string_view(&byte, 1))) break;
  }
  ASSERT_EQ(accepted.wait_for(10s), std::future_status::ready);
  // Five seconds lie well above the 200 ms deadline and below both the 10 s read time-out and the
  // 15 s of the whole drip, so passing means that the deadline ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "the data deadline did not hold";
  Json answer = accepted.get();
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["error"].get<std::string>().rfind("Failed to receive file data: ", 0), 0u) << answer;
}

TEST(LanAddress, PrivateAddressRules) {
  const std::pair<const char*, bool> cases[] = {
      {"192.168.1.20", true}, {"10.0.0.5", true},       {"172.31.255.1", true}, {"169.254.3.4", true},
      {"127.0.0.1", true},    {"172.16.0.0", true},     {"172.32.0.1", false},  {"172.15.255.255", false},
      {"192.169.0.1", false}, {"8.8.8.8", false},       {"100.64.0.1", false},  {"169.255.0.1", false},
      {"fe80::1", true},      {"febf::1", true},        {"fec0::1", false},     {"fd12:3456::1", true},
      {"fc00::", true},       {"::1", true},            {"::", false},          {"::ffff:192.168.1.20", false},
      {"2001:db8::1", false}, {"no address", false},    {"", false},            {"10.0.0.5:80", false},
      {"010.0.0.1", false},   {"fe80::1%eth0", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(lan::is_private_address(text), expected) << text;
}

}  // namespace
}  // namespace moskel
