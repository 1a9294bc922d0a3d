// The sending side of a transfer: one connection to a peer's listener, greeting, offer, the wait
// for the remote user's answer, the data and the peer's verdict. Blocks its thread for the whole
// exchange (run it on the blocking pool); keeps no state.
#pragma once

#include <cstdint>
#include <string>

#include "modules/lan_transfer/incoming.h"
#include "modules/lan_transfer/lan_settings.h"
#include "modules/lan_transfer/transfer_state.h"

namespace moskel::lan {

LanResult send_project(const std::string& peer_address, std::uint16_t peer_port,
                       const Identity& identity, const std::string& project_name,
                       const std::string& project_data, const LanSettings& settings);

}  // namespace moskel::lan
