#include "commands/app_state.h"

namespace moskel {

void to_json(OrderedJson& j, const LanPeer& peer) {
  j = OrderedJson{{"id", peer.id},
                  {"name", peer.name},
                  {"address", peer.address},
                  {"port", peer.port},
                  {"version", peer.version}};
}

DiscoveryState new_discovery_state() { return DiscoveryState{{}, Shared<bool>(false)}; }

TransferState new_transfer_state() {
  return TransferState{{}, Shared<bool>(false), Shared<std::uint16_t>(0)};
}

AppState make_app_state(std::string device_id, std::string device_name) {
  DiscoveryState discovery = new_discovery_state();
  TransferState transfer = new_transfer_state();
  return AppState{std::move(device_id),
                  std::move(device_name),
                  std::move(discovery.peers),
                  std::move(discovery.sharing_running),
                  std::move(transfer.pending_transfers),
                  std::move(transfer.server_running),
                  std::move(transfer.sharing_port),
                  {},
                  {},
                  {}};
}

}  // namespace moskel
