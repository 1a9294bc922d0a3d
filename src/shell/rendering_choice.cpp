/*
 * Looks for a GPU render node by file name and, when there is none, sets an environment variable.
 */
#include "shell/rendering_choice.h"

#include <cstdlib>
#include <system_error>

namespace moskel::shell {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // A missing or unreadable directory sets `error` instead of throwing, and counts as having no
  // node.
  for (auto it = std::filesystem::directory_iterator(dri, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_rendering(const std::filesystem::path& dri) {
  if (has_render_node(dri)) return;
  setenv(kCpuRenderingVariable, "1", 0);
}

}  // namespace moskel::shell
