// The system's mDNS responder as a discovery service for LAN sharing. Any thread.
#pragma once

#include <memory>

#include "modules/lan_discovery/discovery.h"

namespace moskel::lan {

std::shared_ptr<DiscoveryBackend> make_mdns_discovery();

}  // namespace moskel::lan
