// The program's built-in identity, main-window settings and security settings, and the package
// description the shell reports. Plain data, made once at start-up; read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace moskel::config {

// A window's settings. The defaults are the shell's; `main_window_config` sets what differs.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url = "index.html";
  std::string title = "Moskel";
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool devtools = false;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool incognito = false;
};

enum class PagePattern { Plain };

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool complete_policy_with_hashes = true;
  bool freeze_prototype = false;
  PagePattern pattern = PagePattern::Plain;
  bool file_scheme_enabled = false;
  std::vector<std::string> file_scheme_paths;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  bool global_api = false;
};

struct AppConfiguration {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  std::string page_folder;
  // Square sizes, in pixels, of the application icon installed into the hicolor theme.
  std::vector<int> icon_sizes;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with numbers without leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageDescription {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// An RGBA image, 4 bytes per pixel, rows from the top.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

inline constexpr const char* kAppIdentifier = "org.kasteb.moskel-vav";
inline constexpr const char* kProductName = "Moskel Vav";
inline constexpr const char* kMainWindowLabel = "main";

WindowConfig main_window_config();
AppConfiguration app_configuration();
Result<PackageDescription> package_description();

}  // namespace moskel::config
