// When a close of the main window may go ahead. A close press asks the page first, and the page
// may put its leave question; the window closes only when the page had nothing to ask or the user
// chose to leave. The view's own word that the page may close is not enough: the webview stops
// waiting for the page after a few milliseconds and reports a close then, also while the question
// is still up (a second press), just after it was answered "stay", or before it could be shown (a
// busy page). So each press is followed by a round trip to the page, which comes back only once
// the page has dealt with the press, question and answer included.
//
// A page that does not answer at all (its script in an endless loop, its process stopped) would
// keep the window for good. When the round trip has not come back within `kPageAnswerLimit` and
// no question of the page is up, the page counts as hung, and the next press ends the page's
// process and closes the window at once.
#pragma once

#include <chrono>

namespace moskel::shell {

// How long a close waits for the page's answer before a further press may end the page.
inline constexpr std::chrono::milliseconds kPageAnswerLimit{3000};

enum class CloseStep {
  kNothing,      // keep the window as it is
  kAskPage,      // ask the page whether it may be left, make a round trip to it, and time it
  kCloseWindow,  // close the window
  kEndPage,      // end the page's process, which does not answer, and close the window
};

// Told every event of a close by the window's thread, and used there only.
class WindowClosing {
 public:
  // The user asked to close the window (its close button, Alt+F4, a task bar). A press while the
  // page is still being asked is the same request, never a yes; one after "stay" that comes before
  // the page is done asks again once it is. Only a page that no longer answers (the view says so,
  // or it let `kPageAnswerLimit` pass), with no question up, lets a further press end it.
  CloseStep close_pressed(bool page_responsive);
  // The page has not answered the last press within `kPageAnswerLimit`.
  void page_silent();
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
  bool silent_ = false;
};

}  // namespace moskel::shell
