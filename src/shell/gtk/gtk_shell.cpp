#include "shell/gtk/gtk_shell.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "core/json_reader.h"
#include "shell/bridge_script.h"
#include "shell/gtk/gtk_compat.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/page_call.h"
#include "shell/page_router.h"
#include "shell/page_server.h"
#include "shell/rendering_choice.h"
#include "shell/shell_commands.h"
#include "shell/window_closing.h"
#include "shell/window_size.h"

namespace moskel::shell::gtk {

namespace {

constexpr const char* kHandlerName = "moskel";
constexpr int kFatalStatus = 101;
// Calls dropped for a wrong key keep their reply unanswered; only the latest are held.
constexpr std::size_t kHeldDroppedCalls = 64;
// The script world of the shell's own round trip to the page, apart from the page's scripts.
constexpr const char* kShellWorld = "moskel-shell";

std::string page_origin_prefix() { return std::string(kOrigin) + "/"; }

bool is_own_page(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(page_origin_prefix());
}

// One page call waiting for its answer. The answer may be given on any thread; it is delivered
// on the main loop, once. The WebKit handles are released on the main loop as well.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(Ref<JSCContext>::share(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (on_main_thread()) {
      webkit_script_message_reply_unref(reply_);
      return;
    }
    run_on_main([reply = reply_, context = std::move(context_)] {
      webkit_script_message_reply_unref(reply);
    });
  }

  // Main thread only. An answer that comes after the loop has ended has no page to go to.
  void deliver(const Answer& answer) {
    if (delivered_) return;
    delivered_ = true;
    if (main_loop_ended()) return;
    std::string text = (answer.ok ? "1" : "0") + answer.json;
    JSCValue* value = jsc_value_new_string(context_.get(), text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  Ref<JSCContext> context_;
  bool delivered_ = false;
};

Reply reply_on_main(std::shared_ptr<PendingReply> pending) {
  return [pending = std::move(pending)](Answer answer) {
    run_on_main([pending, answer = std::move(answer)] { pending->deliver(answer); });
  };
}

class GtkWindowControl : public WindowControl {
 public:
  // Main thread only.
  void attach(GtkWindow* window) {
    window_ = window;
    open_ = window != nullptr;
  }

  Result<Unit> set_title(std::string title) override {
    if (!open_) return make_error("the main window is not open");
    run_on_main([this, title = std::move(title)] {
      if (window_ != nullptr) gtk_window_set_title(window_, title.c_str());
    });
    return Unit{};
  }

 private:
  GtkWindow* window_ = nullptr;  // touched on the main thread only
  std::atomic<bool> open_ = false;
};

// Shows a modal error box for a failure after which the program ends, and calls `answered` once it
// has been answered and has gone. Answered through its signal, not by a loop of its own.
void show_fatal_error(GtkWindow* parent, const std::string& text, std::function<void()> answered) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Error");
  // Escape and the window's close button answer it too; it goes by the answer's way alone.
  connect<gboolean(GtkWidget*, GdkEvent*)>(dialog, "delete-event",
                                           [](GtkWidget*, GdkEvent*) -> gboolean { return TRUE; });
  connect<void(GtkDialog*, gint)>(
      dialog, "response", [answered = std::move(answered)](GtkDialog* self, gint) {
        gtk_widget_hide(GTK_WIDGET(self));
        // Not inside its own handler: GTK is still delivering the key or click that answered it.
        run_later([self, answered] {
          gtk_widget_destroy(GTK_WIDGET(self));
          answered();
        });
      });
  gtk_widget_show(dialog);
}

std::string data_folder(const char* base) {
  GCharPtr path(g_build_filename(base, "moskel-vav", "webview", nullptr));
  return path.get();
}

// The work area of the monitor a new window opens on (the primary one, where the system names
// one): the screen less the panels and docks that windows keep clear of.
std::optional<WindowSize> work_area(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return WindowSize{area.width, area.height};
}

struct FeatureListDeleter {
  void operator()(WebKitFeatureList* list) const { webkit_feature_list_unref(list); }
};

// WebKit gives every overflow area whose content overflows a composited layer of its own, scrolled
// off the main thread, and a layer for whatever is stacked above one. Without a GPU the compositor
// draws all of them in software on every frame, which makes each change of the preview's panels
// reach the screen late. The panels are small and scroll just as well on the main thread, painted
// with the rest of the page.
void scroll_overflow_on_main_thread(WebKitSettings* settings) {
  std::unique_ptr<WebKitFeatureList, FeatureListDeleter> features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "AsyncOverflowScrolling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
}

}  // namespace

struct GtkShell::Impl {
  // First, so that it goes last: what waiting threads leave for the main loop after it has ended
  // runs on this thread as the shell goes, once the backend's threads have ended.
  MainContextHold hold;
  GtkDialogs dialogs;
  GtkWindowControl window_control;

  // Set while `run` runs; main thread only.
  const config::AppContext* context = nullptr;
  std::unique_ptr<PageRouter> router;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool page_loaded = false;
  int exit_status = 0;
  std::deque<std::shared_ptr<PendingReply>> dropped;
  WindowClosing closing;
  guint page_answer_timer = 0;  // while a close waits for the page's answer
  std::optional<int> min_width, min_height;
  bool frame_fitted = false;
  int frame_fit_requests = 0;  // resizes and moves asked of the window manager for the frame's fit
  std::optional<std::array<int, 4>> frame_fit_asked;  // the last of them: inner size and place
  guint frame_fit_timer = 0;  // while the frame may still change after the window is shown
  int frame_fit_checks = 0;

  void serve(WebKitURISchemeRequest* request);
  gboolean receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void end_with_error(const std::string& text);
  void take(CloseStep step);
  void time_page_answer();
  void stop_page_answer_timer();
  void fit_frame();
  void watch_frame_fit();
  void stop_frame_fit_timer();
  void ask_to_leave(WebKitScriptDialog* dialog);
  void ask_for_text(WebKitScriptDialog* dialog);
  GtkWidget* make_window(const config::WindowConfig& config, WebKitWebView* view);
};

void GtkShell::Impl::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  Response response = serve_page_asset(*context->page_assets,
                                       request_path_of(uri != nullptr ? uri : "", kOrigin), kOrigin);
  const std::size_t size = response.body.size();
  auto* body = new std::string(std::move(response.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, body));
  Ref<GInputStream> stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  Ref<WebKitURISchemeResponse> answer =
      Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

gboolean GtkShell::Impl::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  // Nothing may leave a GTK callback: whatever breaks, the call is still answered.
  try {
    // The bridge sends the key and then the call as JSON text.
    GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
    const char* uri = webkit_web_view_get_uri(view);
    CallSource source{config::kMainWindowLabel, config::kMainWindowLabel, is_own_page(uri),
                      uri != nullptr ? uri : ""};
    if (!router->receive(text ? std::string_view(text.get()) : std::string_view(), source,
                         reply_on_main(pending))) {
      std::fprintf(stderr, "moskel: dropped a page call that did not come from the page's bridge\n");
      dropped.push_back(std::move(pending));
      if (dropped.size() > kHeldDroppedCalls) dropped.pop_front();
    }
  } catch (const std::exception& fault) {
    pending->deliver(reject_with(std::string("internal error in the bridge: ") + fault.what()));
  } catch (...) {
    pending->deliver(reject_with("internal error in the bridge"));
  }
  return TRUE;
}

void GtkShell::Impl::end_with_error(const std::string& text) {
  std::fprintf(stderr, "moskel: %s\n", text.c_str());
  exit_status = kFatalStatus;
  // Called from a signal of the view: the box and the window's end come from the main loop once
  // that signal is over, since the view may not go from inside its own handler.
  run_later([this, text] {
    show_fatal_error(window != nullptr ? GTK_WINDOW(window) : nullptr, text, [this] {
      if (window != nullptr) gtk_widget_destroy(window);
    });
  });
}

void GtkShell::Impl::time_page_answer() {
  stop_page_answer_timer();
  page_answer_timer = g_timeout_add(
      static_cast<guint>(kPageAnswerLimit.count()),
      [](gpointer data) -> gboolean {
        auto* shell = static_cast<Impl*>(data);
        shell->page_answer_timer = 0;
        shell->closing.page_silent();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::Impl::stop_page_answer_timer() {
  if (page_answer_timer != 0) g_source_remove(std::exchange(page_answer_timer, 0));
}

void GtkShell::Impl::take(CloseStep step) {
  if (view == nullptr) return;
  if (step == CloseStep::kAskPage) {
    time_page_answer();
    webkit_web_view_try_close(view);
    // Messages to the page are handled in order, and the page answers none while its question is
    // up: this comes back once the page has dealt with the close, its question included.
    webkit_web_view_evaluate_javascript(
        view, "0", -1, kShellWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Whatever it answers, failure included, the page is done with what came before.
          GError* error = nullptr;
          Ref<JSCValue> value = Ref<JSCValue>::adopt(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
          GErrorPtr failure(error);
          auto* shell = static_cast<Impl*>(data);
          if (shell->view != WEBKIT_WEB_VIEW(source)) return;
          shell->stop_page_answer_timer();
          shell->take(shell->closing.page_answered());
        },
        this);
  } else if (step == CloseStep::kCloseWindow || step == CloseStep::kEndPage) {
    // A page that does not answer would outlive its window, a stopped one for good.
    if (step == CloseStep::kEndPage) webkit_web_view_terminate_web_process(view);
    // Not at once: the step may come from inside a handler of the window or of its question.
    run_later([this] {
      if (window != nullptr) gtk_widget_destroy(window);
    });
  }
}

// The opening size caps the inner area; the frame the window manager adds around it is known only
// once it has framed the window, and is then made to fit the work area as well, moved into it
// where it overhangs. The manager may still place the window after a first fit (a centred window
// is placed once it is shown), so the fit is checked again at each change of the frame until the
// frame is seen inside the work area; from then on the window's place and size are the user's.
void GtkShell::Impl::fit_frame() {
  if (frame_fitted || window == nullptr) return;
  GdkWindow* shown = gtk_widget_get_window(window);
  if (shown == nullptr || gtk_window_is_maximized(GTK_WINDOW(window))) return;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(shown, &frame);
  const WindowSize inner{gdk_window_get_width(shown), gdk_window_get_height(shown)};
  // Not framed (yet): before the manager has framed the window its frame reads as its own area,
  // or as a placeholder smaller than it.
  if (frame.width <= inner.width && frame.height <= inner.height) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window), shown);
  if (monitor == nullptr) {
    frame_fitted = true;
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const WindowSize fitted = inner_size_for_frame(inner, {frame.width, frame.height}, min_width,
                                                 min_height, {area.width, area.height});
  const int frame_width = frame.width - (inner.width - fitted.width);
  const int frame_height = frame.height - (inner.height - fitted.height);
  const int x = std::max(area.x, std::min(frame.x, area.x + area.width - frame_width));
  const int y = std::max(area.y, std::min(frame.y, area.y + area.height - frame_height));
  // A manager that keeps the frame where it overhangs (a least size larger than the area) is
  // asked a few times, not for ever.
  constexpr int kFrameFitRequests = 4;
  if ((fitted == inner && x == frame.x && y == frame.y) || frame_fit_requests >= kFrameFitRequests) {
    frame_fitted = true;
    return;
  }
  // The manager answers a request with a change of the frame; until then it is not asked again.
  const std::array<int, 4> asked{fitted.width, fitted.height, x, y};
  if (frame_fit_asked == asked) return;
  frame_fit_asked = asked;
  ++frame_fit_requests;
  if (fitted != inner) gtk_window_resize(GTK_WINDOW(window), fitted.width, fitted.height);
  // The position of the frame's top-left corner, the window's gravity being the default.
  if (x != frame.x || y != frame.y) gtk_window_move(GTK_WINDOW(window), x, y);
}

// Whether the manager tells of the frame with an event depends on the order in which it frames,
// places and shows the window, so the frame is also looked at for a few seconds after it is shown.
void GtkShell::Impl::watch_frame_fit() {
  stop_frame_fit_timer();
  frame_fit_checks = 0;
  constexpr guint kCheckEvery = 100;  // ms
  frame_fit_timer = g_timeout_add(
      kCheckEvery,
      [](gpointer data) -> gboolean {
        auto* shell = static_cast<Impl*>(data);
        constexpr int kChecks = 50;
        shell->fit_frame();
        if (!shell->frame_fitted && ++shell->frame_fit_checks < kChecks) return G_SOURCE_CONTINUE;
        shell->frame_fit_timer = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::Impl::stop_frame_fit_timer() {
  if (frame_fit_timer != 0) g_source_remove(std::exchange(frame_fit_timer, 0));
}

void GtkShell::Impl::ask_to_leave(WebKitScriptDialog* dialog) {
  // Held until answered; a question that goes unanswered (its window gone) counts as "stay".
  std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog),
                                           webkit_script_dialog_unref);
  closing.question_shown();
  dialogs.ask_to_leave(webkit_script_dialog_get_message(dialog), [this, held](bool leave) {
    webkit_script_dialog_confirm_set_confirmed(held.get(), leave);
    webkit_script_dialog_close(held.get());
    take(closing.question_answered(leave));
  });
}

void GtkShell::Impl::ask_for_text(WebKitScriptDialog* dialog) {
  // Held until answered; one that goes unanswered answers null, as a cancel does.
  std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog),
                                           webkit_script_dialog_unref);
  const char* preset = webkit_script_dialog_prompt_get_default_text(dialog);
  dialogs.ask_for_text(context->configuration.product_name,
                       webkit_script_dialog_get_message(dialog), preset != nullptr ? preset : "",
                       [held](std::optional<std::string> text) {
                         if (text) webkit_script_dialog_prompt_set_text(held.get(), text->c_str());
                         webkit_script_dialog_close(held.get());
                       });
}

GtkWidget* GtkShell::Impl::make_window(const config::WindowConfig& config, WebKitWebView* web) {
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* as_window = GTK_WINDOW(toplevel);
  gtk_window_set_title(as_window, config.title.c_str());
  auto length = [](std::optional<double> value) {
    return value ? std::optional(static_cast<int>(*value)) : std::nullopt;
  };
  const WindowSize size = opening_size(
      {static_cast<int>(config.width), static_cast<int>(config.height)}, length(config.min_width),
      length(config.min_height), work_area(gtk_widget_get_display(toplevel)));
  gtk_window_set_default_size(as_window, size.width, size.height);
  gtk_window_set_resizable(as_window, config.resizable);
  gtk_window_set_decorated(as_window, config.decorations);
  if (config.center) gtk_window_set_position(as_window, GTK_WIN_POS_CENTER);
  // The limits are the page's: a size request on the view bounds the window's inner size.
  gtk_widget_set_size_request(GTK_WIDGET(web), static_cast<int>(config.min_width.value_or(-1)),
                              static_cast<int>(config.min_height.value_or(-1)));
  gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(web));
  if (config.maximized) gtk_window_maximize(as_window);
  return toplevel;
}

GtkShell::GtkShell() : impl_(std::make_unique<Impl>()) {
  // Before any web view exists, while the program is still one thread.
  choose_rendering();
}
GtkShell::~GtkShell() = default;

DialogService& GtkShell::dialogs() { return impl_->dialogs; }
WindowControl& GtkShell::window() { return impl_->window_control; }

int GtkShell::run(const config::AppContext& context, PageRouter::Backend backend) {
  Impl& shell = *impl_;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "moskel: an error occurred while running the application: "
                         "cannot open the display\n");
    return kFatalStatus;
  }
  const config::AppConfiguration& configuration = context.configuration;
  if (configuration.windows.empty() || context.page_assets == nullptr) {
    std::fprintf(stderr, "moskel: setting up the application failed: no window to open\n");
    return kFatalStatus;
  }
  const config::WindowConfig& window_config = configuration.windows.front();
  g_set_prgname(configuration.identifier.c_str());
  g_set_application_name(configuration.product_name.c_str());
  {
    const config::IconImage& icon = context.default_window_icon;
    Ref<GdkPixbuf> pixbuf = Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
        nullptr, nullptr));
    Ref<GdkPixbuf> copy = Ref<GdkPixbuf>::adopt(gdk_pixbuf_copy(pixbuf.get()));
    gtk_window_set_default_icon(copy.get());
  }

  shell.context = &context;
  shell.router = std::make_unique<PageRouter>(
      new_call_key(),
      ShellCommandContext{context.permissions, shell.dialogs, configuration.product_name,
                          configuration.version, configuration.identifier},
      std::move(backend));
  shell.exit_status = 0;
  shell.page_loaded = false;
  shell.closing = WindowClosing{};

  // A persistent profile in a fixed place, so that the page's local storage survives restarts.
  const std::string data_dir = data_folder(g_get_user_data_dir());
  const std::string cache_dir = data_folder(g_get_user_cache_dir());
  Ref<WebKitWebsiteDataManager> data_manager =
      Ref<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
          "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(),
          nullptr));
  Ref<WebKitWebContext> web_context = Ref<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // The page's scripts are fetched ahead while the head's scripts run; without a memory cache
  // the webview drops them and asks for each again, one by one, as the parser reaches it. The
  // cache lives and dies with the web process, so a new program always shows its own page.
  webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(
      web_context.get(), kScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        try {
          static_cast<Impl*>(data)->serve(request);
        } catch (...) {
          report_callback_fault("serving a page file");
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page file could not be served");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        }
      },
      &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  Ref<WebKitUserContentManager> content =
      Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string script = bridge_script(
      shell.router->call_key(),
      "((handler) => Function.prototype.call.bind(handler.postMessage, handler))"
      "(window.webkit.messageHandlers." + std::string(kHandlerName) + ")");
  const std::string allow = page_origin_prefix() + "*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         kHandlerName, nullptr);
  connect<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
      content.get(), (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
      [&shell](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply) {
        return shell.receive(message, reply);
      });

  Ref<WebKitSettings> settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), window_config.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  scroll_overflow_on_main_thread(settings.get());

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                            "user-content-manager", content.get(), "settings",
                                            settings.get(), nullptr));
  shell.view = view;
  shell.min_width = window_config.min_width ? std::optional(static_cast<int>(*window_config.min_width)) : std::nullopt;
  shell.min_height = window_config.min_height ? std::optional(static_cast<int>(*window_config.min_height)) : std::nullopt;
  shell.frame_fitted = false;
  shell.frame_fit_requests = 0;
  shell.frame_fit_asked.reset();
  shell.window = shell.make_window(window_config, view);
  connect<gboolean(GtkWidget*, GdkEvent*)>(shell.window, "configure-event",
                                           [&shell](GtkWidget*, GdkEvent*) -> gboolean {
                                             shell.fit_frame();
                                             return FALSE;
                                           });
  connect<gboolean(GtkWidget*, GdkEvent*)>(shell.window, "map-event",
                                           [&shell](GtkWidget*, GdkEvent*) -> gboolean {
                                             shell.watch_frame_fit();
                                             return FALSE;
                                           });
  // The manager may say how large the frame is after the window's last move.
  gtk_widget_add_events(shell.window, GDK_PROPERTY_CHANGE_MASK);
  connect<gboolean(GtkWidget*, GdkEventProperty*)>(
      shell.window, "property-notify-event", [&shell](GtkWidget*, GdkEventProperty* event) -> gboolean {
        if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) shell.fit_frame();
        return FALSE;
      });
  shell.dialogs.set_parent(GTK_WINDOW(shell.window));
  shell.window_control.attach(GTK_WINDOW(shell.window));

  // The view shows our page and nothing else: other addresses and new windows are refused.
  connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
      view, "decide-policy",
      [](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      });
  if (!window_config.zoom_hotkeys_enabled) {
    connect<void(WebKitWebView*, GParamSpec*)>(view, "notify::zoom-level",
                                               [](WebKitWebView* self, GParamSpec*) {
                                                 if (webkit_web_view_get_zoom_level(self) != 1.0) {
                                                   webkit_web_view_set_zoom_level(self, 1.0);
                                                 }
                                               });
  }
  connect<void(WebKitWebView*, WebKitLoadEvent)>(
      view, "load-changed", [&shell](WebKitWebView*, WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_FINISHED) shell.page_loaded = true;
      });
  connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view, "web-process-terminated",
      [&shell](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
        // Ended by the shell itself: a hung page at the user's close.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        if (shell.exit_status != 0 || shell.window == nullptr) return;
        shell.end_with_error(
            !shell.page_loaded ? "The page could not be shown: its web process failed to start."
            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                ? "The page's web process ran out of memory and was ended."
                : "The page's web process ended unexpectedly.");
      });
  // Closing asks the page first, so that its unsaved-changes warning can keep the window open;
  // `closing` decides what each press, the question's answer and the view's own close lead to.
  connect<gboolean(GtkWidget*, GdkEvent*)>(
      shell.window, "delete-event", [&shell, view](GtkWidget*, GdkEvent*) -> gboolean {
        // The page waits on its text question and would answer nothing: the close answers it as
        // its Cancel does, so that the page can go on to deal with the close.
        shell.dialogs.cancel_text_questions();
        shell.take(
            shell.closing.close_pressed(webkit_web_view_get_is_web_process_responsive(view)));
        return TRUE;
      });
  connect<void(WebKitWebView*)>(
      view, "close", [&shell](WebKitWebView*) { shell.take(shell.closing.view_closing()); });
  // The question before the page is left is the shell's, so that the shell knows its answer; the
  // page's text question is a native one under the program's name, as its other questions are,
  // not the webview's, titled with the page's address.
  connect<gboolean(WebKitWebView*, WebKitScriptDialog*)>(
      view, "script-dialog", [&shell](WebKitWebView*, WebKitScriptDialog* dialog) -> gboolean {
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
          case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            shell.ask_to_leave(dialog);
            return TRUE;
          case WEBKIT_SCRIPT_DIALOG_PROMPT:
            shell.ask_for_text(dialog);
            return TRUE;
          default:
            return FALSE;
        }
      });
  connect<void(GtkWidget*)>(shell.window, "destroy", [&shell](GtkWidget*) {
    shell.stop_page_answer_timer();
    shell.stop_frame_fit_timer();
    shell.window_control.attach(nullptr);
    shell.dialogs.set_parent(nullptr);
    shell.window = nullptr;
    shell.view = nullptr;
    gtk_main_quit();
  });

  webkit_web_view_load_uri(view, (page_origin_prefix() + window_config.url).c_str());
  gtk_widget_show_all(shell.window);
  gtk_main();
  shell.hold.loop_ended();

  shell.dropped.clear();
  shell.router.reset();
  shell.context = nullptr;
  return shell.exit_status;
}

}  // namespace moskel::shell::gtk
