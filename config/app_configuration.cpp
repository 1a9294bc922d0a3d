/*
 * Supplies the program's fixed settings and splits the build's version text into numbers and tags.
 * The parser works on one string view: each helper cuts what it has read off the front, so the
 * calls must follow the order of the text, and whatever is left after the third number is the
 * optional tail. The package description passes a parse error on to its caller, while the
 * configuration keeps the version as plain text.
 */
#include "config/app_configuration.h"

#include <charconv>

#ifndef MOSKEL_VERSION
#error "the build passes the project version as MOSKEL_VERSION"
#endif

namespace moskel::config {

namespace {

// Reads "0" but refuses "01", an empty run of digits and a number too large for 64 bits; `text` is
// shortened only on success.
bool read_number(std::string_view& text, std::uint64_t& number) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || (digits > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + digits, number);
  if (error != std::errc()) return false;
  text.remove_prefix(digits);
  return true;
}

bool read_dot(std::string_view& text) {
  if (!text.starts_with('.')) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  // Kept for the error messages, because the helpers shorten `text` as they go.
  const std::string whole(text);
  SemanticVersion version;
  if (!read_number(text, version.major) || !read_dot(text) || !read_number(text, version.minor) ||
      !read_dot(text) || !read_number(text, version.patch)) {
    return make_error("invalid version: " + whole);
  }
  // The plus is sought before the hyphen because a build tag may itself hold hyphens: "1.2.3+a-b"
  // gives build "a-b" and no pre-release.
  std::size_t plus = text.find('+');
  std::string_view before_build = text.substr(0, plus);
  if (plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (version.build.empty()) return make_error("invalid version: " + whole);
  }
  if (!before_build.empty()) {
    // Refuses stray text as in "1.2.3x" and a lone hyphen as in "1.2.3-".
    if (!before_build.starts_with('-') || before_build.size() == 1) {
      return make_error("invalid version: " + whole);
    }
    version.pre_release = std::string(before_build.substr(1));
  }
  return version;
}

WindowConfig main_window_config() {
  WindowConfig window;
  window.label = kMainWindowLabel;
  window.create = true;
  window.url = "index.html";
  window.title = "Moskel Vav - Visual Prompt Builder";
  window.width = 1920;
  window.height = 1000;
  window.min_width = 800;
  window.min_height = 600;
  window.devtools = false;
  return window;
}

AppConfiguration app_configuration() {
  AppConfiguration configuration;
  configuration.identifier = kAppIdentifier;
  configuration.product_name = kProductName;
  configuration.version = MOSKEL_VERSION;
  configuration.windows = {main_window_config()};
  configuration.security = SecuritySettings{};
  configuration.page_folder = "res";
  configuration.icon_sizes = {16, 32, 48, 64, 128, 256};
  return configuration;
}

Result<PackageDescription> package_description() {
  auto version = parse_semantic_version(MOSKEL_VERSION);
  if (!version) return Error{version.error()};
  return PackageDescription{
      .name = kProductName,
      .version = std::move(*version),
      .authors = "kasteb",
      .description = "Build prompts for AI language models out of word blocks",
      .package_name = "moskel",
  };
}

}  // namespace moskel::config
