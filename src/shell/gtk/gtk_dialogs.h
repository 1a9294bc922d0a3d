// The native dialogs of the desktop shell: GtkFileChooserNative pickers and GtkMessageDialog
// questions and notices. Callable from any thread; each dialog runs on the GTK main loop without
// blocking it, and every response but accept (OK) counts as cancel.
#pragma once

#include <functional>
#include <optional>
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

  // The page's question before it is left, with `message` as the page gave it, in the words and
  // the language of the webview's own question. Unlike the others it is modal: the page waits for
  // it. Every answer but "Leave Page" is "Stay on Page". Main thread only.
  void ask_to_leave(const std::string& message, std::function<void(bool leave)> answer);

  // The page's one-line text question (`prompt`) under `title`, its field holding `text` at first.
  // Modal, as the page waits for it. The answer is the field's text on OK and nothing otherwise.
  // Main thread only.
  void ask_for_text(const std::string& title, const std::string& message, const std::string& text,
                    std::function<void(std::optional<std::string>)> answer);

 private:
  void choose(GtkFileChooserAction action, FileDialogRequest request, PathCallback answer);
  GtkWindow* parent_ = nullptr;
};

}  // namespace moskel::shell::gtk
