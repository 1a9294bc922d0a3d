/*
 * Brings the program up step by step and turns a failed step into a log line and kFatalExitStatus;
 * otherwise the shell's own status is returned. The backend is a local of `start`, so it is still
 * there for every call the event loop makes and is destroyed once the loop has ended.
 */
#include "main/start_application.h"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "config/embedded_page.h"
#include "core/log.h"
#include "core/uuid.h"
#include "main/backend.h"
#include "main/device_identity.h"

namespace moskel {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs the caller's function through the pointer that pthread_create passes on. `build` must not
// let an exception out: the handlers in start_application cover only the calling thread.
void* run_thread_body(void* argument) {
  auto* build = static_cast<std::function<void()>*>(argument);
  (*build)();
  return nullptr;
}

}  // namespace

Result<Unit> run_on_context_thread(std::function<void()> build) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int failed = pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread{};
  // Passing the address of a parameter works because the join below keeps this frame alive until
  // the thread is done. The pthread calls return their error number rather than setting errno,
  // hence strerror(failed).
  if (failed == 0) failed = pthread_create(&thread, &attributes, run_thread_body, &build);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    return make_error("failed to start the thread with an 8 MiB stack that creates the generated "
                      "context: " + std::string(std::strerror(failed)));
  }
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  return Unit{};
}

namespace {

int start(ShellHost& shell) {
  std::string device_id = new_uuid_v4();
  auto device_name = local_device_name();
  if (!device_name) {
    log_line("moskel-vav: " + device_name.error());
    return kFatalExitStatus;
  }
  Backend backend(make_app_state(std::move(device_id), std::move(*device_name)), shell.window(),
                  shell.dialogs());

  // Empty until the other thread fills it. The join orders that write before the reads below, and
  // once `started` holds a value this does too.
  std::optional<Result<config::AppContext>> context;
  auto started = run_on_context_thread([&context] {
    context.emplace(config::build_app_context(shell::PageBundle(bundles::embedded_page)));
  });
  if (!started) {
    log_line("moskel-vav: " + started.error());
    return kFatalExitStatus;
  }
  // The thread ran, but the build itself may still have reported an error.
  if (!context->ok()) {
    log_line("moskel-vav: creating the generated context failed: " + context->error());
    return kFatalExitStatus;
  }
  return shell.run(std::move(*context).value(),
                   [&backend](Call&& call) { return backend.dispatch(std::move(call)); });
}

}  // namespace

int start_application(ShellHost& shell) {
  // A broken system (no random source for the identity or the call key, no memory) ends the
  // program with the start-up error status and its reason, not with an abort.
  try {
    return start(shell);
  } catch (const std::exception& fault) {
    log_line(std::string("moskel-vav: an error occurred while starting the application: ") + fault.what());
  } catch (...) {
    log_line("moskel-vav: an error occurred while starting the application");
  }
  return kFatalExitStatus;
}

}  // namespace moskel
