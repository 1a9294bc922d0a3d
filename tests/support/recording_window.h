// A window for hosts without one: it keeps the last title it was given.
#pragma once

#include <mutex>
#include <string>

#include "shell/window_control.h"

namespace moskel::testing {

class RecordingWindow : public shell::WindowControl {
 public:
  Result<Unit> set_title(std::string title) override {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
    return Unit{};
  }

  std::string title() const {
    std::lock_guard lock(mutex_);
    return title_;
  }

 private:
  mutable std::mutex mutex_;
  std::string title_;
};

}  // namespace moskel::testing
