// The anchors of the desktop preview benchmark: pages served by the real desktop shell, with the
// program's window, scheme, bridge and rendering choice, and the real command table behind it.
//   moskel-bench-anchor blockly       the block editor alone: 100 blocks, one bridge call per change
//   moskel-bench-anchor blockly-body  the same with the editor's menus and drop-downs on the body
//   moskel-bench-anchor bare          no editor: one SVG text changed, one bridge call, three panels
// Driven from outside like the program itself (bench/app_preview.mjs).
#include <cstdio>
#include <string_view>

#include "config/app_context.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "shell/gtk/gtk_shell.h"

namespace moskel::bundles {
extern const shell::BundleData bench_anchor_page;
}

int main(int argc, char** argv) {
  const std::string_view page = argc > 1 ? argv[1] : "";
  if (page != "blockly" && page != "blockly-body" && page != "bare") {
    std::fprintf(stderr, "usage: moskel-bench-anchor blockly|blockly-body|bare\n");
    return 2;
  }
  auto context = moskel::config::build_app_context(
      moskel::shell::PageBundle(moskel::bundles::bench_anchor_page));
  if (!context) return 2;
  context->configuration.windows.front().url =
      page == "bare" ? "bare.html" : page == "blockly-body" ? "index.html?popups=body" : "index.html";
  moskel::shell::gtk::GtkShell host;
  moskel::Backend backend(moskel::make_app_state(moskel::new_uuid_v4(), "bench"), host.window(),
                          host.dialogs());
  return host.run(*context, [&](moskel::Call call) { return backend.dispatch(std::move(call)); });
}
