#include "shell/gtk/gtk_dialogs.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <libintl.h>

#include "core/utf8.h"
#include "shell/dialog_folder.h"
#include "shell/gtk/gtk_compat.h"

namespace moskel::shell::gtk {

namespace {

// GTK 3 file patterns are case-sensitive; "*.[mM][oO]..." lets "PLAN.MOSKEL" show as well.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Destroying a message dialog inside its own "response" handler, while GTK is still delivering the
// click on its button, makes GTK report 'WIDGET_REALIZED_FOR_EVENT' failures for the rest of that
// event. The dialog goes out of sight at once and is destroyed once the main loop is idle.
void close_after_response(GtkWidget* dialog) {
  gtk_widget_hide(dialog);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(dialog), nullptr);
}

// GTK's translations (the text domain of GTK 3).
constexpr const char* kGtkTextDomain = "gtk30";

// Whether GTK's file dialogs offer the recent places (the desktop's setting).
bool recent_files_shown() {
  gboolean enabled = TRUE;
  gint max_age = -1;
  g_object_get(gtk_settings_get_default(), "gtk-recent-files-enabled", &enabled,
               "gtk-recent-files-max-age", &max_age, nullptr);
  return enabled && max_age != 0;
}

// The leave question stands in for the webview's own and uses its words, taken from the
// translations installed with the webview (the text domain of WebKitGTK's 4.1 API), so that it
// speaks the desktop's language as the webview's did; English where they have none.
constexpr const char* kWebViewTextDomain = "WebKitGTK-4.1";

const char* webview_text(const char* english) {
  // GTK shows UTF-8 whatever the locale's own character set.
  static const bool in_utf8 = bind_textdomain_codeset(kWebViewTextDomain, "UTF-8") != nullptr;
  static_cast<void>(in_utf8);
  return g_dgettext(kWebViewTextDomain, english);
}

// A button label whose first letter is its access key (Alt and that letter), in any language; an
// underscore of the text itself stays an underscore.
std::string with_access_key(const char* label) {
  std::string marked = "_";
  for (const char* c = label; *c != '\0'; ++c) {
    if (*c == '_') marked += '_';
    marked += *c;
  }
  return marked;
}

}  // namespace

void GtkDialogs::choose(GtkFileChooserAction action, FileDialogRequest request,
                        PathCallback answer) {
  run_on_main([this, action, request = std::move(request), answer = std::move(answer)]() mutable {
    if (closed_) return answer(std::nullopt);
    // GTK's own words for the buttons, in the desktop's language like the rest of the dialog.
    const char* accept =
        g_dgettext(kGtkTextDomain, action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "_Save"
                                   : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                                     : "_Open");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title.c_str(), parent_, action, accept, g_dgettext(kGtkTextDomain, "_Cancel"));
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    if (request.filter) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, request.filter->name.c_str());
      for (const std::string& extension : request.filter->extensions) {
        gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
      }
      gtk_file_chooser_add_filter(as_chooser, filter);  // takes the floating reference
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
      if (request.default_name) {
        gtk_file_chooser_set_current_name(as_chooser, request.default_name->c_str());
      }
    }
    // Given no folder, GTK starts an open or folder dialog in the recent places, but a save dialog,
    // or any dialog while recent files are switched off, in the process's working folder.
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE || !recent_files_shown()) {
      const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      if (auto folder = starting_folder(
              documents != nullptr ? std::optional<std::filesystem::path>(documents) : std::nullopt,
              g_get_home_dir())) {
        gtk_file_chooser_set_current_folder(as_chooser, folder->c_str());
      }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), FALSE);
    // Answered once: by the user, or as cancelled when the window closes first.
    auto pending = std::make_shared<PathCallback>(std::move(answer));
    const std::uint64_t key = keep_open([chooser, pending] {
      PathCallback reply = std::exchange(*pending, nullptr);
      // Hidden this way it sends no response; the reference taken at creation goes with it.
      gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
      g_object_unref(chooser);
      if (reply) reply(std::nullopt);
    });
    connect<void(GtkNativeDialog*, gint)>(
        chooser, "response",
        [this, key, pending](GtkNativeDialog* dialog, gint response) {
          if (!*pending) return;
          PathCallback reply = std::exchange(*pending, nullptr);
          answered(key);
          std::optional<std::string> path;
          if (response == GTK_RESPONSE_ACCEPT) {
            GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
            if (name) path = replace_invalid_utf8(name.get());
          }
          // The reference taken at creation is dropped once GTK is done with the response.
          g_idle_add_full(
              G_PRIORITY_DEFAULT_IDLE,
              [](gpointer data) -> gboolean {
                g_object_unref(data);
                return G_SOURCE_REMOVE;
              },
              dialog, nullptr);
          reply(std::move(path));
        });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

void GtkDialogs::open_file(FileDialogRequest request, PathCallback answer) {
  choose(GTK_FILE_CHOOSER_ACTION_OPEN, std::move(request), std::move(answer));
}

void GtkDialogs::save_file(FileDialogRequest request, PathCallback answer) {
  choose(GTK_FILE_CHOOSER_ACTION_SAVE, std::move(request), std::move(answer));
}

void GtkDialogs::pick_folder(FileDialogRequest request, PathCallback answer) {
  choose(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(request), std::move(answer));
}

void GtkDialogs::ask_ok_cancel(MessageRequest request, ChoiceCallback answer) {
  run_on_main([this, request = std::move(request), answer = std::move(answer)]() mutable {
    if (closed_) return answer(false);
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_, GTK_DIALOG_DESTROY_WITH_PARENT,
        request.level == MessageLevel::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_OK_CANCEL, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    // Answered once: by the user, or as cancelled when it goes first (with the window).
    auto pending = std::make_shared<ChoiceCallback>(std::move(answer));
    const std::uint64_t key = keep_open([dialog] { gtk_widget_destroy(dialog); });
    connect<void(GtkDialog*, gint)>(dialog, "response",
                                    [this, key, pending](GtkDialog* self, gint response) {
                                      if (!*pending) return;
                                      ChoiceCallback reply = std::exchange(*pending, nullptr);
                                      answered(key);
                                      close_after_response(GTK_WIDGET(self));
                                      reply(response == GTK_RESPONSE_OK);
                                    });
    connect<void(GtkWidget*)>(dialog, "destroy", [this, key, pending](GtkWidget*) {
      if (!*pending) return;
      ChoiceCallback reply = std::exchange(*pending, nullptr);
      answered(key);
      reply(false);
    });
    gtk_widget_show(dialog);
  });
}

void GtkDialogs::show_message(MessageRequest request) {
  run_on_main([this, request = std::move(request)] {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_, GTK_DIALOG_DESTROY_WITH_PARENT,
        request.level == MessageLevel::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
        GTK_BUTTONS_OK, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    connect<void(GtkDialog*, gint)>(dialog, "response", [](GtkDialog* self, gint) {
      close_after_response(GTK_WIDGET(self));
    });
    gtk_widget_show(dialog);
  });
}

void GtkDialogs::close_all() {
  run_on_main([this] {
    closed_ = true;
    // Each answer may ask for another dialog, which is answered at once now.
    std::map<std::uint64_t, std::function<void()>> open;
    open.swap(open_);
    for (auto& [key, cancel] : open) cancel();
  });
}

std::uint64_t GtkDialogs::keep_open(std::function<void()> cancel) {
  const std::uint64_t key = next_key_++;
  open_.emplace(key, std::move(cancel));
  return key;
}

void GtkDialogs::ask_to_leave(const std::string& message, std::function<void(bool leave)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      webview_text("Are you sure you want to leave this page?"));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), webview_text("Leave Page"));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), with_access_key(webview_text("Stay on Page")).c_str(),
                         GTK_RESPONSE_CANCEL, with_access_key(webview_text("Leave Page")).c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Enter keeps the page: leaving loses its unsaved work.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  connect<void(GtkDialog*, gint)>(
      dialog, "response", [answer = std::move(answer)](GtkDialog* self, gint response) mutable {
        if (!answer) return;
        auto reply = std::move(answer);
        answer = nullptr;
        close_after_response(GTK_WIDGET(self));
        reply(response == GTK_RESPONSE_ACCEPT);
      });
  gtk_widget_show(dialog);
}

void GtkDialogs::ask_for_text(const std::string& title, const std::string& message,
                              const std::string& text,
                              std::function<void(std::optional<std::string>)> answer) {
  // A message box like the page's other questions, with the field under its message. Not modal:
  // GTK drops the window's close while a modal dialog is up, and the close must still reach the
  // shell; the page waits on the question all the same.
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  GtkWidget* field = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(field), text.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), field,
                   FALSE, FALSE, 0);
  gtk_widget_show(field);
  // Answered once: by the user, or as cancelled when it goes first (with the window) or the
  // window's close or end comes first.
  using TextCallback = std::function<void(std::optional<std::string>)>;
  auto pending = std::make_shared<TextCallback>(std::move(answer));
  const std::uint64_t key = keep_open([dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); });
  text_questions_.insert(key);
  connect<void(GtkDialog*, gint)>(
      dialog, "response", [this, key, pending, field](GtkDialog* self, gint response) {
        if (!*pending) return;
        TextCallback reply = std::exchange(*pending, nullptr);
        answered(key);
        text_questions_.erase(key);
        std::optional<std::string> typed;
        if (response == GTK_RESPONSE_OK) typed = gtk_entry_get_text(GTK_ENTRY(field));
        close_after_response(GTK_WIDGET(self));
        reply(std::move(typed));
      });
  connect<void(GtkWidget*)>(dialog, "destroy", [this, key, pending](GtkWidget*) {
    if (!*pending) return;
    TextCallback reply = std::exchange(*pending, nullptr);
    answered(key);
    text_questions_.erase(key);
    reply(std::nullopt);
  });
  gtk_widget_show(dialog);
  gtk_widget_grab_focus(field);
}

void GtkDialogs::cancel_text_questions() {
  std::vector<std::function<void()>> cancels;
  for (std::uint64_t key : text_questions_) {
    if (auto found = open_.find(key); found != open_.end()) cancels.push_back(found->second);
  }
  for (auto& cancel : cancels) cancel();
}

}  // namespace moskel::shell::gtk
