#include "modules/projects/project_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "core/file_read.h"
#include "core/safe_write.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace moskel::projects {

Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes) {
  auto bytes = read_regular_file(path, max_bytes);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

Result<Unit> write_text_file(const std::string& path, std::string_view contents) {
  std::filesystem::path target(path);
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) {
    auto resolved = std::filesystem::weakly_canonical(target, error);
    if (!error) target = resolved;
  }
  return write_file_atomically(target, contents);
}

bool path_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool has_extension(std::string_view path, std::string_view suffix) {
  return unicode::to_lower(path).ends_with(suffix);
}

}  // namespace moskel::projects
