// The one writer of whole files: the file is either replaced completely or left as it was (a
// temporary file in the same folder, flushed and synced, then renamed over the target), and a
// link at the path stays a link while the file it names is replaced. The temporary file has no
// name until it is whole, where the file system allows, so that a writer killed in mid-write
// leaves nothing behind; what a killed writer did leave (where it had to be named from the start,
// or in the instant before the rename) is cleared at the next write of the same file. Where no temporary file can
// be made beside an existing file or renamed over it (a folder the user may not write, holding a
// file they may), the file is rewritten in place and synced instead, the one case in which a crash
// in mid-write can leave it torn. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

#include "core/result.h"

namespace moskel {

// What becomes of the permissions of a file that is already there.
enum class ExistingMode { Keep, Replace };

// `mode`: permissions of a new file (default: 0666 less the umask); an existing file keeps its
// own unless `existing` says Replace (with a `mode`), as for files that must stay private. The
// temporary file is private from its creation on. Links are followed to the file they name, whose
// folder then holds the temporary file. A file rewritten in place keeps its permissions unless
// `existing` says Replace. A text longer than the process may write to a file (its file size
// limit) is refused before anything is written. The error text is the system's reason, e.g.
// "Permission denied (os error 13)".
Result<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   std::optional<mode_t> mode = std::nullopt,
                                   ExistingMode existing = ExistingMode::Keep);

// The most that the reader of a kind of file takes (its cap for core read_regular_file), and the
// kind's name for the refusal ("project file").
struct ReadBackLimit {
  std::size_t max_bytes;
  std::string_view kind;
};

// As above, for a file that the program reads back: contents its reader would refuse as too large
// are refused before the file is touched, so the old file stays and can still be opened. The
// refusal reads "The {kind} would be larger than {max_bytes} bytes, the most that can be opened".
Result<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   ReadBackLimit limit);

}  // namespace moskel
