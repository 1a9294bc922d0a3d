/*
 * Turns a fixed list of services and their commands into the permission table for the main window.
 * The rows hold only names; the function joins them into full command keys and files a copy of one
 * shared grant under each. A command missing from the rows gets no entry.
 */
#include "config/permission_table.h"

#include <array>
#include <string_view>

#include "config/app_configuration.h"

namespace moskel::config {

namespace {

// A name in `granted_twice` has an effect only if it also stands in `commands`, since the table is
// built by walking that list. The array's type fixes the number of rows, so a new service needs a
// larger count there.
struct ServiceGrant {
  std::string_view service;
  std::initializer_list<std::string_view> commands;
  // Commands that two default sets grant each; the check treats both entries as one.
  std::initializer_list<std::string_view> granted_twice = {};
};

// One row per service; the commands in byte order.
const std::array<ServiceGrant, 10> kGrants = {{
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "shell_version", "version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}, {"ask", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
              "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
              "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
              "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                 "webview_size"}},
    {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                "outer_size", "primary_monitor", "scale_factor", "theme", "title"}},
}};

}  // namespace

shell::PermissionTable main_window_permissions() {
  // The label is the same constant that the window's configuration uses, so the grant and the
  // window stay in step if it changes.
  const shell::CommandGrant grant{
      .origin = {shell::GrantOrigin::Kind::Local, {}},
      .window_patterns = {kMainWindowLabel},
      .webview_patterns = {},
      .scope_id = std::nullopt,
  };
  shell::PermissionTable table;
  for (const ServiceGrant& row : kGrants) {
    for (std::string_view command : row.commands) {
      // For example, "window" and "title" make the key "plugin:window|title".
      auto& entries = table.allowed["plugin:" + std::string(row.service) + "|" + std::string(command)];
      entries.push_back(grant);
      // Adds the second entry: "plugin:dialog|ask" ends up with two equal grants,
      // "plugin:dialog|confirm" with one.
      for (std::string_view twice : row.granted_twice) {
        if (twice == command) entries.push_back(grant);
      }
    }
  }
  table.check_program_commands = false;
  return table;
}

}  // namespace moskel::config
