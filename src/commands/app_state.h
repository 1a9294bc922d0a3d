// The one backend state that outlives a command call: the device identity and the shared parts
// of LAN sharing, each behind a lock of its own. Made once at start-up; any thread may use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/shared.h"
#include "core/wait_places.h"
#include "modules/lan_discovery/discovery.h"
#include "modules/lan_transfer/lan_settings.h"
#include "modules/lan_transfer/transfer_listener.h"
#include "modules/lan_transfer/transfer_state.h"

namespace moskel {

using lan::LanPeer;

// Where LAN sharing stands; start and stop move it under its one lock, so that overlapping
// requests never interleave their steps.
enum class SharingPhase { Stopped, Starting, Running, Stopping };
struct SharingLifecycle {
  SharingPhase phase = SharingPhase::Stopped;
  std::uint64_t starts = 0;  // each run of sharing gets its own number, never 0
};

struct DiscoveryState {
  lan::SharedPeers peers;
  Shared<bool> sharing_running;
};

struct TransferState {
  lan::SharedPending pending_transfers;
  Shared<std::uint16_t> sharing_port;
};

DiscoveryState new_discovery_state();
TransferState new_transfer_state();

// How LAN sharing is set up for the run: the program's defaults, or a test's.
struct LanOptions {
  lan::LanSettings settings;
  std::shared_ptr<lan::DiscoveryBackend> discovery;  // null: the system's mDNS
};

struct AppState {
  std::string device_id;
  std::string device_name;
  lan::SharedPeers peers;
  Shared<bool> sharing_running;
  lan::SharedPending pending_transfers;
  Shared<std::uint16_t> sharing_port;
  Shared<std::shared_ptr<lan::DiscoveryService>> mdns_registration;
  Shared<std::shared_ptr<lan::TransferServer>> server_handle;
  lan::SharedConnections open_connections;
  Shared<SharingLifecycle> sharing_lifecycle;
  lan::LanSettings lan_settings;
  std::shared_ptr<lan::DiscoveryBackend> discovery;
  // Sends waiting on their peers, up to `lan_settings.max_sends`.
  WaitPlaces send_places{lan_settings.max_sends};
};

// Assembles the state in field order around the two identity texts.
AppState make_app_state(std::string device_id, std::string device_name, LanOptions lan = {});

}  // namespace moskel
