// Peer discovery: the rules that turn browse events into peers, the port search, and the real
// mDNS responder in network namespaces the test makes, one copy of the program in each.
#include "modules/lan_discovery/discovery.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/json_reader.h"
#include "modules/lan_transfer/transfer_listener.h"
#include "support/child_process.h"
#include "support/lan_peer.h"

namespace moskel::lan {
namespace {

using namespace std::chrono_literals;

// Builds a service as the responder would report it. The full name comes from the id, so two calls
// with the same id describe the same service unless the caller overwrites full_name, as the
// impostor test does.
ResolvedService service(std::string id, std::vector<std::string> addresses, std::string name = "n",
                        std::uint16_t port = 19750) {
  ResolvedService s;
  s.full_name = id + "._moskel._tcp.local.";
  // With an empty id the TXT record has no "id" key at all, which is the case the second row of
  // the rules table needs.
  if (!id.empty()) s.txt["id"] = id;
  s.txt["name"] = std::move(name);
  s.txt["version"] = "2.1.0";
  s.addresses = std::move(addresses);
  s.port = port;
  return s;
}

// Flattens the peers to "id@address" and sorts them, so a comparison does not depend on the order
// get_lan_peers gives, which goes by name.
std::vector<std::string> listed(const SharedPeers& peers) {
  std::vector<std::string> out;
  for (const LanPeer& p : get_lan_peers(peers).peers) out.push_back(p.id + "@" + p.address);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LanDiscovery, ResolvedServicesBecomePeersByTheRules) {
  // Each row is one browse result and whether apply_resolved should accept it. The first row is
  // refused because its id equals the "own" passed below: a copy must not list itself.
  struct Case {
    ResolvedService service;
    bool stored;
  };
  const Case cases[] = {
      {service("own", {"10.0.0.2"}), false},
      {service("", {"10.0.0.2"}), false},
      {service("pub", {"8.8.8.8"}), false},
      {service("pub2", {"8.8.8.8", "10.0.0.9"}), false},  // only the first IPv4 address counts
      {service("mixed", {"fe80::1", "192.168.1.5"}), true},
      {service("v6only", {"fe80::1"}), false},  // the listener speaks IPv4 only
      {service("none", {}), false},
  };
  // All rows go into one store, so the check after the loop also proves that a refused service
  // leaves nothing behind.
  SharedPeers peers;
  for (const Case& c : cases) {
    EXPECT_EQ(apply_resolved(c.service, "own", peers), c.stored) << c.service.full_name;
  }
  EXPECT_EQ(listed(peers), (std::vector<std::string>{"mixed@192.168.1.5"}));

  // The full name is the one already stored for "mixed", so this must update that entry: the list
  // stays at one peer, with the new name and port.
  ResolvedService moved = service("mixed", {"10.1.1.1"}, "renamed", 19751);
  EXPECT_TRUE(apply_resolved(moved, "own", peers));
  auto list = get_lan_peers(peers).peers;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "renamed");
  EXPECT_EQ(list[0].port, 19751);
  // Name and version are optional in the TXT record and read as empty when absent. The empty name
  // sorts before "renamed", which is why this peer is at index 0.
  ResolvedService bare = service("bare", {"10.0.0.3"});
  bare.txt.erase("name");
  bare.txt.erase("version");
  EXPECT_TRUE(apply_resolved(bare, "own", peers));
  EXPECT_EQ(get_lan_peers(peers).peers[0].name, "");
  EXPECT_EQ(get_lan_peers(peers).peers[0].version, "");
}

TEST(LanDiscovery, RemovalTakesOnlyTheExactService) {
  SharedPeers peers;
  // The ids are chosen to catch loose matching: "ab" is a prefix of "abc", and "tcp" occurs inside
  // every full name. Removing "abc" by prefix or substring would take one of the others with it.
  for (const char* id : {"abc", "ab", "tcp"}) apply_resolved(service(id, {"10.0.0.1"}), "own", peers);
  apply_removed("abc._moskel._tcp.local.", peers);
  EXPECT_EQ(listed(peers), (std::vector<std::string>{"ab@10.0.0.1", "tcp@10.0.0.1"}));
}

// Entries are told apart by full service name, not by the id in the TXT record, so one id may be
// listed twice. Code that looks up a peer by id has to allow for that.
TEST(LanDiscovery, AServiceClaimingAnothersIdNeitherReplacesNorRemovesIt) {
  SharedPeers peers;
  apply_resolved(service("ab", {"10.0.0.1"}, "real"), "own", peers);
  ResolvedService impostor = service("ab", {"10.0.0.7"}, "FAKE", 19751);
  impostor.full_name = "evil._moskel._tcp.local.";
  EXPECT_TRUE(apply_resolved(impostor, "own", peers));
  ASSERT_EQ(listed(peers), (std::vector<std::string>{"ab@10.0.0.1", "ab@10.0.0.7"}));
  // Names sort by byte value and 'F' comes before 'r', so FAKE is at index 0 and the real peer at
  // index 1.
  EXPECT_EQ(get_lan_peers(peers).peers[1].name, "real");

  apply_removed("evil._moskel._tcp.local.", peers);
  auto left = get_lan_peers(peers).peers;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "real");
  // The impostor had announced 19751; finding 19750 here shows that its data never got into the
  // real entry.
  EXPECT_EQ(left[0].port, 19750);
  apply_removed("ab._moskel._tcp.local.", peers);
  EXPECT_EQ(listed(peers), std::vector<std::string>{});
}

// Plain byte order: the empty name comes first, "PC" before the longer "PC-2", and capitals before
// small letters, so "Zed" comes before "alpha".
TEST(LanDiscovery, PeersSortByNameBytes) {
  SharedPeers peers;
  const char* names[] = {"alpha", "PC-2", "Zed", "PC", ""};
  int i = 0;
  // The counter gives each service an id and full name of its own; with a shared one, each call
  // would replace the peer before it.
  for (const char* name : names) apply_resolved(service("id" + std::to_string(i++), {"10.0.0.1"}, name), "own", peers);
  std::vector<std::string> order;
  for (const LanPeer& p : get_lan_peers(peers).peers) order.push_back(p.name);
  EXPECT_EQ(order, (std::vector<std::string>{"", "PC", "PC-2", "Zed", "alpha"}));
}

// Runs `body` on a thread with a network namespace of its own (empty of sockets); false when the
// system does not allow one.
bool in_fresh_namespace(const std::function<void()>& body) {
  // unshare moves only the calling thread, so the work is done on a thread that ends here and the
  // rest of the test process keeps its network. The join before the return is what lets the lambda
  // use these locals by reference.
  bool made = false;
  std::thread([&] {
    made = ::unshare(CLONE_NEWNET) == 0;
    if (made) body();
  }).join();
  return made;
}

TEST(LanDiscovery, FindsTheFirstFreePortOfTheRange) {
  bool made = in_fresh_namespace([] {
    // A port counts as taken only while its ListeningSocket lives, so every socket that should
    // block the search has to be kept here.
    std::vector<ListeningSocket> held;
    auto first = find_free_port(19750, 19759);
    // A failed ASSERT leaves only this lambda. The failure is still recorded, but `made` stays
    // true and the test goes on after the call.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->port(), 19750);
    held.push_back(std::move(*first));
    // The socket returned here is a temporary that closes at the end of the statement, so 19751 is
    // free again for the loop below.
    EXPECT_EQ(find_free_port(19750, 19759)->port(), 19751);
    // A range of one port takes exactly that port. After the loop 19750 to 19758 are held, and the
    // next search must reach 19759, which shows that the upper bound is part of the range.
    for (std::uint16_t port = 19751; port <= 19758; ++port) held.push_back(std::move(find_free_port(port, port)).value());
    auto last = find_free_port(19750, 19759);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->port(), 19759);
    held.push_back(std::move(*last));
    auto none = find_free_port(19750, 19759);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "No available port found in range 19750-19759");
  });
  // CI runs as root: a namespace it cannot make is a fault of the machine, not a reason to pass.
  if (!made) FAIL() << "no network namespace could be made (it needs root)";
}

TEST(LanDiscoveryMdns, WithoutADaemonStartFailsAndTheProgramGoesOn) {
  testing::ChildProcess program({MOSKEL_BINARY_DIR "/moskel-invoke"},
                                {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/moskel-test-bus"});
  // The bus address given to the program names a socket that does not exist, so it cannot reach
  // any responder. The answers carry ids 0, 1 and 2, counted by the program in the order of the
  // lines written.
  ASSERT_TRUE(program.write_line(R"({"cmd":"start_lan_sharing"})"));
  EXPECT_EQ(program.read_line(), R"({"id":0,"err":"Failed to create mDNS daemon: Daemon not running"})");
  ASSERT_TRUE(program.write_line(R"({"cmd":"get_lan_sharing_status"})"));
  EXPECT_EQ(program.read_line(),
            R"({"id":1,"ok":{"announced":false,"isRunning":false,"peerCount":0,"port":0}})");
  // A failed start must leave no half-started state: the second try has to meet the same error,
  // not a complaint that sharing is already on.
  ASSERT_TRUE(program.write_line(R"({"cmd":"start_lan_sharing"})"));
  EXPECT_EQ(program.read_line(), R"({"id":2,"err":"Failed to create mDNS daemon: Daemon not running"})");
}

// ---------------------------------------------------------------------------------------------
// The real responder: namespaces joined by veth pairs, a system bus and an avahi-daemon in each.

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A file that is missing or cannot be opened gives "", so callers can poll a log before its writer
// has created it.
std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A small network of namespaces for one test. `make` has to succeed before anything is run in it
// or a daemon is stopped or started. Processes handed out run inside these namespaces, so declare
// them after the network: they then end before the destructor deletes the namespaces.
class MdnsNetwork {
 public:
  struct Node {
    std::string ns;
    std::string dir;
    std::vector<std::string> interfaces;
    std::unique_ptr<testing::ChildProcess> bus;
    std::unique_ptr<testing::ChildProcess> daemon;
  };

  // `prefix` keeps the namespaces and links of one test apart from those of another.
  explicit MdnsNetwork(const std::string& prefix = "mv") {
    // The tag begins every interface name, and Linux allows those 15 characters. Keeping at most
    // five digits of the pid holds them short: pid 1234567 gives "mv34567" and an interface
    // "mv34567ab".
    tag_ = prefix + std::to_string(::getpid() % 100000);
    char pattern[] = "/tmp/moskel-mdns-XXXXXX";
    // On failure root_ stays empty; `make` then reports it, and the destructor has no folder to
    // remove.
    if (::mkdtemp(pattern) == nullptr) return;
    // mkdtemp creates the folder with mode 0700, so it has to be widened before a process running
    // as another user can reach the files in it.
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
  }

  ~MdnsNetwork() {
    for (auto& [name, node] : nodes_) {
      // The daemon goes before the bus it talks over, and both before their namespace, which the
      // kernel keeps alive as long as a process is in it. Deleting the namespace also takes its
      // veth ends away.
      node.daemon.reset();
      node.bus.reset();
      run("ip netns del " + node.ns);
    }
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  // Two hosts on one link, a at `subnet`.1 and b at `subnet`.2 (a /24): why they cannot be made
  // here, or "".
  std::string make_two_hosts(const std::string& subnet) {
    return make({{"a", "b"}}, {{"a", {{"b", subnet + ".1/24"}}}, {"b", {{"a", subnet + ".2/24"}}}});
  }

  // Why the network cannot be made here, or "".
  std::string make(const std::vector<std::pair<std::string, std::string>>& links,
                   const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& addresses) {
    // The steps build on each other: namespaces, links, addresses, daemons, then the wait. Any
    // failure returns at once, and what was made so far is left for the destructor to take down.
    if (::geteuid() != 0) return "needs root";
    if (root_.empty()) return "no temporary folder";
    if (run("command -v avahi-daemon && command -v dbus-daemon && command -v ip") != 0) {
      return "avahi-daemon, dbus-daemon or ip is missing";
    }
    for (const auto& [name, list] : addresses) {
      // The entry is made before the namespace, so the destructor knows about it even when a later
      // step fails; there the result of the delete is ignored.
      Node& node = nodes_[name];
      node.ns = tag_ + "-" + name;
      if (run("ip netns add " + node.ns) != 0) return "cannot make network namespaces";
      // Loopback is down in a new namespace and has to be brought up by hand.
      run("ip -n " + node.ns + " link set lo up");
    }
    for (const auto& [a, b] : links) {
      // Both ends are created directly in their namespaces. With the tag "mv34567", the link
      // between a and b is "mv34567ab" on a's side and "mv34567ba" on b's.
      std::string ia = ifname(a, b), ib = ifname(b, a);
      if (run("ip link add " + ia + " netns " + nodes_[a].ns + " type veth peer name " + ib + " netns " + nodes_[b].ns) != 0) {
        return "cannot make veth pairs";
      }
      // start_daemons writes these names into the avahi configuration, so the links must be
      // recorded before any daemon starts.
      nodes_[a].interfaces.push_back(ia);
      nodes_[b].interfaces.push_back(ib);
    }
    for (const auto& [name, list] : addresses) {
      for (const auto& [peer, cidr] : list) {
        std::string dev = ifname(name, peer);
        run("ip -n " + nodes_[name].ns + " addr add " + cidr + " dev " + dev);
        run("ip -n " + nodes_[name].ns + " link set " + dev + " up");
      }
    }
    // Every avahi-daemon is started before the first is waited for, so their startups overlap and
    // do not add up.
    for (auto& [name, node] : nodes_) {
      std::string problem = start_daemons(name, node);
      if (!problem.empty()) return problem;
    }
    for (auto& [name, node] : nodes_) {
      std::string problem = wait_for_avahi(node);
      if (!problem.empty()) return problem;
    }
    return "";
  }

  // Any program inside the namespace, talking to that namespace's daemon.
  std::unique_ptr<testing::ChildProcess> run_inside(const std::string& name, std::vector<std::string> argv) {
    // `at` throws for a name that `make` did not create, where operator[] would quietly add a node
    // without a namespace.
    const Node& node = nodes_.at(name);
    argv.insert(argv.begin(), {"ip", "netns", "exec", node.ns});
    return std::make_unique<testing::ChildProcess>(
        argv, std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + node.dir + "/bus"});
  }

  // One copy of the program inside the namespace, talking to that namespace's daemon; its log goes
  // to `log_path` when one is given.
  std::unique_ptr<testing::ChildProcess> program(const std::string& name,
                                                 const std::string& device_name,
                                                 const std::string& log_path = "") {
    const Node& node = nodes_.at(name);
    std::vector<std::string> argv{"ip", "netns", "exec", node.ns};
    if (!log_path.empty())
      argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" \"$@\" 2>" + log_path});
    // With a log path, these arguments follow the sh script: the program becomes $0 and its
    // options "$@". The exec replaces the shell, so the child is the program itself, its input and
    // output stay on the test's pipes, and only its error output goes to the log.
    argv.insert(argv.end(), {MOSKEL_BINARY_DIR "/moskel-invoke", "--device-name=" + device_name,
                             "--lan-timeout-ms=10000"});
    return std::make_unique<testing::ChildProcess>(
        argv, std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + node.dir + "/bus"});
  }

  // Ends the responder of one namespace, as when the system's daemon stops.
  void stop_daemon(const std::string& name) { nodes_.at(name).daemon.reset(); }

  // Starts it again and waits until it runs: "" then, else why not.
  std::string start_daemon(const std::string& name) {
    // Only avahi is started again. The bus has been running all along, and the configuration file
    // written by start_daemons is reused.
    Node& node = nodes_.at(name);
    std::string problem = start_avahi(node);
    return problem.empty() ? wait_for_avahi(node) : problem;
  }

  // The path lies in the temporary folder, so the file is gone once the network is destroyed; read
  // logs before that.
  std::string file(const std::string& name) const { return root_ + "/" + name; }

 private:
  // The order of the two matters: this is the interface on `a` that leads to `b`, and swapping
  // them names the other end.
  std::string ifname(const std::string& a, const std::string& b) const { return tag_ + a + b; }

  // The bus comes first, and its socket file is waited for, because avahi-daemon connects to it
  // when it starts.
  std::string start_daemons(const std::string& name, Node& node) {
    node.dir = root_ + "/" + name;
    std::filesystem::create_directories(node.dir);
    ::chmod(node.dir.c_str(), 0755);
    // Both daemons are children of the test, so they go by their own pid whatever happens.
    node.bus = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"ip", "netns", "exec", node.ns, "dbus-daemon", "--system", "--nofork",
                                 "--nopidfile", "--address=unix:path=" + node.dir + "/bus"},
        std::vector<std::string>{}, node.dir + "/bus.log");
    // A daemon that has ended will not start: the wait ends with it.
    if (!testing::eventually([&] { return std::filesystem::exists(node.dir + "/bus") || node.bus->ended(); }, 20s) ||
        node.bus->ended()) {
      return "dbus-daemon did not start in " + node.ns + "; it wrote:\n" + text_of(node.dir + "/bus.log");
    }
    // A comma-separated list of the veth ends, such as "mv34567ab,mv34567ac" for a node with two
    // links. It keeps the responder to the links the test made.
    std::string allow;
    for (const auto& i : node.interfaces) allow += (allow.empty() ? "" : ",") + i;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before start_avahi lets the daemon read it. The host name includes the node's name, so hosts
    // on one link do not clash.
    std::ofstream(node.dir + "/avahi.conf")
        << "[server]\nhost-name=" << tag_ << "-" << name << "\nuse-ipv4=yes\nuse-ipv6=no\n"
        << "allow-interfaces=" << allow << "\nenable-dbus=yes\n"
        << "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    return start_avahi(node);
  }

  std::string start_avahi(Node& node) {
    // The daemon's pid file has a fixed path: each gets a /run of its own in its mount namespace.
    node.daemon = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"ip", "netns", "exec", node.ns, "sh", "-c",
                                 "mount -t tmpfs -o mode=755 tmpfs /run && mkdir /run/avahi-daemon && "
                                 "exec avahi-daemon -f " + node.dir + "/avahi.conf --no-chroot --no-rlimits"},
        std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + node.dir + "/bus"},
        node.dir + "/avahi.log");
    // This tells only that the process is there; whether the responder is ready is for
    // wait_for_avahi to find out.
    return node.daemon->running() ? "" : "avahi-daemon could not be started in " + node.ns + "; it wrote:\n" +
                                              text_of(node.dir + "/avahi.log");
  }

  // Each start writes its log anew.
  std::string wait_for_avahi(const Node& node) {
    auto started = [&] { return text_of(node.dir + "/avahi.log").find("Server startup complete") != std::string::npos; };
    // The wait also ends when the daemon has died, so the log is looked at once more to tell
    // success from that. It relies on the log being fresh: a startup line left from an earlier run
    // would count as success.
    bool up = testing::eventually([&] { return started() || node.daemon->ended(); }, 20s) && started();
    return up ? "" : "avahi-daemon did not start in " + node.ns + "; it wrote:\n" + text_of(node.dir + "/avahi.log");
  }

  std::string tag_;
  std::string root_;
  // A map keeps references to its nodes valid while others are added, which the Node& locals above
  // rely on.
  std::map<std::string, Node> nodes_;
};

// Drives one moskel-invoke: a call, then its answer line.
class Program {
 public:
  explicit Program(std::unique_ptr<testing::ChildProcess> process) : process_(std::move(process)) {}
  Json call(const std::string& command, const Json& args = Json::object()) {
    // Requests carry no id: the program numbers the lines it receives from 0, and next_ keeps the
    // same count. Every line written must therefore advance next_ exactly once, or the answers no
    // longer match.
    std::size_t id = next_++;
    process_->write_line(write_compact(Json{{"cmd", command}, {"args", args}}));
    while (true) {
      auto line = process_->read_line();
      if (!line) return Json{{"err", "no answer"}};
      Json answer = *json::parse_json(*line);
      if (answer["id"] == id) return answer.contains("ok") ? answer["ok"] : Json{{"err", answer["err"]}};
      // An answer to an earlier `send` can arrive first. If `send` returned 3 and this call is 4,
      // the answer with id 3 is kept here for `answer(3)` and reading goes on.
      early_[answer["id"].get<std::size_t>()] = answer;
    }
  }
  // A call whose answer is picked up later with `answer`.
  std::size_t send(const std::string& command, const Json& args) {
    process_->write_line(write_compact(Json{{"cmd", command}, {"args", args}}));
    // Returns the id of the line just written, the value before the increment.
    return next_++;
  }
  Json answer(std::size_t id) {
    // The answer may already have been read by a `call` in between, so the stored ones are checked
    // before the process is read, which would otherwise wait for a line that has already gone by.
    while (!early_.count(id)) {
      auto line = process_->read_line();
      if (!line) return Json{{"err", "no answer"}};
      Json answer = *json::parse_json(*line);
      early_[answer["id"].get<std::size_t>()] = answer;
    }
    Json answer = early_[id];
    return answer.contains("ok") ? answer["ok"] : Json{{"err", answer["err"]}};
  }
  Json peers() { return call("get_lan_peers")["peers"]; }

 private:
  std::unique_ptr<testing::ChildProcess> process_;
  std::size_t next_ = 0;
  // Answers read while waiting for a different id, by the id they belong to.
  std::map<std::size_t, Json> early_;
};

TEST(LanDiscoveryMdns, CopiesInTwoNamespacesFindEachOtherSendAndLoseEachOther) {
  MdnsNetwork network;
  // a and b share a private link; c reaches a only over a link with public test addresses.
  std::string problem = network.make(
      {{"a", "b"}, {"a", "c"}},
      {{"a", {{"b", "10.203.0.1/24"}, {"c", "198.51.100.1/24"}}},
       {"b", {{"a", "10.203.0.2/24"}}},
       {"c", {{"a", "198.51.100.2/24"}}}});
  if (!problem.empty()) FAIL() << "the mDNS network could not be made: " << problem;

  Program c(network.program("c", "gamma"));
  Program a(network.program("a", "alpha"));
  Program b(network.program("b", "beta"));
  for (Program* p : {&c, &a, &b}) {
    // All three copies can report the first port of the range because each has a namespace, and so
    // a set of ports, of its own.
    EXPECT_EQ(p->call("start_lan_sharing"), (Json{{"success", true}, {"message", "LAN sharing started on port 19750"}}));
  }

  // Declared outside the lambda so that the last lists polled are there for the failure message
  // and for the checks that follow.
  Json seen_by_a, seen_by_b;
  ASSERT_TRUE(testing::eventually([&] {
    seen_by_a = a.peers();
    seen_by_b = b.peers();
    return !seen_by_a.empty() && !seen_by_b.empty();
  }, 20s)) << seen_by_a << seen_by_b;
  ASSERT_EQ(seen_by_a.size(), 1u) << seen_by_a;  // neither itself nor c, whose address is public
  EXPECT_EQ(seen_by_a[0]["name"], "beta");
  EXPECT_EQ(seen_by_a[0]["address"], "10.203.0.2");
  EXPECT_EQ(seen_by_a[0]["port"], 19750);
  EXPECT_EQ(seen_by_a[0]["version"], "2.1.0");
  ASSERT_EQ(seen_by_b.size(), 1u) << seen_by_b;
  EXPECT_EQ(seen_by_b[0]["name"], "alpha");
  EXPECT_EQ(seen_by_b[0]["address"], "10.203.0.1");
  EXPECT_EQ(a.call("get_lan_sharing_status")["peerCount"], 1);

  const std::string data = R"({"blocks":{"blocks":[{"type":"moskel_noun","fields":{"TEXT":"résumé"}}]}})";
  // The answer to this request comes only once b has accepted the offer, so `call` would wait here
  // for something that happens further down. `send` leaves a free until `answer` picks the result
  // up.
  std::size_t sending = a.send("send_project_to_peer", {{"peerAddress", seen_by_a[0]["address"]},
                                                        {"peerPort", seen_by_a[0]["port"]},
                                                        {"projectName", "Plan"},
                                                        {"projectData", data}});
  Json offers;
  ASSERT_TRUE(testing::eventually([&] {
    offers = b.call("get_pending_transfers")["offers"];
    return !offers.empty();
  }, 20s));
  EXPECT_EQ(offers[0]["fromPeer"], "alpha");
  // The project must come back byte for byte, quotes and accented letters included, after being
  // wrapped as a string inside JSON.
  EXPECT_EQ(b.call("accept_transfer", {{"offerId", offers[0]["id"]}}),
            (Json{{"success", true}, {"data", {{"dsl", data}}}}));
  EXPECT_EQ(a.answer(sending)["message"], "Transfer completed successfully");

  EXPECT_EQ(b.call("stop_lan_sharing")["success"], true);
  // b clears its own list when it stops, so this holds at once; a learns of it only through the
  // network, hence the wait on the next line.
  EXPECT_EQ(b.peers(), Json::array());
  EXPECT_TRUE(testing::eventually([&] { return a.peers().empty(); }, 20s)) << a.peers();
  EXPECT_EQ(c.peers(), Json::array());
}

TEST(LanDiscoveryMdns, AServiceClaimingAPeersIdNeitherTakesItOverNorRemovesIt) {
  MdnsNetwork network("mi");
  std::string problem = network.make_two_hosts("10.204.0");
  if (!problem.empty()) FAIL() << "the mDNS network could not be made: " << problem;

  // A name longer than a TXT string can carry, with a two-byte character across the cut.
  const std::string long_name = std::string(249, 'n') + "\xC3\xA9" + "tail";
  Program a(network.program("a", "alpha"));
  Program b(network.program("b", long_name));
  for (Program* p : {&a, &b}) ASSERT_EQ(p->call("start_lan_sharing")["success"], true);
  Json seen;
  ASSERT_TRUE(testing::eventually([&] { return !(seen = a.peers()).empty(); }, 20s));
  ASSERT_EQ(seen.size(), 1u) << seen;
  const Json real = seen[0];
  // "name=" and its value share one TXT string of at most 255 bytes, which leaves 250 for the
  // name. 249 letters and a two-byte character make 251, and a cut at 250 would split that
  // character, so it is dropped whole.
  EXPECT_EQ(real["name"], std::string(249, 'n')) << "cut inside a character";

  // Another program next to b announces b's id under a service name of its own.
  auto impostor = network.run_inside("b", {MOSKEL_BINARY_DIR "/moskel-mdns-publish", "impostor", "4000",
                                           "id=" + real["id"].get<std::string>(), "name=FAKE", "version=2.1.0"});
  // The helper prints this once its service is up, so the polling below does not count the time it
  // takes to register.
  ASSERT_EQ(impostor->read_line(), "published");
  ASSERT_TRUE(testing::eventually([&] { return (seen = a.peers()).size() == 2; }, 20s)) << seen;
  // 'F' sorts before 'n', so the newcomer is first and the real b second, unchanged in every
  // field.
  EXPECT_EQ(seen[0]["name"], "FAKE");
  EXPECT_EQ(seen[0]["port"], 4000);
  EXPECT_EQ(seen[1], real);

  impostor.reset();  // withdraws its service
  // Waits for any size other than two, not for one: if the real peer vanished as well, the wait
  // would end just the same and the next check would show it.
  ASSERT_TRUE(testing::eventually([&] { return (seen = a.peers()).size() != 2; }, 20s)) << seen;
  EXPECT_EQ(seen, Json::array({real}));
  EXPECT_EQ(b.call("stop_lan_sharing")["success"], true);
  EXPECT_TRUE(testing::eventually([&] { return a.peers().empty(); }, 20s)) << a.peers();
}

// The entry of `peers` with this id, or null.
Json peer_with_id(const Json& peers, const Json& id) {
  // Gives the first match, and null instead of an error when there is none, so callers can poll
  // with is_null.
  for (const Json& peer : peers) {
    if (peer["id"] == id) return peer;
  }
  return nullptr;
}

TEST(LanDiscoveryMdns, ANameHeldByAnotherServiceIsLeftToItAndTheCopyIsFoundUnderAnother) {
  MdnsNetwork network("mn");
  std::string problem = network.make_two_hosts("10.205.0");
  if (!problem.empty()) FAIL() << "the mDNS network could not be made: " << problem;

  Program a(network.program("a", "alpha"));
  Program b(network.program("b", "beta"));
  for (Program* p : {&a, &b}) ASSERT_EQ(p->call("start_lan_sharing")["success"], true);
  Json seen;
  ASSERT_TRUE(testing::eventually([&] { return !(seen = b.peers()).empty(); }, 20s));
  const Json real = seen[0];
  const Json id = real["id"];
  ASSERT_EQ(a.call("stop_lan_sharing")["success"], true);
  // b must have dropped a before the rounds begin; otherwise the old entry could pass for the one
  // a announces anew.
  ASSERT_TRUE(testing::eventually([&] { return b.peers().empty(); }, 20s)) << b.peers();

  // While a's sharing is off, another service takes its name: announced by the responder of
  // another host (found while a probes), or by a's own (refused when a registers).
  for (const char* holder : {"a", "b"}) {
    SCOPED_TRACE(std::string("the name is held by a service on ") + holder);
    // The other service takes a's id as its service name but carries a different id in its TXT
    // record. The clash is thus in the name alone, and b's list can tell the two apart.
    const std::string other_id = std::string("other-") + holder;
    auto other =
        network.run_inside(holder, {MOSKEL_BINARY_DIR "/moskel-mdns-publish", id.get<std::string>(),
                                    "4000", "id=" + other_id, "name=FAKE", "version=2.1.0"});
    ASSERT_EQ(other->read_line(), "published");
    // Once b lists the other service, the name is known to be taken on the link before a starts.
    ASSERT_TRUE(
        testing::eventually([&] { return !peer_with_id(b.peers(), other_id).is_null(); }, 20s))
        << b.peers();

    EXPECT_EQ(a.call("start_lan_sharing"),
              (Json{{"success", true}, {"message", "LAN sharing started on port 19750"}}));
    ASSERT_TRUE(testing::eventually([&] { return !peer_with_id(b.peers(), id).is_null(); }, 20s))
        << b.peers() << a.call("get_lan_sharing_status");
    // a has to announce itself under a different service name now, yet its entry must equal the
    // earlier one in every field, id included.
    EXPECT_EQ(peer_with_id(b.peers(), id), real);
    // Starting returns before the announcement is settled, so the flag is polled.
    EXPECT_TRUE(testing::eventually(
        [&] { return a.call("get_lan_sharing_status")["announced"] == true; }, 20s));

    // The other service leaving takes nothing of a's with it.
    other.reset();
    ASSERT_TRUE(
        testing::eventually([&] { return peer_with_id(b.peers(), other_id).is_null(); }, 20s))
        << b.peers();
    EXPECT_EQ(b.peers(), Json::array({real}));
    EXPECT_EQ(a.call("get_lan_sharing_status")["announced"], true);

    // Puts a back to not sharing and b to an empty list, the state the next round starts from.
    ASSERT_EQ(a.call("stop_lan_sharing")["success"], true);
    ASSERT_TRUE(testing::eventually([&] { return b.peers().empty(); }, 20s)) << b.peers();
  }
}

TEST(LanDiscoveryMdns, AServiceWhoseHostIsNotKnownYetIsListedOnceItsAddressIs) {
  MdnsNetwork network("ml");
  std::string problem = network.make_two_hosts("10.207.0");
  if (!problem.empty()) FAIL() << "the mDNS network could not be made: " << problem;

  const std::string log = network.file("b-program.log");
  Program b(network.program("b", "beta", log));
  ASSERT_EQ(b.call("start_lan_sharing")["success"], true);
  // A service on a that points at a host nobody has announced: b sees it but cannot resolve it.
  auto service = network.run_inside("a", {MOSKEL_BINARY_DIR "/moskel-mdns-publish", "--host=late-host.local",
                                          "late", "4000", "id=late", "name=LATE", "version=2.1.0"});
  ASSERT_EQ(service->read_line(), "published");
  // The log line proves that b saw the service and gave up resolving it. Without this wait the
  // empty list below could simply mean that b had not noticed the service yet.
  ASSERT_TRUE(testing::eventually(
      [&] { return text_of(log).find("did not resolve in time") != std::string::npos; }, 30s))
      << text_of(log);
  EXPECT_EQ(b.peers(), Json::array());

  // Only the host's address is published now; the service itself is not announced again, so b has
  // to come back to it by its own means.
  auto address = network.run_inside(
      "a", {MOSKEL_BINARY_DIR "/moskel-mdns-publish", "--address", "late-host.local", "10.207.0.1"});
  ASSERT_EQ(address->read_line(), "published");
  Json peer;
  ASSERT_TRUE(testing::eventually([&] { return !(peer = peer_with_id(b.peers(), "late")).is_null(); }, 20s))
      << b.peers();
  EXPECT_EQ(peer["address"], "10.207.0.1");
  EXPECT_EQ(peer["port"], 4000);
  EXPECT_EQ(peer["name"], "LATE");
}

TEST(LanDiscoveryMdns, WhenTheResponderGoesTheStatusAndTheLogSaySharingIsNotAnnounced) {
  MdnsNetwork network("mf");
  std::string problem = network.make_two_hosts("10.206.0");
  if (!problem.empty()) FAIL() << "the mDNS network could not be made: " << problem;

  const std::string log = network.file("a-program.log");
  Program a(network.program("a", "alpha", log));
  // Before sharing starts nothing is announced, so the change to true below is caused by the
  // start.
  EXPECT_EQ(a.call("get_lan_sharing_status")["announced"], false);
  ASSERT_EQ(a.call("start_lan_sharing")["success"], true);
  ASSERT_TRUE(testing::eventually(
      [&] { return a.call("get_lan_sharing_status")["announced"] == true; }, 20s));

  network.stop_daemon("a");
  Json status;
  ASSERT_TRUE(testing::eventually(
      [&] { return (status = a.call("get_lan_sharing_status"))["announced"] == false; }, 20s));
  // Losing the responder does not end sharing: isRunning stays true and only `announced` turns
  // false.
  EXPECT_EQ(status["isRunning"], true);
  std::string text;
  EXPECT_TRUE(testing::eventually(
      [&] { return (text = text_of(log)).find("mDNS service is not announced: ") != std::string::npos; },
      20s))
      << text;
  EXPECT_EQ(a.call("stop_lan_sharing")["success"], true);
}

// The log lines that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  // rfind with position 0 can match only at the start of the line, so a line that has the prefix
  // further in is left out.
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(LanDiscoveryMdns, WhenTheResponderRestartsTheCopyIsAnnouncedAndBrowsesAgain) {
  MdnsNetwork network("mr");
  std::string problem = network.make_two_hosts("10.207.0");
  if (!problem.empty()) FAIL() << "the mDNS network could not be made: " << problem;

  const std::string log = network.file("a-program.log");
  Program a(network.program("a", "alpha", log));
  Program b(network.program("b", "beta"));
  for (Program* p : {&a, &b}) ASSERT_EQ(p->call("start_lan_sharing")["success"], true);
  Json seen_by_a, seen_by_b;
  ASSERT_TRUE(testing::eventually([&] {
    seen_by_a = a.peers();
    seen_by_b = b.peers();
    // Both lists are kept whole and compared again after the restart, so a peer that came back
    // with another id, address or port would not pass.
    return seen_by_a.size() == 1 && seen_by_b.size() == 1;
  }, 20s)) << seen_by_a << seen_by_b;
  ASSERT_TRUE(testing::eventually(
      [&] { return a.call("get_lan_sharing_status")["announced"] == true; }, 20s));

  // While a's responder is away, a lists no peer it could no longer reach, and b loses a.
  network.stop_daemon("a");
  Json status;
  ASSERT_TRUE(testing::eventually([&] {
    status = a.call("get_lan_sharing_status");
    // Both values are taken from one answer, so they must hold at the same moment.
    return status["announced"] == false && status["peerCount"] == 0;
  }, 20s)) << status;
  EXPECT_EQ(status["isRunning"], true);
  EXPECT_EQ(a.peers(), Json::array());
  ASSERT_TRUE(testing::eventually([&] { return b.peers().empty(); }, 20s)) << b.peers();
  // A copy that starts sharing meanwhile is refused, as where no responder was ever running.
  Program late(network.program("a", "late"));
  // Here the bus is still up and only avahi is gone, unlike the test with no bus at all, yet the
  // caller must get the same message.
  EXPECT_EQ(late.call("start_lan_sharing"),
            (Json{{"err", "Failed to create mDNS daemon: Daemon not running"}}));
  EXPECT_EQ(a.peers(), Json::array());

  // Back within a few seconds of the responder: announced, found, and finding.
  ASSERT_EQ(network.start_daemon("a"), "");
  EXPECT_TRUE(testing::eventually(
      [&] { return a.call("get_lan_sharing_status")["announced"] == true; }, 10s));
  EXPECT_TRUE(testing::eventually([&] { return b.peers() == seen_by_b; }, 10s)) << b.peers();
  EXPECT_TRUE(testing::eventually([&] { return a.peers() == seen_by_a; }, 10s)) << a.peers();
  // Exactly one such line may appear for the whole outage, however long the responder was away; a
  // line for each new attempt would fail here.
  EXPECT_EQ(lines_starting(text_of(log), "mDNS service is not announced: "),
            std::vector<std::string>{"mDNS service is not announced: Daemon connection failed"});

  EXPECT_EQ(a.call("stop_lan_sharing")["success"], true);
  EXPECT_TRUE(testing::eventually([&] { return b.peers().empty(); }, 20s)) << b.peers();
}

}  // namespace
}  // namespace moskel::lan
