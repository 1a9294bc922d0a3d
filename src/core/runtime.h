// The async runtime that asynchronous commands run on: a pool of workers for their tasks, a
// separate pool for work that blocks for a while, a few threads for walks over the user's files,
// threads of their own for work that waits on another computer for minutes, and the run's stop
// token that long work checks as it goes. Safe to use from any thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <type_traits>

namespace moskel {

// Task workers of a runtime made with the defaults, as the program's is.
inline constexpr unsigned kTaskWorkers = 4;
// Walks over the user's files that run at once; further ones wait for one of these threads, never
// for a task worker.
inline constexpr unsigned kFileWalkThreads = 2;

class Runtime {
 public:
  // Work that waits on a peer gets a thread of its own, up to `peer_wait_threads` at once: as
  // many as the bounds on such waits allow together, so that none of it ever waits for a thread.
  explicit Runtime(unsigned workers = kTaskWorkers, unsigned blocking_threads = 16,
                   unsigned peer_wait_threads = 128);
  // Stops the run, then waits for running work; task and blocking work not yet started is
  // dropped, and file walks not yet started start and see the stop at once.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker; nothing waits for it.
  void spawn(std::function<void()> task);
  // Runs `work` on the blocking pool.
  void spawn_blocking(std::function<void()> work);
  // Runs `work` at once on a thread that nothing else waits for: a peer that takes minutes to
  // answer holds only its own thread, never one that another command needs.
  void spawn_peer_wait(std::function<void()> work);
  // Runs `walk` on one of the few file-walk threads, after those before it.
  void spawn_file_walk(std::function<void()> walk);

  // Asked to stop once the run ends: work whose length the user's files decide checks it as it
  // goes and gives up.
  std::stop_token stopping() const { return stop_.get_token(); }
  // Ends the run for every holder of `stopping`; more calls change nothing.
  void stop() { stop_.request_stop(); }

  // Runs `work` on the blocking pool and hands its result (or its exception) to the future.
  template <typename F>
  auto run_blocking(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto future = task->get_future();
    spawn_blocking([task] { (*task)(); });
    return future;
  }

 private:
  struct Pools;
  std::stop_source stop_;
  std::unique_ptr<Pools> pools_;
};

}  // namespace moskel
