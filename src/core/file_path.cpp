/*
 * Checks for a NUL before calling `stat`, which would see only the part before it.
 */
#include "core/file_path.h"

#include <sys/stat.h>

namespace moskel {

bool is_whole_path(std::string_view path) { return path.find('\0') == std::string_view::npos; }

bool path_exists(const std::string& path) {
  struct stat info {};
  return is_whole_path(path) && stat(path.c_str(), &info) == 0;
}

}  // namespace moskel
