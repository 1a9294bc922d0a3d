#include "modules/lan_discovery/mdns_discovery.h"

namespace moskel::lan {

namespace {

class UnavailableDiscovery : public DiscoveryBackend {
 public:
  Result<std::unique_ptr<DiscoveryService>> start(const Advertisement&, SharedPeers) override {
    return make_error("Failed to create mDNS daemon: no mDNS responder in this build");
  }
};

}  // namespace

std::shared_ptr<DiscoveryBackend> make_mdns_discovery() {
  return std::make_shared<UnavailableDiscovery>();
}

}  // namespace moskel::lan
