// Native dialogs for hosts without a user: answers come from a queue that a test fills, and every
// request is kept for the test to read. A queued {"hold": true} keeps its dialog open until the
// test releases it, so a test can act while a command waits; the close answers held dialogs as
// cancelled, as the desktop's do. Any thread; answers are given on the calling thread, or on the
// releasing or closing one for held dialogs.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "core/json.h"
#include "shell/dialog_service.h"

namespace moskel::testing {

class ScriptedDialogs : public shell::DialogService {
 public:
  // Answers in the order dialogs open: a path text, null (cancel), a boolean for a question,
  // or {"hold": true}. With none queued, a dialog is cancelled.
  void queue_answers(const Json& answers) {
    std::lock_guard lock(mutex_);
    for (const Json& answer : answers) answers_.push_back(answer);
  }

  // Answers the held dialogs, oldest first, one answer each; returns how many were answered.
  std::size_t release(const Json& answers) {
    std::deque<std::pair<Answerer, Json>> due;
    {
      std::lock_guard lock(mutex_);
      for (const Json& answer : answers) {
        if (held_.empty()) break;
        due.emplace_back(std::move(held_.front()), answer);
        held_.pop_front();
      }
    }
    for (auto& [answerer, answer] : due) answerer(answer);
    return due.size();
  }

  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

  Json requests() const {
    std::lock_guard lock(mutex_);
    return Json{{"requests", requests_}, {"held", held_.size()}};
  }

  void clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    requests_ = Json::array();
  }

  void open_file(shell::FileDialogRequest request, shell::PathCallback answer) override {
    ask_for_path("open", std::move(request), std::move(answer));
  }
  void save_file(shell::FileDialogRequest request, shell::PathCallback answer) override {
    ask_for_path("save", std::move(request), std::move(answer));
  }
  void pick_folder(shell::FileDialogRequest request, shell::PathCallback answer) override {
    ask_for_path("folder", std::move(request), std::move(answer));
  }

  void ask_ok_cancel(shell::MessageRequest request, shell::ChoiceCallback answer) override {
    take(describe("confirm", request), [answer = std::move(answer)](const Json& given) {
      answer(given.is_boolean() && given.get<bool>());
    });
  }

  void show_message(shell::MessageRequest request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(describe("alert", request));
  }

  void close_all() override {
    std::deque<Answerer> open;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      open.swap(held_);
    }
    for (Answerer& answerer : open) answerer(nullptr);
  }

 private:
  using Answerer = std::function<void(const Json&)>;

  static Json describe(const char* kind, const shell::MessageRequest& request) {
    return Json{{"kind", kind},
                {"title", request.title},
                {"message", request.message},
                {"level", request.level == shell::MessageLevel::Warning ? "warning" : "info"}};
  }

  void ask_for_path(const char* kind, shell::FileDialogRequest request, shell::PathCallback answer) {
    Json described{{"kind", kind}, {"title", request.title}, {"filter", nullptr},
                   {"defaultName", nullptr}};
    if (request.filter) {
      described["filter"] = Json{{"name", request.filter->name},
                                 {"extensions", request.filter->extensions}};
    }
    if (request.default_name) described["defaultName"] = *request.default_name;
    take(std::move(described), [answer = std::move(answer)](const Json& given) {
      answer(given.is_string() ? std::optional<std::string>(given.get<std::string>())
                               : std::nullopt);
    });
  }

  void take(Json request, Answerer answerer) {
    Json answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
      if (!answers_.empty() && !closed_) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
      if (answer.is_object() && answer.value("hold", false)) {
        held_.push_back(std::move(answerer));
        return;
      }
    }
    answerer(answer);
  }

  mutable std::mutex mutex_;
  std::deque<Json> answers_;
  std::deque<Answerer> held_;
  bool closed_ = false;
  Json requests_ = Json::array();
};

}  // namespace moskel::testing
