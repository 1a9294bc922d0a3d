#include "shell/window_closing.h"

namespace moskel::shell {

CloseStep WindowClosing::close_pressed(bool page_responsive) {
  if (closed_) return CloseStep::kNothing;
  if (asking_) {
    if ((!page_responsive || silent_) && !question_open_ && !page_answered_) {
      closed_ = true;
      return CloseStep::kEndPage;
    }
    // After "stay" the page still has to finish with the last press; this one is a new request.
    if (answer_ == Answer::kStay) pressed_again_ = true;
    return CloseStep::kNothing;
  }
  asking_ = true;
  answer_ = Answer::kNone;
  view_closing_ = false;
  page_answered_ = false;
  pressed_again_ = false;
  silent_ = false;
  return CloseStep::kAskPage;
}

void WindowClosing::page_silent() {
  if (asking_ && !closed_ && !page_answered_ && !question_open_) silent_ = true;
}

void WindowClosing::question_shown() { question_open_ = true; }

CloseStep WindowClosing::question_answered(bool leave) {
  question_open_ = false;
  // A question of the page's own, as before a reload, goes its own way.
  if (!asking_ || closed_) return CloseStep::kNothing;
  answer_ = leave ? Answer::kLeave : Answer::kStay;
  return settle();
}

CloseStep WindowClosing::view_closing() {
  if (closed_) return CloseStep::kNothing;
  if (!asking_) {
    // Not after a press: the page closed itself, which the view lets it do only past its question.
    closed_ = true;
    return CloseStep::kCloseWindow;
  }
  view_closing_ = true;
  return settle();
}

CloseStep WindowClosing::page_answered() {
  if (!asking_ || closed_) return CloseStep::kNothing;
  page_answered_ = true;
  return settle();
}

CloseStep WindowClosing::settle() {
  if (question_open_) return CloseStep::kNothing;
  if (answer_ == Answer::kLeave) {
    closed_ = true;
    return CloseStep::kCloseWindow;
  }
  if (!page_answered_) return CloseStep::kNothing;
  asking_ = false;
  if (answer_ == Answer::kNone && view_closing_) {
    closed_ = true;
    return CloseStep::kCloseWindow;
  }
  return pressed_again_ ? close_pressed(true) : CloseStep::kNothing;
}

}  // namespace moskel::shell
