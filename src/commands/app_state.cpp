/*
 * Assembles the program's shared state and fills the LAN options left open: mDNS for a missing
 * discovery backend, a new cancel object for a missing closing signal.
 */
#include "commands/app_state.h"

#include "modules/lan_discovery/mdns_discovery.h"
#include "modules/lan_transfer/tcp_stream.h"

namespace moskel {

DiscoveryState new_discovery_state() { return DiscoveryState{{}, Shared<bool>(false)}; }

TransferState new_transfer_state() { return TransferState{{}, Shared<std::uint16_t>(0)}; }

AppState make_app_state(std::string device_id, std::string device_name, LanOptions lan) {
  DiscoveryState discovery = new_discovery_state();
  TransferState transfer = new_transfer_state();
  if (!lan.discovery) lan.discovery = lan::make_mdns_discovery();
  if (!lan.settings.closing) lan.settings.closing = std::make_shared<lan::WaitCancel>();
  // Values match fields by position: the four `{}` stand for `mdns_registration` to
  // `sharing_lifecycle`. `send_places` is left out, so its own initialiser sizes it from the
  // `lan_settings` set before it.
  return AppState{std::move(device_id),
                  std::move(device_name),
                  std::move(discovery.peers),
                  std::move(discovery.sharing_running),
                  std::move(transfer.pending_transfers),
                  std::move(transfer.sharing_port),
                  {},
                  {},
                  {},
                  {},
                  lan.settings,
                  std::move(lan.discovery)};
}

}  // namespace moskel
