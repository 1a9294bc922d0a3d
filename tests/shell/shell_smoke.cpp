// Opens the real desktop shell on a fixture page with a small command table of its own, plays one
// scenario, answers the native dialogs the page raises, and checks what the page reported.
//
//   moskel-shell-smoke bridge|store|recall|unsaved
//
// Exits 0 when every check held and the window closed normally.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/dialog_commands.h"
#include "config/app_context.h"
#include "shell/gtk/gtk_compat.h"
#include "shell/gtk/gtk_shell.h"

namespace moskel::bundles {
extern const shell::BundleData shell_fixture_page;
}

namespace {

using moskel::Answer;
using moskel::Call;
using moskel::Json;
using moskel::OrderedJson;
using moskel::reject_with;
using moskel::resolve_with;
namespace shell = moskel::shell;

struct Expectation {
  std::string report;
  std::string json;  // compact JSON of the reported value
};

const std::map<std::string, std::vector<Expectation>> kExpected = {
    {"bridge",
     {
         {"resolve", R"({"resolved":[1,"x",{"a":null}]})"},
         {"reject", R"({"rejected":"bad thing","type":"string"})"},
         {"unknown", R"({"rejected":"Command nope not found","type":"string"})"},
         {"acl",
          R"({"rejected":"Command plugin:window|set_title not allowed by ACL","type":"string"})"},
         {"app_name", R"({"resolved":"Moskel Vav"})"},
         {"bytes", R"({"resolved":[1,2,255]})"},
         {"bytes_without_array_from", R"({"resolved":[1,2,255]})"},
         {"lone_surrogate", R"({"rejected":"bad call: unexpected end of hex escape at line 1 column 38","type":"string"})"},
         {"too_deep", R"({"rejected":"bad call: recursion limit exceeded at line 1 column 543","type":"string"})"},
         {"key_seen_by_page", "false"},
         {"wrong_key", R"("no answer")"},
         {"child_bridge", R"("undefined")"},
         {"alert", R"("undefined")"},
         {"confirm_ok", "true"},
         {"confirm_cancel", "false"},
         {"title", R"({"resolved":null})"},
         {"open", R"({"resolved":null})"},
         {"save", R"({"resolved":null})"},
         {"folder", R"({"resolved":null})"},
         {"warning", R"({"resolved":false})"},
         {"navigation", R"("moskel://localhost/index.html")"},
     }},
    {"store", {{"stored", R"("kept")"}}},
    {"recall", {{"recalled", R"("kept")"}}},
    {"unsaved", {{"armed", "true"}}},
};

// How the test answers each native dialog, by its text or title.
struct DialogAnswer {
  std::string text;
  int response;
};
const std::vector<DialogAnswer> kDialogAnswers = {
    {"hello from the page", GTK_RESPONSE_OK},
    {"proceed?", GTK_RESPONSE_OK},
    {"really?", GTK_RESPONSE_CANCEL},
    {"Open Fixture", GTK_RESPONSE_CANCEL},
    {"Save Project", GTK_RESPONSE_CANCEL},
    {"Folder Fixture", GTK_RESPONSE_CANCEL},
    {"Overwrite the fixture?", GTK_RESPONSE_CANCEL},
};

class Recorder {
 public:
  void record(const std::string& name, std::string value) {
    std::lock_guard lock(mutex_);
    reports_[name] = std::move(value);
  }
  std::map<std::string, std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> reports_;
};

GtkWindow* main_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = windows; it != nullptr; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) found = GTK_WINDOW(it->data);
  }
  g_list_free(windows);
  return found;
}

// A click on the page, delivered through GTK as a real one would be.
void click_page() {
  GtkWindow* window = main_window();
  if (window == nullptr) return;
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  GdkWindow* target = gtk_widget_get_window(view);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = 200;
    event->button.y = 200;
    event->button.button = 1;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// Answers every visible dialog that the table knows; returns what it answered, once each.
std::vector<std::string> answer_dialogs(std::set<GtkWidget*>& answered) {
  std::vector<std::string> seen;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    GtkWidget* widget = GTK_WIDGET(it->data);
    if (!GTK_IS_DIALOG(widget) || !gtk_widget_get_visible(widget) || answered.contains(widget)) {
      continue;
    }
    std::string key;
    if (GTK_IS_MESSAGE_DIALOG(widget)) {
      gchar* text = nullptr;
      g_object_get(widget, "text", &text, nullptr);
      key = text != nullptr ? text : "";
      g_free(text);
    } else {
      const char* title = gtk_window_get_title(GTK_WINDOW(widget));
      key = title != nullptr ? title : "";
    }
    for (const DialogAnswer& answer : kDialogAnswers) {
      if (answer.text != key) continue;
      answered.insert(widget);
      seen.push_back(key);
      gtk_dialog_response(GTK_DIALOG(widget), answer.response);
      break;
    }
  }
  g_list_free(windows);
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!kExpected.contains(mode)) {
    std::fprintf(stderr, "usage: moskel-shell-smoke bridge|store|recall|unsaved\n");
    return 2;
  }
  auto context = moskel::config::build_app_context(shell::PageBundle(moskel::bundles::shell_fixture_page));
  if (!context) return 2;

  auto host_owner = std::make_unique<shell::gtk::GtkShell>();
  shell::gtk::GtkShell& host = *host_owner;
  Recorder recorder;
  bool forged_seen = false;
  std::string title_seen;
  bool timed_out = false;
  std::vector<std::thread> workers;
  std::set<GtkWidget*> answered;
  std::vector<std::string> dialogs_seen;

  // Commands that wait on a dialog run on a worker thread, as the real dialog commands do.
  auto on_worker = [&](Call call, auto work) {
    workers.emplace_back([call = std::move(call), work]() mutable { call.reply(work()); });
  };
  auto path_answer = [](std::optional<std::string> path) {
    return path ? resolve_with(OrderedJson(*path)) : resolve_with(OrderedJson(nullptr));
  };

  auto handler = [&](Call call) -> bool {
    const Json* args = std::get_if<Json>(&call.payload);
    auto arg = [&](const char* key) { return args != nullptr && args->is_object() && args->contains(key) ? (*args)[key] : Json(); };
    if (call.name == "mode") {
      call.reply(resolve_with(OrderedJson(mode)));
    } else if (call.name == "echo") {
      call.reply(resolve_with(OrderedJson::parse(arg("value").dump())));
    } else if (call.name == "echo_bytes") {
      const auto* bytes = std::get_if<moskel::Bytes>(&call.payload);
      call.reply(bytes ? resolve_with(OrderedJson(*bytes)) : reject_with("expected bytes"));
    } else if (call.name == "fail") {
      call.reply(reject_with(arg("text").get<std::string>()));
    } else if (call.name == "forged") {
      forged_seen = true;
      call.reply(resolve_with(OrderedJson(nullptr)));
    } else if (call.name == "report") {
      recorder.record(arg("name").get<std::string>(), arg("value").dump());
      // The title command has answered, and its change was queued on the main loop before the
      // answer was: the window shows it by now.
      if (arg("name") == "title") {
        GtkWindow* window = main_window();
        const char* title = window != nullptr ? gtk_window_get_title(window) : nullptr;
        title_seen = title != nullptr ? title : "";
      }
      // The page may ask before it is left only after the user has interacted with it.
      if (arg("name") == "armed") g_idle_add([](gpointer) -> gboolean { click_page(); return G_SOURCE_REMOVE; }, nullptr);
      if (g_getenv("MOSKEL_SMOKE_TRACE") != nullptr) {
        std::fprintf(stderr, "%8.3f s  %s\n", g_get_monotonic_time() / 1e6, arg("name").get<std::string>().c_str());
      }
      call.reply(resolve_with(OrderedJson(nullptr)));
    } else if (call.name == "set_title") {
      // Read before the call is handed on: the arguments live in the call.
      std::string title = arg("title").get<std::string>();
      on_worker(std::move(call), [&host, title = std::move(title)] {
        auto done = host.window().set_title(title);
        return done ? resolve_with(OrderedJson(nullptr)) : reject_with(done.error());
      });
    } else if (call.name == "open_dialog") {
      // Each dialog answers from its own callback, as the program's dialog commands do.
      host.dialogs().open_file({"Open Fixture", shell::FileFilter{"Moskel Project", {"moskel"}}, {}},
                               [reply = call.reply, path_answer](auto path) { reply(path_answer(path)); });
    } else if (call.name == "save_dialog") {
      // The project save command's own body, on the real GTK dialog.
      moskel::commands::show_save_dialog(host.dialogs(), "Untitled.moskel",
                                         [reply = call.reply, path_answer](auto path) { reply(path_answer(path)); });
    } else if (call.name == "folder_dialog") {
      host.dialogs().pick_folder({"Folder Fixture", {}, {}},
                                 [reply = call.reply, path_answer](auto path) { reply(path_answer(path)); });
    } else if (call.name == "warning_dialog") {
      host.dialogs().ask_ok_cancel({"Fixture", "Overwrite the fixture?", shell::MessageLevel::Warning},
                                   [reply = call.reply](bool ok) { reply(resolve_with(OrderedJson(ok))); });
    } else if (call.name == "done") {
      call.reply(resolve_with(OrderedJson(nullptr)));
      // Closing goes the way a click on the close button goes.
      // After a click, give the page time to take it before the window is closed.
      g_timeout_add(mode == "unsaved" ? 1000 : 0, [](gpointer) -> gboolean {
        if (GtkWindow* window = main_window()) gtk_window_close(window);
        return G_SOURCE_REMOVE;
      }, nullptr);
    } else {
      return false;
    }
    return true;
  };

  struct Watch {
    std::set<GtkWidget*>* answered;
    std::vector<std::string>* seen;
  } watch{&answered, &dialogs_seen};
  g_timeout_add(50, [](gpointer data) -> gboolean {
    auto* w = static_cast<Watch*>(data);
    for (auto& key : answer_dialogs(*w->answered)) w->seen->push_back(key);
    return G_SOURCE_CONTINUE;
  }, &watch);
  // A limit for a scenario that hangs, far beyond what a loaded machine needs.
  g_timeout_add_seconds(240, [](gpointer data) -> gboolean {
    *static_cast<bool*>(data) = true;
    std::fprintf(stderr, "timed out\n");
    if (GtkWindow* window = main_window()) gtk_widget_destroy(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
  }, &timed_out);

  // With unsaved changes the first close is answered "stay", which must keep the window; the
  // second is answered "leave". The question is the shell's own message dialog.
  struct Unload {
    int asked = 0;
    bool open_after_stay = false;
    std::set<GtkWidget*> answered;
  } unload;
  if (mode == "unsaved") {
    g_timeout_add(50, [](gpointer data) -> gboolean {
      auto* unload = static_cast<Unload*>(data);
      GList* windows = gtk_window_list_toplevels();
      for (GList* it = windows; it != nullptr; it = it->next) {
        GtkWidget* widget = GTK_WIDGET(it->data);
        if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget) ||
            unload->answered.contains(widget)) {
          continue;
        }
        gchar* text = nullptr;
        g_object_get(widget, "text", &text, nullptr);
        const bool leave_question =
            text != nullptr && std::string(text) == "Are you sure you want to leave this page?";
        g_free(text);
        if (!leave_question) continue;
        unload->answered.insert(widget);
        ++unload->asked;
        gtk_dialog_response(GTK_DIALOG(widget),
                            unload->asked > 1 ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        if (unload->asked == 1) {
          g_timeout_add(300, [](gpointer data) -> gboolean {
            auto* unload = static_cast<Unload*>(data);
            if (GtkWindow* window = main_window()) {
              unload->open_after_stay = true;
              gtk_window_close(window);
            }
            return G_SOURCE_REMOVE;
          }, data);
        }
      }
      g_list_free(windows);
      return G_SOURCE_CONTINUE;
    }, &unload);
  }

  const int status = host.run(*context, handler);
  for (std::thread& worker : workers) worker.join();

  int failures = 0;
  // Once the loop has ended, work posted from another thread (a reply given up as the program
  // closes, the release of its page objects) never runs there: the shell runs it on this thread
  // as it goes.
  std::thread::id posted_ran_on;
  std::thread([&] { shell::gtk::run_on_main([&] { posted_ran_on = std::this_thread::get_id(); }); }).join();
  if (posted_ran_on != std::thread::id()) {
    std::fprintf(stderr, "FAIL work posted after the main loop ended ran on the posting thread\n");
    ++failures;
  }
  host_owner.reset();
  if (posted_ran_on != std::this_thread::get_id()) {
    std::fprintf(stderr, "FAIL work posted after the main loop ended did not run on the main thread\n");
    ++failures;
  }
  auto reports = recorder.reports();
  for (const Expectation& expected : kExpected.at(mode)) {
    auto it = reports.find(expected.report);
    std::string got = it == reports.end() ? "(not reported)" : it->second;
    if (got != expected.json) {
      std::fprintf(stderr, "FAIL %s: got %s, expected %s\n", expected.report.c_str(), got.c_str(), expected.json.c_str());
      ++failures;
    }
  }
  if (mode == "bridge") {
    if (forged_seen) {
      std::fprintf(stderr, "FAIL a call with a wrong key reached the command table\n");
      ++failures;
    }
    if (title_seen != "Fixture - Moskel *") {
      std::fprintf(stderr, "FAIL the window title is \"%s\", not the page's\n", title_seen.c_str());
      ++failures;
    }
    if (dialogs_seen.size() != kDialogAnswers.size()) {
      std::fprintf(stderr, "FAIL answered %zu native dialogs, expected %zu\n", dialogs_seen.size(), kDialogAnswers.size());
      ++failures;
    }
  }
  if (mode == "unsaved" && (unload.asked != 2 || !unload.open_after_stay)) {
    std::fprintf(stderr, "FAIL closing with unsaved changes: asked %d time(s), window kept: %d\n", unload.asked, unload.open_after_stay);
    ++failures;
  }
  if (timed_out) ++failures;
  if (status != 0) std::fprintf(stderr, "FAIL the shell ended with status %d\n", status);
  std::fprintf(stderr, "%s: %d failure(s), exit status %d\n", mode.c_str(), failures, status);
  return failures != 0 ? 1 : status;
}
