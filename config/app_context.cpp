/*
 * Gathers the configuration, package description, icon, permissions and page files into one
 * context that owns them all; the version text is the only part whose failure is handled, and its
 * error goes back to the caller.
 */
#include "config/app_context.h"

#include "config/app_icon.h"
#include "config/permission_table.h"

namespace moskel::config {

Result<AppContext> build_app_context(shell::PageBundle bundle) {
  AppConfiguration configuration = app_configuration();
  auto page_assets = std::make_unique<shell::PageBundle>(std::move(bundle));
  auto package = package_description();
  if (!package) return Error{package.error()};
  return AppContext{
      .configuration = std::move(configuration),
      .package = std::move(*package),
      .default_window_icon = app_icon(16),
      .permissions = main_window_permissions(),
      .page_assets = std::move(page_assets),
  };
}

}  // namespace moskel::config
