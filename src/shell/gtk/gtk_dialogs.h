// The native dialogs of the desktop shell: GtkFileChooserNative pickers and GtkMessageDialog
// questions and notices. Callable from any thread; each dialog runs on the GTK main loop without
// blocking it, and every response but accept (OK) counts as cancel, as does the close of the
// window: then every dialog still open is answered as cancelled and goes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtk/gtk.h>

#include "shell/dialog_service.h"

namespace moskel::shell::gtk {

class GtkDialogs : public DialogService {
 public:
  // Dialogs are kept above `window` (when set) but never modal: the window stays usable.
  // Main thread only.
  void set_parent(GtkWindow* window) { parent_ = window; }

  void open_file(FileDialogRequest request, PathCallback answer) override;
  void save_file(FileDialogRequest request, PathCallback answer) override;
  void pick_folder(FileDialogRequest request, PathCallback answer) override;
  void ask_ok_cancel(MessageRequest request, ChoiceCallback answer) override;
  void show_message(MessageRequest request) override;
  void close_all() override;

  // The page's question before it is left, with `message` as the page gave it, in the words and
  // the language of the webview's own question. Unlike the others it is modal: the page waits for
  // it. Every answer but "Leave Page" is "Stay on Page". Main thread only.
  void ask_to_leave(const std::string& message, std::function<void(bool leave)> answer);

  // The page's one-line text question (`prompt`) under `title`, its field holding `text` at first,
  // kept above the window. The answer is the field's text on OK and nothing otherwise,
  // also when it goes with the window or `close_all` answers it. Main thread only.
  void ask_for_text(const std::string& title, const std::string& message, const std::string& text,
                    std::function<void(std::optional<std::string>)> answer);
  // Answers every text question still up as cancelled, and closes it. Main thread only.
  void cancel_text_questions();

 private:
  void choose(GtkFileChooserAction action, FileDialogRequest request, PathCallback answer);
  // Keeps what closes an open dialog, answering it as cancelled, until it is answered; returns
  // the key that `answered` takes.
  std::uint64_t keep_open(std::function<void()> cancel);
  void answered(std::uint64_t key) { open_.erase(key); }

  GtkWindow* parent_ = nullptr;
  // The rest is touched on the main thread only.
  std::map<std::uint64_t, std::function<void()>> open_;
  std::set<std::uint64_t> text_questions_;  // the keys of the open ones among them
  std::uint64_t next_key_ = 0;
  bool closed_ = false;
};

}  // namespace moskel::shell::gtk
