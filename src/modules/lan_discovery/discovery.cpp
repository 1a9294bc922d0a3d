/*
 * Turns resolve and removal events into entries of the shared peer map and reads that map back as
 * a sorted list. Each function does its map work inside one `with` call, and an event is judged in
 * full before the map is touched.
 */
#include "modules/lan_discovery/discovery.h"

#include <algorithm>

#include "modules/lan_transfer/tcp_stream.h"
#include "modules/lan_transfer/transfer_listener.h"

namespace moskel::lan {

void to_json(OrderedJson& j, const LanPeer& peer) {
  j = OrderedJson{{"id", peer.id},
                  {"name", peer.name},
                  {"address", peer.address},
                  {"port", peer.port},
                  {"version", peer.version}};
}

void to_json(OrderedJson& j, const LanPeerList& list) {
  j = OrderedJson{{"peers", list.peers}};
}

namespace {

// An absent property reads as empty text, so a service without an id is refused just like one with
// an empty id, while a missing name or version is stored empty.
std::string txt_value(const ResolvedService& service, const char* key) {
  auto it = service.txt.find(key);
  return it == service.txt.end() ? std::string() : it->second;
}

}  // namespace

bool apply_resolved(const ResolvedService& service, const std::string& own_id,
                    const SharedPeers& peers) {
  std::string id = txt_value(service, "id");
  if (id.empty() || id == own_id) return false;
  const std::string* chosen = nullptr;
  for (const std::string& address : service.addresses) {
    auto parsed = parse_ip_address(address);
    if (parsed && !parsed->v6) {
      chosen = &address;
      break;
    }
  }
  // A refusal leaves an entry stored earlier under the same full name as it was.
  if (chosen == nullptr || !is_private_address(*chosen)) return false;
  LanPeer peer{id, txt_value(service, "name"), *chosen, service.port, txt_value(service, "version")};
  peers.with([&](PeerMap& map) { map[service.full_name] = std::move(peer); });
  return true;
}

void apply_removed(const std::string& full_name, const SharedPeers& peers) {
  peers.with([&](PeerMap& map) { map.erase(full_name); });
}

LanPeerList get_lan_peers(const SharedPeers& peers) {
  LanPeerList list;
  peers.with([&](const PeerMap& map) {
    for (const auto& [service, peer] : map) list.peers.push_back(peer);
  });
  // The map has no fixed order, so peers with equal names keep whatever order it gave them.
  std::stable_sort(list.peers.begin(), list.peers.end(),
                   [](const LanPeer& a, const LanPeer& b) { return a.name < b.name; });
  return list;
}

}  // namespace moskel::lan
