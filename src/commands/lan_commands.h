// The LAN sharing commands: start and stop with their lifecycle, the status, the peers, sending a
// workspace, and the waiting offers with accept and reject. Start and stop run as tasks; send,
// accept and reject decide as tasks and wait on their peer each on a thread of its own; the
// listings run on the event-loop thread.
#pragma once

#include <cstdint>
#include <string>

#include "commands/app_state.h"
#include "core/bridge.h"
#include "core/json.h"
#include "core/result.h"
#include "modules/lan_discovery/discovery.h"
#include "modules/lan_transfer/transfer_state.h"

namespace moskel::commands {

Result<lan::LanResult> start_lan_sharing(AppState& state);
lan::LanResult stop_lan_sharing(AppState& state);
Json get_lan_sharing_status(AppState& state);
lan::LanPeerList get_lan_peers(AppState& state);

// The refusal of a send while `max_sends` others wait on their peers.
inline constexpr const char* kTooManySendsText = "Too many transfers are waiting for their peers; try again when one has ended";

PeerWait<Result<lan::LanResult>> send_project_to_peer(AppState& state, std::string peer_address,
                                                      std::uint16_t peer_port, std::string project_name,
                                                      std::string project_data);

lan::TransferOfferList get_pending_transfers(AppState& state);
PeerWait<Result<lan::TransferAcceptResult>> accept_transfer(AppState& state, const std::string& offer_id);
PeerWait<lan::LanResult> reject_transfer(AppState& state, const std::string& offer_id);

// The program is closing: ends every wait on a peer at once (sends, transfers sent and received,
// the listener and its connections) and leaves no offer to be accepted.
void close_lan_sharing(AppState& state);

}  // namespace moskel::commands
