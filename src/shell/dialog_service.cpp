/*
 * Turns the callback's answer into a future, which the event-loop thread must not wait on.
 */
#include "shell/dialog_service.h"

#include <memory>

namespace moskel::shell {

std::future<bool> ask_ok_cancel(DialogService& dialogs, MessageRequest request) {
  // Shared, since std::function needs a copyable callable and a promise only moves.
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  dialogs.ask_ok_cancel(std::move(request), [promise](bool ok) { promise->set_value(ok); });
  return future;
}

}  // namespace moskel::shell
