// A bound on waits of one kind (requests waiting on an AI provider, sends waiting on a peer): a
// wait takes a place before it gets a thread and gives it back when the place's last copy goes,
// so that past the bound a further one is refused at once and never takes a thread. Copies share
// their places; any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace moskel {

class WaitPlaces {
 public:
  using Place = std::shared_ptr<const void>;

  explicit WaitPlaces(std::size_t bound) : bound_(bound) {}

  // A place, or null when all `bound` are taken.
  Place take() const {
    auto taken = taken_;
    if (++*taken > bound_) {
      --*taken;
      return nullptr;
    }
    return Place(taken.get(), [taken](const void*) { --*taken; });
  }

  std::size_t bound() const { return bound_; }

 private:
  std::size_t bound_;
  std::shared_ptr<std::atomic<std::size_t>> taken_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace moskel
