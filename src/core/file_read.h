// Reads a whole regular file into memory with a size limit checked before any byte is read, so
// that a folder, a device, a pipe or a huge file is refused instead of blocking or exhausting
// memory. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace moskel {

// "{strerror} (os error {code})", the form every file failure of the backend uses.
std::string os_error_text(int code);

// The bytes of the file at `path`. Refuses, with the system's reason where there is one: a path
// that is not whole or cannot be opened, anything but a regular file ("Is a directory (os error
// 21)" for a folder, "Not a regular file" for a pipe or a device), and a file longer than
// `max_bytes`.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace moskel
