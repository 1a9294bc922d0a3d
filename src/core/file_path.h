// What every file function of the backend asks of a path before the system sees it: that the
// system reads all of it. The system reads a path only up to its first NUL, so "notes.txt\0.moskel"
// would pass the extension test as a project file and then open notes.txt. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace moskel {

// Whether the system reads all of `path`: it holds no NUL.
bool is_whole_path(std::string_view path);

// The failure of a file function given a path that is not whole.
inline constexpr std::string_view kPathNotWholeText = "the path holds a NUL character";

// Whether anything stands at `path`, links followed; never for a path that is not whole.
bool path_exists(const std::string& path);

}  // namespace moskel
