#include "main/bounded_exit.h"

#include <pthread.h>
#include <unistd.h>

#include <thread>

namespace moskel {

void end_process_within(std::chrono::milliseconds grace, int status) {
  try {
    std::thread([grace, status] {
      pthread_setname_np(pthread_self(), "exit-bound");
      std::this_thread::sleep_for(grace);
      // Straight to the system, not through the log's lock or the C library's exit: a thread
      // that is stuck may hold either.
      static constexpr char kNote[] =
          "moskel-vav: work still running when the window closed was ended with the program\n";
      (void)!::write(STDERR_FILENO, kNote, sizeof kNote - 1);
      ::_exit(status);
    }).detach();
  } catch (...) {
    // No thread to be had: the shutdown runs unbounded, as it would anyway.
  }
}

}  // namespace moskel
