/*
 * Carries a page call through to its answer. The table finds a row by exact name and runs it on
 * the dispatching thread or hands it to the runtime. The row reads its arguments through an
 * `ArgInput`, where a bad one throws `ArgFailure`, and `answer_safely` turns that or another
 * exception into a rejection. Work that answers later gives `answer_safely` nothing to send and
 * replies through `answer_after_wait` or a `LaterAnswer`. Reading can move values out of the
 * payload, so a call's arguments are good for one reading.
 */
#include "core/bridge.h"

#include <exception>
#include <utility>

#include "core/file_path.h"

namespace moskel {

Answer resolve_with(const OrderedJson& value) { return Answer{true, write_compact(value)}; }

Answer reject_with(std::string_view text) {
  return Answer{false, write_compact(Json(std::string(text)))};
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Name and reply are copied first, because `dispatch` receives the call as an rvalue and may have
// emptied it by the time it says no.
void dispatch_or_reject(Call&& call, const std::function<bool(Call&&)>& dispatch) {
  std::string name = call.name;
  Reply reply = call.reply;
  if (!dispatch(std::move(call))) reply(reject_with(not_found_text(name)));
}

// A bytes payload fails for whatever key is asked, even an optional one, while JSON that is not an
// object counts as holding no keys. The pointer leads into the payload itself, which is what lets
// a reader move the value out.
Json* ArgInput::find(std::string_view key) const {
  if (std::holds_alternative<Bytes>(payload_)) {
    fail(key, "command " + std::string(command_) + " expected a value for key " +
                  std::string(key) + " but the IPC call used a bytes payload");
  }
  Json& object = std::get<Json>(payload_);
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Json& ArgInput::require(std::string_view key) const {
  Json* value = find(key);
  if (value == nullptr) {
    fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  }
  return *value;
}

void ArgInput::fail(std::string_view key, std::string detail) const {
  throw ArgFailure{std::string(key), std::move(detail)};
}

namespace args {

// After the move the key still holds a string, but its contents can no longer be relied on.
std::string Text::read(const ArgInput& in) const {
  Json& value = in.require(key);
  if (!value.is_string()) in.fail(key, json::wrong_type_text(value, "a string"));
  return std::move(value.get_ref<std::string&>());
}

std::string Path::read(const ArgInput& in) const {
  std::string path = Text{key}.read(in);
  if (!is_whole_path(path)) {
    in.fail(key, "invalid value: " + json::describe_value(Json(path)) +
                     ", expected a path without NUL characters");
  }
  return path;
}

// Absent and null both give nothing; a value of another type is refused, not taken as absent.
std::optional<std::string> OptionalText::read(const ArgInput& in) const {
  Json* value = in.find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) in.fail(key, json::wrong_type_text(*value, "a string"));
  return std::move(value->get_ref<std::string&>());
}

// 65535 passes, 65536 and -1 are out of range, and 80.0 is refused earlier as the wrong type,
// because it is held as a floating-point number.
std::uint16_t Port::read(const ArgInput& in) const {
  const Json& value = in.require(key);
  if (!value.is_number_integer()) in.fail(key, json::wrong_type_text(value, "u16"));
  // The parser stores non-negative numbers as unsigned, but a value built in the program may hold
  // the same number as signed: both forms count.
  const bool in_range = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= 65535
                            : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 65535;
  if (!in_range) {
    in.fail(key, "invalid value: " + json::describe_value(value) + ", expected u16");
  }
  return value.is_number_unsigned() ? static_cast<std::uint16_t>(value.get<std::uint64_t>())
                                    : static_cast<std::uint16_t>(value.get<std::int64_t>());
}

Json AnyJson::read(const ArgInput& in) const { return std::move(in.require(key)); }

}  // namespace args

namespace detail {

namespace {
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

// The bare `throw` raises the exception being handled again so that it can be sorted by type here.
// With none being handled it would end the program.
Answer fault_answer(const std::string& name) {
  try {
    throw;
  } catch (const std::exception& fault) {
    // A body that breaks its own invariants still answers, so the page never waits forever.
    return reject_with(one_line("internal error in command " + name + ": " + fault.what()));
  } catch (...) {
    return reject_with("internal error in command " + name);
  }
}

void answer_after_wait(Runtime& runtime, const std::string& name, Reply reply,
                       std::function<Answer()> wait) {
  runtime.spawn_peer_wait([name, reply = std::move(reply), wait = std::move(wait)]() mutable {
    Answer answer;
    try {
      answer = wait();
    } catch (...) {
      answer = fault_answer(name);
    }
    // What the wait held (its place among the waits of its kind) goes before the answer does, so
    // that whoever hears the answer finds the place free.
    wait = nullptr;
    reply(std::move(answer));
  });
}

// `ArgFailure` does not derive from `std::exception`, so without its own handler its key and
// detail would be lost. A missing `port` in command `join` reads "invalid args `port` for command
// `join`: command join missing required key port".
void answer_safely(Call& call, CommandContext& context,
                   const std::function<std::optional<Answer>(const ArgInput&)>& work) {
  std::optional<Answer> answer;
  try {
    ArgInput in(call.name, call.payload, context);
    answer = work(in);
  } catch (const ArgFailure& failure) {
    answer = reject_with("invalid args `" + failure.key + "` for command `" + call.name +
                         "`: " + failure.detail);
  } catch (...) {
    answer = fault_answer(call.name);
  }
  // Outside the try, so that an exception from the reply itself cannot lead to a second answer.
  if (answer) call.reply(std::move(*answer));
}

}  // namespace detail

LaterAnswer::LaterAnswer(std::string name, Reply reply)
    : call_(std::make_shared<Pending>(std::move(name), std::move(reply))) {}

// The exchange under the lock lets one caller find the reply and leaves later ones an empty
// function. It is called after the lock is released, so a reply that comes back here does not
// deadlock.
void LaterAnswer::give(Answer answer) const {
  Reply reply;
  {
    std::lock_guard lock(call_->mutex);
    reply = std::exchange(call_->reply, nullptr);
  }
  if (reply) reply(std::move(answer));
}

// Runs when the last shared copy goes, so no other thread can be in `give` and no lock is needed.
LaterAnswer::Pending::~Pending() {
  // Whatever was to answer has gone without a word: a fault of the host, still answered.
  if (reply) reply(reject_with("internal error in command " + name + ": it went unanswered"));
}

bool CommandTable::dispatch(Call&& call, CommandContext& context, Runtime& runtime) const {
  const CommandEntry* entry = nullptr;
  // Rows are tried in order, so of two with the same name the first wins.
  for (const CommandEntry& candidate : entries_) {
    if (candidate.name == call.name) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return false;
  if (entry->kind == CommandEntry::Kind::Sync) {
    entry->run(call, context, runtime);
    return true;
  }
  // The call is moved only after a row was found, so a refused one stays intact. The task keeps a
  // pointer into `entries_` and references to the context and the runtime, so all of these must
  // outlive it.
  auto task = [entry, &context, &runtime, call = std::move(call)]() mutable { entry->run(call, context, runtime); };
  switch (entry->kind) {
    case CommandEntry::Kind::Blocking:
      runtime.spawn_blocking(std::move(task));
      break;
    case CommandEntry::Kind::FileWalk:
      runtime.spawn_file_walk(std::move(task));
      break;
    // `Sync` returned above and stands here to complete the enum. The two waiting kinds start as
    // ordinary tasks, since reading arguments and deciding is short.
    case CommandEntry::Kind::Sync:
    case CommandEntry::Kind::Task:
    case CommandEntry::Kind::PeerWait:
    case CommandEntry::Kind::UserWait:
      runtime.spawn(std::move(task));
      break;
  }
  return true;
}

}  // namespace moskel
