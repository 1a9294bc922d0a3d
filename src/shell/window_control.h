// What a command may ask of the main window; each host implements it. Callable from any thread.
#pragma once

#include <string>

#include "core/result.h"

namespace moskel::shell {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Asks the host to show `title` in the window's title bar, unchanged. The host applies it on its
  // own event-loop thread; an error says why the request could not be accepted.
  virtual Result<Unit> set_title(std::string title) = 0;
};

}  // namespace moskel::shell
