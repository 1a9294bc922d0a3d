#include "shell/dialog_service.h"

#include <memory>

namespace moskel::shell {

namespace {

template <typename T, typename Start>
std::future<T> answer_by_future(Start start) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  start([promise](T value) { promise->set_value(std::move(value)); });
  return future;
}

}  // namespace

std::future<std::optional<std::string>> open_file(DialogService& dialogs, FileDialogRequest request) {
  return answer_by_future<std::optional<std::string>>(
      [&](PathCallback answer) { dialogs.open_file(std::move(request), std::move(answer)); });
}

std::future<std::optional<std::string>> save_file(DialogService& dialogs, FileDialogRequest request) {
  return answer_by_future<std::optional<std::string>>(
      [&](PathCallback answer) { dialogs.save_file(std::move(request), std::move(answer)); });
}

std::future<std::optional<std::string>> pick_folder(DialogService& dialogs,
                                                    FileDialogRequest request) {
  return answer_by_future<std::optional<std::string>>(
      [&](PathCallback answer) { dialogs.pick_folder(std::move(request), std::move(answer)); });
}

std::future<bool> ask_ok_cancel(DialogService& dialogs, MessageRequest request) {
  return answer_by_future<bool>(
      [&](ChoiceCallback answer) { dialogs.ask_ok_cancel(std::move(request), std::move(answer)); });
}

}  // namespace moskel::shell
