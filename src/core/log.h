// Lines for the standard error stream. Threads that report at the same moment each get their
// line out whole: a line is written at once, never in pieces another thread can split. Any thread.
#pragma once

#include <string_view>

namespace moskel {

// Writes `text` and a line feed to the standard error stream as one piece.
void log_line(std::string_view text);

}  // namespace moskel
