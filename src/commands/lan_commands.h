// The LAN sharing commands: start and stop with their lifecycle, the status, the peers, sending a
// workspace, and the waiting offers with accept and reject. Start and stop run as tasks, send,
// accept and reject each on a thread of its own, the listings on the event-loop thread.
#pragma once

#include <cstdint>
#include <string>

#include "commands/app_state.h"
#include "core/json.h"
#include "core/result.h"
#include "modules/lan_discovery/discovery.h"
#include "modules/lan_transfer/transfer_state.h"

namespace moskel::commands {

Result<lan::LanResult> start_lan_sharing(AppState& state);
lan::LanResult stop_lan_sharing(AppState& state);
Json get_lan_sharing_status(AppState& state);
lan::LanPeerList get_lan_peers(AppState& state);

Result<lan::LanResult> send_project_to_peer(AppState& state, const std::string& peer_address,
                                            std::uint16_t peer_port, const std::string& project_name,
                                            const std::string& project_data);

lan::TransferOfferList get_pending_transfers(AppState& state);
Result<lan::TransferAcceptResult> accept_transfer(AppState& state, const std::string& offer_id);
lan::LanResult reject_transfer(AppState& state, const std::string& offer_id);

}  // namespace moskel::commands
