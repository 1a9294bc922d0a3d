/*
 * Returns the first candidate that passes a check on disk, documents before home.
 */
#include "shell/dialog_folder.h"

#include <system_error>

namespace moskel::shell {

namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  // With an error code, a failed lookup reads as false instead of throwing.
  return !path.empty() && path.is_absolute() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::filesystem::path> starting_folder(
    const std::optional<std::filesystem::path>& documents, const std::filesystem::path& home) {
  if (documents && is_folder(*documents)) return *documents;
  if (is_folder(home)) return home;
  return std::nullopt;
}

}  // namespace moskel::shell
