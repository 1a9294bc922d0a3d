// The one backend state that outlives a command call: the device identity and the shared parts
// of LAN sharing, each behind a lock of its own. Made once at start-up; any thread may use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "commands/shared.h"
#include "core/json.h"

namespace moskel {

// A copy of the program found on the local network.
struct LanPeer {
  std::string id;
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  std::string version;
};
void to_json(OrderedJson& j, const LanPeer& peer);

// An incoming offer that waits for the user's decision; LAN sharing gives it its content.
struct PendingTransfer;
// The running advertisement and browse service, the transfer server's stop handle, and one kept
// connection; made and used by LAN sharing only.
class DiscoveryService;
class ServerStopHandle;
class LanConnection;

struct DiscoveryState {
  Shared<std::unordered_map<std::string, LanPeer>> peers;
  Shared<bool> sharing_running;
};

struct TransferState {
  Shared<std::unordered_map<std::string, std::shared_ptr<PendingTransfer>>> pending_transfers;
  Shared<bool> server_running;
  Shared<std::uint16_t> sharing_port;
};

DiscoveryState new_discovery_state();
TransferState new_transfer_state();

struct AppState {
  std::string device_id;
  std::string device_name;
  Shared<std::unordered_map<std::string, LanPeer>> peers;
  Shared<bool> sharing_running;
  Shared<std::unordered_map<std::string, std::shared_ptr<PendingTransfer>>> pending_transfers;
  Shared<bool> server_running;
  Shared<std::uint16_t> sharing_port;
  Shared<std::shared_ptr<DiscoveryService>> mdns_registration;
  Shared<std::shared_ptr<ServerStopHandle>> server_handle;
  Shared<std::unordered_map<std::string, std::shared_ptr<LanConnection>>> open_connections;
};

// Assembles the state in field order around the two identity texts.
AppState make_app_state(std::string device_id, std::string device_name);

}  // namespace moskel
