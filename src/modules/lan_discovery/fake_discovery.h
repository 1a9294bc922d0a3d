// A discovery service that advertises nothing and finds only what it is told: for tests and for
// the headless runner, where no mDNS daemon is wanted. Any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "modules/lan_discovery/discovery.h"

namespace moskel::lan {

class FakeDiscovery : public DiscoveryBackend {
 public:
  // A start that fails with `text`, or succeeds again with nullopt.
  void fail_with(std::optional<std::string> text);

  Result<std::unique_ptr<DiscoveryService>> start(const Advertisement& advertisement,
                                                  SharedPeers peers) override;

  // What was started, and how many of the started services are running now.
  std::vector<Advertisement> started() const;
  int running() const { return running_->load(); }

  // Hands a browse event to the newest running service, as the mDNS browse would.
  void resolve(const ResolvedService& service);
  void remove(const std::string& full_name);

 private:
  class Service;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<Advertisement> started_;
  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
  struct Target {
    std::string own_id;
    SharedPeers peers;
    std::shared_ptr<std::atomic<bool>> stopped;
  };
  std::optional<Target> newest_;
};

}  // namespace moskel::lan
