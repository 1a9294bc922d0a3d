// RAII owners for GLib, GTK and WebKit handles, posting work to the GTK main loop, and the GTK 3 /
// WebKitGTK 4.1 quirks the shell works around, in one place. Owners may be made on any thread;
// posted work runs on the main loop's thread.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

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

// Runs `work` on the GTK main loop: at once when already there, else posted to it.
inline void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
          report_callback_fault("work posted to the main loop");
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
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
