// Everything the desktop shell is built from, assembled once on the context thread at start-up.
#pragma once

#include <memory>

#include "config/app_configuration.h"
#include "shell/page_bundle.h"
#include "shell/permissions.h"

namespace moskel::config {

struct AppContext {
  AppConfiguration configuration;
  PackageDescription package;
  IconImage default_window_icon;
  shell::PermissionTable permissions;
  std::unique_ptr<shell::PageBundle> page_assets;
};

// Takes over `bundle`. Fails only if the built-in version text is not a semantic version.
Result<AppContext> build_app_context(shell::PageBundle bundle);

}  // namespace moskel::config
