// Native dialogs of the browser-test host: answers come from a queue that a test fills, and every
// request is kept for the test to read. Any thread.
#pragma once

#include <deque>
#include <mutex>

#include "core/json.h"

namespace moskel::testing {

class ScriptedDialogs {
 public:
  void queue_answers(const Json& answers) {
    std::lock_guard lock(mutex_);
    for (const Json& answer : answers) answers_.push_back(answer);
  }

  // Keeps the request; a dialog that waits for the user takes the next queued answer, or
  // `fallback` when none is queued.
  Json record(Json request, bool takes_answer, Json fallback) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (!takes_answer) return nullptr;
    if (answers_.empty()) return fallback;
    Json answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  Json requests() const {
    std::lock_guard lock(mutex_);
    return Json{{"requests", requests_}};
  }

  void clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    requests_ = Json::array();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Json> answers_;
  Json requests_ = Json::array();
};

}  // namespace moskel::testing
