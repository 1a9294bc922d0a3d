// Where a file dialog starts when its caller names no folder. Portable; callable from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace moskel::shell {

// The user's documents folder, else the home folder, whichever is an existing folder; nothing when
// neither is (the dialog then keeps its own choice). Never the process's working folder: a program
// started from a terminal or a script has one that means nothing to the user.
std::optional<std::filesystem::path> starting_folder(
    const std::optional<std::filesystem::path>& documents, const std::filesystem::path& home);

}  // namespace moskel::shell
