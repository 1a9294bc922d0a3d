// RAII owners for GLib, GTK and WebKit handles, posting work to the GTK main loop, and the GTK 3 /
// WebKitGTK 4.1 quirks the shell works around, in one place. Owners may be made on any thread;
// posted work runs on the main loop's thread.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glib-object.h>
#include <glib.h>

namespace moskel::shell::gtk {

// One strong reference to a GObject.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  static Ref adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own to a borrowed object.
  static Ref share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }
  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_ != nullptr) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// True on the thread that runs the default main context (the GTK thread).
inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// No exception may unwind through GLib's C frames (that ends the program): called in a catch
// block, reports the fault on stderr so that the callback can return normally.
inline void report_callback_fault(const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "moskel: fault in %s: %s\n", where, fault.what());
  } catch (...) {
    std::fprintf(stderr, "moskel: fault in %s\n", where);
  }
}

namespace detail {

// Work posted from other threads once the main loop has ended, kept for the main thread.
struct AfterLoop {
  std::mutex mutex;
  bool ended = false;
  std::vector<std::function<void()>> work;
};
inline AfterLoop& after_loop() {
  static AfterLoop kept;
  return kept;
}

// Work handed to GLib as a source's callback and data, run once.
struct PostedWork {
  static gpointer box(std::function<void()> work) { return new std::function<void()>(std::move(work)); }
  static gboolean run(gpointer data) {
    try {
      (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
      report_callback_fault("work posted to the main loop");
    }
    return G_SOURCE_REMOVE;
  }
  static void free(gpointer data) { delete static_cast<std::function<void()>*>(data); }
};

}  // namespace detail

// Keeps the default main context owned by the main thread from before its loop runs until the
// program is done with it. Once no one owns the context, GLib runs work posted to it at once on
// the posting thread, so without this a reply given up as the program closes would touch WebKit
// from a waiting thread. Make it, mark the loop's end and let it go on the main thread.
class MainContextHold {
 public:
  MainContextHold() : held_(g_main_context_acquire(g_main_context_default())) {
    std::lock_guard lock(detail::after_loop().mutex);
    detail::after_loop().ended = false;
  }
  ~MainContextHold() {
    run_work_left();
    if (held_) g_main_context_release(g_main_context_default());
  }
  MainContextHold(const MainContextHold&) = delete;
  MainContextHold& operator=(const MainContextHold&) = delete;

  // From now on work posted from other threads waits for `run_work_left`, on this thread.
  void loop_ended() {
    std::lock_guard lock(detail::after_loop().mutex);
    detail::after_loop().ended = true;
  }
  // Runs what other threads posted since the loop ended (their own threads have ended by now).
  static void run_work_left() {
    while (true) {
      std::vector<std::function<void()>> work;
      {
        std::lock_guard lock(detail::after_loop().mutex);
        work.swap(detail::after_loop().work);
      }
      if (work.empty()) return;
      for (auto& item : work) {
        try {
          item();
        } catch (...) {
          report_callback_fault("work left when the main loop ended");
        }
      }
    }
  }

 private:
  bool held_;
};

// True once the main loop has ended; the page is gone by then.
inline bool main_loop_ended() {
  std::lock_guard lock(detail::after_loop().mutex);
  return detail::after_loop().ended;
}

// Runs `work` on the GTK main loop: at once when already there, else posted to it. Posted after
// the loop has ended, it waits for the main thread's `MainContextHold` to run it.
inline void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  std::lock_guard lock(detail::after_loop().mutex);
  if (detail::after_loop().ended) {
    detail::after_loop().work.push_back(std::move(work));
    return;
  }
  // Only queued: while the main thread holds the context, GLib runs nothing on this one.
  g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT,
                             &detail::PostedWork::run, detail::PostedWork::box(std::move(work)),
                             &detail::PostedWork::free);
}

// Runs `work` on the main loop once what it is doing now is done: for steps that may not be taken
// inside the handler that calls for them (destroying a widget from its own signal, say). Main thread.
inline void run_later(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &detail::PostedWork::run,
                  detail::PostedWork::box(std::move(work)), &detail::PostedWork::free);
}

// A signal handler that is a C++ callable, disconnected with the owner's lifetime by GLib
// (the callable is freed when the object goes or the handler is disconnected).
template <typename Signature>
struct SignalThunk;

template <typename R, typename... Args>
struct SignalThunk<R(Args...)> {
  using Function = std::function<R(Args...)>;
  static R call(Args... args, gpointer data) {
    try {
      return (*static_cast<Function*>(data))(args...);
    } catch (...) {
      report_callback_fault("a signal handler");
      if constexpr (!std::is_void_v<R>) return R{};
    }
  }
  static void destroy(gpointer data, GClosure*) { delete static_cast<Function*>(data); }
};

template <typename Signature, typename F>
gulong connect(gpointer instance, const char* signal, F handler) {
  using Thunk = SignalThunk<Signature>;
  return g_signal_connect_data(instance, signal, G_CALLBACK(&Thunk::call),
                               new typename Thunk::Function(std::move(handler)), &Thunk::destroy,
                               GConnectFlags(0));
}

}  // namespace moskel::shell::gtk
