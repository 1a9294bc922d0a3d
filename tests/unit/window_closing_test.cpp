/*
 * Replays whole closes of a window, event by event, and checks the step WindowClosing returns
 * after each one. A case is a list of events with their expected steps; tell() turns an event into
 * the matching call, and the loop feeds the list in order to one object, so each expected step
 * rests on all the events before it. Two of the calls return nothing, so a wrong effect of theirs
 * can show only in the step of a later event.
 */
#include "shell/window_closing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moskel::shell {
namespace {

// One event of a close, as the window's thread reports it, with the step it must lead to.
enum class Event { kPress, kPressUnanswering, kShown, kStay, kLeave, kViewCloses, kPageAnswers, kSilent };

// The step is the one due right after this event, not the final outcome of the close.
struct Told {
  Event event;
  CloseStep step;
};

// The flag of close_pressed says whether the page still answers; the flag of question_answered is
// true for "leave". question_shown and page_silent have no result, so kNothing is returned for
// them and the table has to pair kShown and kSilent with kKeep.
CloseStep tell(WindowClosing& closing, Event event) {
  switch (event) {
    case Event::kPress:
      return closing.close_pressed(true);
    case Event::kPressUnanswering:
      return closing.close_pressed(false);
    case Event::kShown:
      closing.question_shown();
      return CloseStep::kNothing;
    case Event::kStay:
      return closing.question_answered(false);
    case Event::kLeave:
      return closing.question_answered(true);
    case Event::kViewCloses:
      return closing.view_closing();
    case Event::kPageAnswers:
      return closing.page_answered();
    case Event::kSilent:
      closing.page_silent();
      return CloseStep::kNothing;
  }
  return CloseStep::kNothing;
}

constexpr CloseStep kAsk = CloseStep::kAskPage;
// Means that nothing is to be done now. It is also expected after kClose or kEnd, where later
// events must not close or end anything a second time.
constexpr CloseStep kKeep = CloseStep::kNothing;
constexpr CloseStep kClose = CloseStep::kCloseWindow;
constexpr CloseStep kEnd = CloseStep::kEndPage;

// The view reports a close on its own whenever the page is slow to answer it: before its question
// could be shown, while it is up (a second press) and after "stay". Only the user's "leave", or a
// page that had nothing to ask, closes the window.
TEST(WindowClosing, ClosesOnlyWhenThePageHadNothingToAskOrTheUserChoseToLeave) {
  using enum Event;
  // The cases work in pairs. After "stay", a page answer gives kKeep, but if the user pressed
  // again in between it gives kAsk, once for two presses. A page answer closes the window when the
  // view reported a close first and no question came up; without that report it gives kKeep.
  // kSilent turns the next press from kKeep into kEnd, unless the question is up or the page has
  // answered since.
  struct Case {
    const char* name;
    std::vector<Told> events;
  } cases[] = {
      {"nothing to ask", {{kPress, kAsk}, {kViewCloses, kKeep}, {kPageAnswers, kClose}}},
      {"leave",
       {{kPress, kAsk},
        {kShown, kKeep},
        {kLeave, kClose},
        {kViewCloses, kKeep},
        {kPageAnswers, kKeep},
        {kPress, kKeep}}},
      {"stay",
       {{kPress, kAsk}, {kShown, kKeep}, {kStay, kKeep}, {kPageAnswers, kKeep}, {kPress, kAsk}}},
      {"a second press while the question is up",
       {{kPress, kAsk},
        {kShown, kKeep},
        {kPress, kKeep},
        {kViewCloses, kKeep},
        {kStay, kKeep},
        {kPageAnswers, kKeep},
        {kPress, kAsk}}},
      {"a press after stay, before the page is done",
       {{kPress, kAsk},
        {kShown, kKeep},
        {kStay, kKeep},
        {kPress, kKeep},
        {kPress, kKeep},
        {kPageAnswers, kAsk},
        {kShown, kKeep},
        {kLeave, kClose}}},
      {"the view gives up waiting after stay",
       {{kPress, kAsk},
        {kShown, kKeep},
        {kStay, kKeep},
        {kViewCloses, kKeep},
        {kPageAnswers, kKeep},
        {kPress, kAsk}}},
      {"the view gives up waiting before a busy page asks",
       {{kPress, kAsk},
        {kViewCloses, kKeep},
        {kPress, kKeep},
        {kShown, kKeep},
        {kStay, kKeep},
        {kPageAnswers, kKeep},
        {kPress, kAsk}}},
      {"the round trip back before the answer",
       {{kPress, kAsk},
        {kShown, kKeep},
        {kPageAnswers, kKeep},
        {kViewCloses, kKeep},
        {kStay, kKeep},
        {kPress, kAsk}}},
      {"the page keeps the window without asking",
       {{kPress, kAsk}, {kPageAnswers, kKeep}, {kPress, kAsk}}},
      {"a page that no longer answers", {{kPress, kAsk}, {kPressUnanswering, kEnd}}},
      {"a page silent past the limit",
       {{kPress, kAsk}, {kPress, kKeep}, {kSilent, kKeep}, {kPress, kEnd}, {kPress, kKeep}, {kPageAnswers, kKeep}}},
      {"a page silent past the limit, its question up",
       {{kPress, kAsk},
        {kShown, kKeep},
        {kSilent, kKeep},
        {kPress, kKeep},
        {kStay, kKeep},
        {kPageAnswers, kKeep},
        {kPress, kAsk}}},
      {"a page that answers after the limit",
       {{kPress, kAsk}, {kSilent, kKeep}, {kViewCloses, kKeep}, {kPageAnswers, kClose}}},
      {"a page that kept the window after the limit, asked again",
       {{kPress, kAsk}, {kSilent, kKeep}, {kPageAnswers, kKeep}, {kPress, kAsk}, {kPress, kKeep}}},
      {"the limit of a press already answered",
       {{kPress, kAsk}, {kPageAnswers, kKeep}, {kSilent, kKeep}, {kPress, kAsk}}},
      {"a page that no longer answers, its question up",
       {{kPress, kAsk},
        {kShown, kKeep},
        {kPressUnanswering, kKeep},
        {kStay, kKeep},
        {kPageAnswers, kKeep}}},
      {"a page that stops answering after stay",
       {{kPress, kAsk},
        {kShown, kKeep},
        {kStay, kKeep},
        {kViewCloses, kKeep},
        {kPressUnanswering, kEnd},
        {kPageAnswers, kKeep}}},
      {"the page closes itself past its own question", {{kViewCloses, kClose}, {kPress, kKeep}}},
      {"a question of the page's own, not after a press",
       {{kShown, kKeep}, {kLeave, kKeep}, {kPress, kAsk}}},
  };
  for (const Case& c : cases) {
    // A new object for each case, so no state of an earlier close leaks into the next.
    WindowClosing closing;
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      // A mismatch does not stop the case, so later failures of the same case may only follow from
      // the first one.
      EXPECT_EQ(tell(closing, c.events[i].event), c.events[i].step)
          << c.name << ", event " << i + 1;
    }
  }
}

}  // namespace
}  // namespace moskel::shell
