/*
 * Keeps the newest start's own id, peers and stop flag, and feeds hand-made events through the
 * same rules as real browse events. The stop flag and the running count are shared between backend
 * and services, so a service can be stopped after the backend is gone.
 */
#include "modules/lan_discovery/fake_discovery.h"

namespace moskel::lan {

class FakeDiscovery::Service : public DiscoveryService {
 public:
  Service(std::shared_ptr<std::atomic<int>> running, std::shared_ptr<std::atomic<bool>> stopped)
      : running_(std::move(running)), stopped_(std::move(stopped)) {
    ++*running_;
  }
  ~Service() override { stop(); }
  void stop() override {
    // Only the first stop counts: an explicit stop followed by the destructor lowers the count
    // from 1 to 0, not to -1.
    if (!stopped_->exchange(true)) --*running_;
  }
  // Stands for a responder that holds the name from the start.
  bool announced() const override { return !*stopped_; }

 private:
  std::shared_ptr<std::atomic<int>> running_;
  std::shared_ptr<std::atomic<bool>> stopped_;
};

void FakeDiscovery::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

Result<std::unique_ptr<DiscoveryService>> FakeDiscovery::start(const Advertisement& advertisement,
                                                               SharedPeers peers) {
  std::lock_guard lock(mutex_);
  // A failing start records nothing and leaves the earlier target in place.
  if (failure_) return make_error(*failure_);
  started_.push_back(advertisement);
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  newest_ = Target{advertisement.device_id, std::move(peers), stopped};
  return std::unique_ptr<DiscoveryService>(std::make_unique<Service>(running_, stopped));
}

std::vector<Advertisement> FakeDiscovery::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void FakeDiscovery::resolve(const ResolvedService& service) {
  std::optional<Target> target;
  {
    std::lock_guard lock(mutex_);
    target = newest_;
  }
  // Works on a copy, so `mutex_` is not held while the peers change. Once the newest service has
  // stopped, the event is dropped, not passed to an earlier one.
  if (target && !*target->stopped) apply_resolved(service, target->own_id, target->peers);
}

void FakeDiscovery::remove(const std::string& full_name) {
  std::optional<Target> target;
  {
    std::lock_guard lock(mutex_);
    target = newest_;
  }
  if (target && !*target->stopped) apply_removed(full_name, target->peers);
}

}  // namespace moskel::lan
