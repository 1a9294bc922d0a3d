// When a close of the main window may go ahead. A close press asks the page first, and the page
// may put its leave question; the window closes only when the page had nothing to ask or the user
// chose to leave. The view's own word that the page may close is not enough: the webview stops
// waiting for the page after a few milliseconds and reports a close then, also while the question
// is still up (a second press), just after it was answered "stay", or before it could be shown (a
// busy page). So each press is followed by a round trip to the page, which comes back only once
// the page has dealt with the press, question and answer included.
#pragma once

namespace moskel::shell {

enum class CloseStep {
  kNothing,      // keep the window as it is
  kAskPage,      // ask the page whether it may be left, then make a round trip to it
  kCloseWindow,  // close the window
};

// Told every event of a close by the window's thread, and used there only.
class WindowClosing {
 public:
  // The user asked to close the window (its close button, Alt+F4, a task bar). A press while the
  // page is still being asked is the same request, never a yes; one after "stay" that comes before
  // the page is done asks again once it is. Only a page that no longer answers, with no question
  // up, lets a further press close the window.
  CloseStep close_pressed(bool page_responsive);
  // The page's leave question is shown.
  void question_shown();
  // The user answered the leave question.
  CloseStep question_answered(bool leave);
  // The view reports that the page may be closed.
  CloseStep view_closing();
  // The round trip to the page that followed the press has come back.
  CloseStep page_answered();

 private:
  enum class Answer { kNone, kStay, kLeave };
  CloseStep settle();

  bool asking_ = false;
  bool closed_ = false;
  bool question_open_ = false;
  Answer answer_ = Answer::kNone;
  bool view_closing_ = false;
  bool page_answered_ = false;
  bool pressed_again_ = false;
};

}  // namespace moskel::shell
