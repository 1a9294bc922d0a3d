// Native dialogs as commands need them: file, save and folder pickers and an OK/Cancel question,
// plus the message box behind the page's `alert`. Each host implements it. Every operation may be
// called from any thread and returns at once; the answer comes later through the callback, on the
// host's event-loop thread (so a callback must not block). Nothing waits for the user: whoever
// needs the answer is given it by the callback, and at the window's close every dialog still open
// is answered as cancelled.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace moskel::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  std::string title;
  std::optional<FileFilter> filter;
  std::optional<std::string> default_name;  // save dialogs only
};

enum class MessageLevel { Info, Warning };

struct MessageRequest {
  std::string title;
  std::string message;
  MessageLevel level = MessageLevel::Info;
};

// A chosen path (characters without a text form replaced by U+FFFD), or nothing on cancel.
using PathCallback = std::function<void(std::optional<std::string>)>;
// True when the user chose OK; false for Cancel or for closing the dialog.
using ChoiceCallback = std::function<void(bool)>;

class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual void open_file(FileDialogRequest request, PathCallback answer) = 0;
  virtual void save_file(FileDialogRequest request, PathCallback answer) = 0;
  virtual void pick_folder(FileDialogRequest request, PathCallback answer) = 0;
  virtual void ask_ok_cancel(MessageRequest request, ChoiceCallback answer) = 0;
  // Shows the message with an OK button; nothing waits for it to close.
  virtual void show_message(MessageRequest request) = 0;
  // The window has closed: answers every dialog still open as cancelled (no path, false) and
  // closes it, and from now on answers every new one so at once. Any thread; more calls change
  // nothing.
  virtual void close_all() = 0;
};

}  // namespace moskel::shell
