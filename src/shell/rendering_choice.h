// Which renderer the web view should use on this machine: without a GPU, WebKit's CPU renderer
// instead of OpenGL emulated in software (several times slower per change, and it has brought
// the web process down). Main thread, before any other thread or web view exists (it sets an
// environment variable that the web process inherits).
#pragma once

#include <filesystem>

namespace moskel::shell {

// The variable through which WebKit is told to paint with the CPU.
inline constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether `dri` (normally /dev/dri) holds a GPU render node ("renderD128" and the like).
bool has_render_node(const std::filesystem::path& dri);

// Asks for CPU rendering when `dri` holds no render node; a value the user has set is kept, and
// with a GPU nothing changes.
void choose_rendering(const std::filesystem::path& dri = "/dev/dri");

}  // namespace moskel::shell
