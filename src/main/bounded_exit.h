// The end of the process once its window has closed is bounded, whatever still runs: a system call
// that never returns, a library's own thread, a disk that hangs. The orderly shutdown is given a
// short grace; what is still running after it is ended with the process. That loses nothing:
// every file goes through the one atomic writer (the old file stays until the new one is whole,
// and a file being made has no name until then), and no answer can reach a page that is gone.
#pragma once

#include <chrono>

namespace moskel {

// The grace the orderly shutdown gets once the main loop has ended.
inline constexpr std::chrono::milliseconds kShutdownGrace{500};

// From now on the process ends with `status` at the latest after `grace`, however far its
// shutdown has come. Call it once, as the main loop ends.
void end_process_within(std::chrono::milliseconds grace, int status);

}  // namespace moskel
