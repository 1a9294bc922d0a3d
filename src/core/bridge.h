// The command bridge: one page call in, exactly one answer out. Argument kinds with their
// rejection texts, command rows, and dispatch by exact name (synchronous on the caller's thread,
// asynchronous as a detached task on the runtime's workers). `dispatch` runs on the host's event
// loop thread; replies may come from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/json_reader.h"
#include "core/result.h"
#include "core/runtime.h"

namespace moskel {

using Bytes = std::vector<std::uint8_t>;
// The page's argument object, or raw bytes when the page passed a byte buffer.
using Payload = std::variant<Json, Bytes>;

// One answer: `json` is compact JSON text; for a rejection it is a JSON string holding the text.
struct Answer {
  bool ok = false;
  std::string json;
};
using Reply = std::function<void(Answer)>;

struct Call {
  std::string name;
  Payload payload = Json::object();
  Reply reply;
};

Answer resolve_with(const OrderedJson& value);
Answer reject_with(std::string_view text);
// "Command {} not found", which the host answers when `dispatch` says no.
std::string not_found_text(std::string_view name);
// Hands `call` to `dispatch`, which says whether a command took it; one that none took is
// answered with `not_found_text`. The one place where such a call is answered, for every host.
void dispatch_or_reject(Call&& call, const std::function<bool(Call&&)>& dispatch);

// What the application hands to injected parameters (its shared state, its window, its dialogs).
// Defined by the application; the bridge only passes it through.
struct CommandContext;

// ---------------------------------------------------------------------------------------------
// Argument kinds. Each reads its own key; a failure names the key and says why.

struct ArgFailure {
  std::string key;
  std::string detail;
};

// The payload of one call while its arguments are read. Each key is one argument and is read once,
// so a text argument may be moved out of the payload instead of copied (it can be a whole
// workspace).
class ArgInput {
 public:
  ArgInput(std::string_view command, Payload& payload, CommandContext& context)
      : command_(command), payload_(payload), context_(context) {}

  // The value under `key`, or null when the key is absent (after the bytes-payload check).
  Json* find(std::string_view key) const;
  // The value under `key`; absent fails with the missing-key detail.
  Json& require(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, std::string detail) const;
  CommandContext& context() const { return context_; }

 private:
  std::string_view command_;
  Payload& payload_;
  CommandContext& context_;
};

namespace args {

struct Text {
  std::string_view key;
  using type = std::string;
  type read(const ArgInput& in) const;
};

// A file or folder path: a text that the file system reads whole. A path holding a NUL is refused
// here, before a body could open the shorter path the system would read.
struct Path {
  std::string_view key;
  using type = std::string;
  type read(const ArgInput& in) const;
};

struct OptionalText {
  std::string_view key;
  using type = std::optional<std::string>;
  type read(const ArgInput& in) const;
};

struct Port {
  std::string_view key;
  using type = std::uint16_t;
  type read(const ArgInput& in) const;
};

struct AnyJson {
  std::string_view key;
  using type = Json;
  type read(const ArgInput& in) const;
};

// One of a fixed set of names, read into an enum: `names[i]` stands for the value i.
template <typename E, std::size_t N>
struct Variant {
  std::string_view key;
  std::array<std::string_view, N> names;
  using type = E;
  type read(const ArgInput& in) const;
};

// A record with an ADL `read_record(json::Source&, R&)`, given as an object or an array.
template <typename R>
struct Record {
  std::string_view key;
  using type = R;
  type read(const ArgInput& in) const;
};

// A list of records, each read by `read_record`.
template <typename R>
struct ListOf {
  std::string_view key;
  using type = std::vector<R>;
  type read(const ArgInput& in) const;
};

}  // namespace args

// ---------------------------------------------------------------------------------------------
// Command rows.

struct CommandEntry {
  // How a command answers, and so what its answer may wait for.
  enum class Kind {
    Sync,       // on the dispatching thread, before `dispatch` returns
    Task,       // a short task on a task worker
    Blocking,   // on the blocking pool: it blocks for a while, within a bound of its own
    FileWalk,   // on a file-walk thread: its cost grows with the user's files, and it stops with
                // the run
    PeerWait,   // decided on a task worker, then waits on a peer on a thread of its own
    UserWait,   // opens a native dialog from a task worker and answers from the dialog's callback
  };
  std::string_view name;
  Kind kind = Kind::Sync;
  // Reads the arguments, runs the body and answers the call (or hands it to what answers it
  // later: a thread that waits on a peer, a dialog's callback).
  std::function<void(Call&, CommandContext&, Runtime&)> run;

  bool asynchronous() const { return kind != Kind::Sync; }
};

// The outcome of a command that may wait on another computer, decided on a task worker: a value
// at once (a refusal, or an answer that needs no peer), or work that waits on the peer on a thread
// of its own and gives the value then. Whatever bounds such waits is checked in the deciding part,
// so that a refusal never waits for a thread.
template <typename T>
struct PeerWait {
  std::optional<T> now;
  std::function<T()> wait;
};

template <typename T>
PeerWait<T> answer_now(T value) {
  return PeerWait<T>{std::move(value), {}};
}

template <typename T>
PeerWait<T> wait_on_peer(std::function<T()> wait) {
  return PeerWait<T>{std::nullopt, std::move(wait)};
}

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
Answer answer_of(T&& value) {
  using V = std::decay_t<T>;
  if constexpr (IsResult<V>::value) {
    if (!value.ok()) return reject_with(value.error());
    return answer_of(std::move(value).value());
  } else if constexpr (IsOptional<V>::value) {
    if (!value) return resolve_with(OrderedJson(nullptr));
    return answer_of(std::move(*value));
  } else if constexpr (std::is_same_v<V, Unit> || std::is_same_v<V, std::nullptr_t>) {
    return resolve_with(OrderedJson(nullptr));
  } else if constexpr (std::is_same_v<V, Json>) {
    // Written as it is: the conversion to the ordered type would copy it by recursion, and a
    // value read from a file may nest as deep as the file does.
    return Answer{true, write_compact(value)};
  } else {
    return resolve_with(OrderedJson(std::forward<T>(value)));
  }
}

// Reads every argument in declared order (braced initialisation guarantees the order), then
// calls the body.
template <typename Body, typename... Kinds>
Answer run_body(const Body& body, const ArgInput& in, const Kinds&... kinds) {
  using Tuple = std::tuple<typename Kinds::type...>;
  Tuple values{kinds.read(in)...};
  if constexpr (std::is_void_v<decltype(std::apply(body, std::move(values)))>) {
    std::apply(body, std::move(values));
    return resolve_with(OrderedJson(nullptr));
  } else {
    return answer_of(std::apply(body, std::move(values)));
  }
}

// Answers the call whatever happens inside: a bad argument, an error text or a fault. A work
// that gives no answer has handed the call on to what answers it.
void answer_safely(Call& call, CommandContext& context,
                   const std::function<std::optional<Answer>(const ArgInput&)>& work);

// The rejection of a fault inside a command's body; called in a catch block.
Answer fault_answer(const std::string& name);

// Runs `wait` on a thread of its own and answers with what it gives, whatever happens.
void answer_after_wait(Runtime& runtime, const std::string& name, Reply reply,
                       std::function<Answer()> wait);

template <typename Body, typename... Kinds>
CommandEntry make_entry(std::string_view name, CommandEntry::Kind kind, Body body, Kinds... kinds) {
  return CommandEntry{name, kind,
                      [body = std::move(body), kinds...](Call& call, CommandContext& context, Runtime&) {
                        detail::answer_safely(call, context, [&](const ArgInput& in) -> std::optional<Answer> {
                          return run_body(body, in, kinds...);
                        });
                      }};
}

}  // namespace detail

// The answer of a call that comes later, from whatever thread it is found on (a dialog's
// callback): the first value given answers the call, any later one is dropped, and a call that no
// copy answered before the last one went is answered as a fault, so that none waits forever.
// Copies share the call; any thread.
class LaterAnswer {
 public:
  LaterAnswer(std::string name, Reply reply);

  template <typename T>
  void operator()(T&& value) const {
    Answer answer;
    try {
      answer = detail::answer_of(std::forward<T>(value));
    } catch (...) {
      answer = detail::fault_answer(call_->name);
    }
    give(std::move(answer));
  }
  // Answers with the fault being handled; called in a catch block.
  void fault() const { give(detail::fault_answer(call_->name)); }

 private:
  struct Pending {
    std::string name;
    Reply reply;  // empty once answered
    std::mutex mutex;
    ~Pending();
  };
  void give(Answer answer) const;
  std::shared_ptr<Pending> call_;
};

// A command answered on the dispatching thread before `dispatch` returns.
template <typename Body, typename... Kinds>
CommandEntry sync_command(std::string_view name, Body body, Kinds... kinds) {
  return detail::make_entry(name, CommandEntry::Kind::Sync, std::move(body), std::move(kinds)...);
}

// A command run as a detached task on the runtime's workers; even its arguments are read there.
template <typename Body, typename... Kinds>
CommandEntry async_command(std::string_view name, Body body, Kinds... kinds) {
  return detail::make_entry(name, CommandEntry::Kind::Task, std::move(body), std::move(kinds)...);
}

// An asynchronous command whose body blocks (on a peer, for minutes): it runs on the runtime's
// blocking pool, so that it never holds one of the few task workers.
template <typename Body, typename... Kinds>
CommandEntry blocking_command(std::string_view name, Body body, Kinds... kinds) {
  return detail::make_entry(name, CommandEntry::Kind::Blocking, std::move(body), std::move(kinds)...);
}

// An asynchronous command whose cost grows with what the user points it at (a walk through a
// folder tree): it runs on one of the runtime's few file-walk threads, so that however many run,
// every task worker stays free, and its body checks the run's stop token (`args::RunStopping`) as
// it goes, so that it ends with the run.
template <typename Body, typename... Kinds>
CommandEntry file_walk_command(std::string_view name, Body body, Kinds... kinds) {
  return detail::make_entry(name, CommandEntry::Kind::FileWalk, std::move(body), std::move(kinds)...);
}

// An asynchronous command that waits on the user (a native dialog): its body, on a task worker,
// gets the arguments and a `LaterAnswer` last, opens the dialog and returns at once; the dialog's
// own callback gives the answer. No thread waits for the user, and the host answers every dialog
// still open as cancelled when the window closes.
template <typename Body, typename... Kinds>
CommandEntry user_wait_command(std::string_view name, Body body, Kinds... kinds) {
  return CommandEntry{
      name, CommandEntry::Kind::UserWait,
      [body = std::move(body), kinds...](Call& call, CommandContext& context, Runtime&) {
        detail::answer_safely(call, context, [&](const ArgInput& in) -> std::optional<Answer> {
          using Tuple = std::tuple<typename Kinds::type...>;
          Tuple values{kinds.read(in)...};
          LaterAnswer answer(call.name, call.reply);
          try {
            std::apply([&](auto&&... value) { body(std::forward<decltype(value)>(value)..., answer); },
                       std::move(values));
          } catch (...) {
            answer.fault();
          }
          return std::nullopt;
        });
      }};
}

// An asynchronous command that may wait on a peer for as long as the peer or its user takes: its
// body, on a task worker, returns a `PeerWait`; the waiting part gets a thread of its own, so that
// however many wait, every other command still runs.
template <typename Body, typename... Kinds>
CommandEntry peer_wait_command(std::string_view name, Body body, Kinds... kinds) {
  return CommandEntry{
      name, CommandEntry::Kind::PeerWait,
      [body = std::move(body), kinds...](Call& call, CommandContext& context, Runtime& runtime) {
        std::function<Answer()> wait;
        detail::answer_safely(call, context, [&](const ArgInput& in) -> std::optional<Answer> {
          using Tuple = std::tuple<typename Kinds::type...>;
          Tuple values{kinds.read(in)...};
          auto decided = std::apply(body, std::move(values));
          if (decided.now) return detail::answer_of(std::move(*decided.now));
          wait = [work = std::move(decided.wait)] { return detail::answer_of(work()); };
          return std::nullopt;
        });
        if (wait) detail::answer_after_wait(runtime, call.name, call.reply, std::move(wait));
      }};
}

class CommandTable {
 public:
  explicit CommandTable(std::vector<CommandEntry> entries) : entries_(std::move(entries)) {}

  // Yes when the name matches a row: the call is answered or handed to its task. No when it
  // matches nothing: the call is left unanswered and the host rejects it with `not_found_text`.
  bool dispatch(Call&& call, CommandContext& context, Runtime& runtime) const;

  const std::vector<CommandEntry>& entries() const { return entries_; }

 private:
  std::vector<CommandEntry> entries_;
};

// ---------------------------------------------------------------------------------------------
// Template definitions.

namespace args {

template <typename E, std::size_t N>
E Variant<E, N>::read(const ArgInput& in) const {
  const Json& value = in.require(key);
  if (!value.is_string()) in.fail(key, json::wrong_type_text(value, "string or map"));
  const auto& given = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == given) return static_cast<E>(i);
  }
  in.fail(key, json::unknown_variant_text(given, names));
}

template <typename R>
R Record<R>::read(const ArgInput& in) const {
  const Json& value = in.require(key);
  R record{};
  auto done = json::read_from_value(value, [&](json::Source& source) { read_record(source, record); });
  if (!done) in.fail(key, done.error());
  return record;
}

template <typename R>
std::vector<R> ListOf<R>::read(const ArgInput& in) const {
  const Json& value = in.require(key);
  std::vector<R> list;
  auto done = json::read_from_value(value, [&](json::Source& source) {
    json::read_sequence(source, [&] {
      R record{};
      read_record(source, record);
      list.push_back(std::move(record));
    });
  });
  if (!done) in.fail(key, done.error());
  return list;
}

}  // namespace args

}  // namespace moskel
