// Measures, in the real desktop shell, the round trip of a synchronous command from the page to
// the real command table and back. The page makes 1,100 `greet` calls one after another, each
// as soon as the previous answer arrived; the time between two arrivals here is one full round
// trip (the page's own clock is too coarse for it). Prints the median of the last 1,000.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "shell/gtk/gtk_shell.h"

namespace moskel::bundles {
extern const shell::BundleData bench_page;
}

int main() {
  auto context = moskel::config::build_app_context(
      moskel::shell::PageBundle(moskel::bundles::bench_page));
  if (!context) return 2;
  moskel::shell::gtk::GtkShell host;
  moskel::Backend backend(moskel::make_app_state(moskel::new_uuid_v4(), "bench"), host.window(),
                          host.dialogs());
  std::string page_median;
  std::vector<double> gaps_ms;
  gint64 last_arrival = 0;
  const int status = host.run(*context, [&](moskel::Call call) {
    const auto* args = std::get_if<moskel::Json>(&call.payload);
    if (call.name == "mode") {
      call.reply(moskel::resolve_with(moskel::OrderedJson("bench")));
    } else if (call.name == "report") {
      page_median = (*args)["value"].dump();
      call.reply(moskel::resolve_with(moskel::OrderedJson(nullptr)));
    } else if (call.name == "done") {
      call.reply(moskel::resolve_with(moskel::OrderedJson(nullptr)));
      g_idle_add([](gpointer) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it != nullptr; it = it->next) gtk_window_close(GTK_WINDOW(it->data));
        g_list_free(windows);
        return G_SOURCE_REMOVE;
      }, nullptr);
    } else {
      if (call.name == "greet") {
        gint64 now = g_get_monotonic_time();
        if (last_arrival != 0) gaps_ms.push_back((now - last_arrival) / 1000.0);
        last_arrival = now;
      }
      return backend.dispatch(std::move(call));
    }
    return true;
  });
  if (gaps_ms.size() < 1000) {
    std::fprintf(stderr, "only %zu round trips measured\n", gaps_ms.size());
    return 1;
  }
  std::vector<double> last(gaps_ms.end() - 1000, gaps_ms.end());
  std::nth_element(last.begin(), last.begin() + 500, last.end());
  std::printf("greet round trip, page to backend and back: median %.3f ms over 1000 calls\n",
              last[500]);
  return status;
}
