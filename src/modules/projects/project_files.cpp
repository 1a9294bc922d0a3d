/*
 * Reads whole files through core's size-capped reader and passes on only valid UTF-8; also tests
 * path extensions.
 */
#include "modules/projects/project_files.h"

#include "core/file_read.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace moskel::projects {

Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes) {
  auto bytes = read_regular_file(path, max_bytes);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

bool has_extension(std::string_view path, std::string_view suffix) {
  // Only the path is lower-cased, so a suffix such as ".JSON" never matches.
  return unicode::to_lower(path).ends_with(suffix);
}

}  // namespace moskel::projects
