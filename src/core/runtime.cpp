#include "core/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace moskel {

namespace {

// Starts a thread whenever work arrives and no started thread is free, up to a cap; a thread that
// has finished its work waits for the next. Below the cap no work ever waits for a thread.
class GrowingPool {
 public:
  explicit GrowingPool(unsigned max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

  ~GrowingPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
    if (queue_.size() <= idle_) {
      wake_.notify_one();
      return;
    }
    if (threads_.size() >= max_threads_) return;  // taken by the first thread that comes free
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // No thread to be had now: the work waits for one of the running ones.
    }
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        work();
      } catch (...) {
        // Work answers its own failures; the thread stays for the next.
      }
      lock.lock();
    }
  }

  const unsigned max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;  // threads waiting for work
  bool stopping_ = false;
};

}  // namespace

struct Runtime::Pools {
  Pools(unsigned workers, unsigned blocking, unsigned peer_wait)
      : workers(workers), blocking(blocking), file_walks(kFileWalkThreads), peer_wait(peer_wait) {}
  asio::thread_pool workers;
  asio::thread_pool blocking;
  asio::thread_pool file_walks;
  GrowingPool peer_wait;
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads, unsigned peer_wait_threads)
    : pools_(std::make_unique<Pools>(workers, blocking_threads, peer_wait_threads)) {}

Runtime::~Runtime() {
  stop();
  // Not stopped: each walk still queued starts, finds the run stopped and answers at once.
  pools_->file_walks.join();
  pools_->workers.stop();
  pools_->blocking.stop();
  pools_->workers.join();
  pools_->blocking.join();
  // The peer-wait threads are joined as the pools go.
}

void Runtime::spawn(std::function<void()> task) { asio::post(pools_->workers, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> work) {
  asio::post(pools_->blocking, std::move(work));
}

void Runtime::spawn_file_walk(std::function<void()> walk) {
  asio::post(pools_->file_walks, std::move(walk));
}

void Runtime::spawn_peer_wait(std::function<void()> work) { pools_->peer_wait.post(std::move(work)); }

}  // namespace moskel
