// Peer discovery as LAN sharing sees it: the advertisement of this copy, the discovered peers
// with the rules that turn browse events into them, and the interface a discovery service (mDNS
// or a stand-in) implements. Event handling runs on the service's own thread; the rest anywhere.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/shared.h"
#include "core/json.h"
#include "core/result.h"

namespace moskel::lan {

inline constexpr const char* kServiceType = "_moskel._tcp";

// A copy of the program found on the local network.
struct LanPeer {
  std::string id;
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  std::string version;
};
void to_json(OrderedJson& j, const LanPeer& peer);

struct LanPeerList {
  std::vector<LanPeer> peers;
};
void to_json(OrderedJson& j, const LanPeerList& list);

// Peers by the full name of the service that announced them. The id in a TXT record is only a
// claim: keyed by it, any service could take over or withdraw another copy's entry, so each
// service owns its own entry and two services claiming one id are both listed.
using PeerMap = std::unordered_map<std::string, LanPeer>;
using SharedPeers = Shared<PeerMap>;

// What this copy advertises: instance name = device id, TXT id, name and version.
struct Advertisement {
  std::string device_id;
  std::string device_name;
  std::uint16_t port = 0;
  std::string version;
};

// A service the browse resolved: its full name, TXT properties and addresses in listed order.
struct ResolvedService {
  std::string full_name;
  std::map<std::string, std::string> txt;
  std::vector<std::string> addresses;  // text form; IPv4 dotted, IPv6 as the resolver gives it
  std::uint16_t port = 0;
};

// Stores the peer a resolved service describes under the service's full name, replacing what that
// service said before, unless it is this copy, has no id, or has no private IPv4 address (the
// listener speaks IPv4 only). True when it was stored.
bool apply_resolved(const ResolvedService& service, const std::string& own_id,
                    const SharedPeers& peers);
// Forgets the peer whose service has exactly this full name.
void apply_removed(const std::string& full_name, const SharedPeers& peers);

// Every peer, by name in byte order (stable).
LanPeerList get_lan_peers(const SharedPeers& peers);

// A running advertisement with its browse. Stopping ends both; after `stop` returns, no event
// touches the peers any more. Destroying it stops it.
class DiscoveryService {
 public:
  virtual ~DiscoveryService() = default;
  virtual void stop() = 0;
  // Whether peers can find this copy now: false while its name is being claimed (at the start, and
  // again after a collision) and once the responder has failed or gone.
  virtual bool announced() const = 0;
};

// Makes discovery services; the program's is mDNS, tests use a stand-in.
class DiscoveryBackend {
 public:
  virtual ~DiscoveryBackend() = default;
  // Advertises and starts browsing; the four failure texts of mDNS come back as errors.
  virtual Result<std::unique_ptr<DiscoveryService>> start(const Advertisement& advertisement,
                                                          SharedPeers peers) = 0;
};

}  // namespace moskel::lan
