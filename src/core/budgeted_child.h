// Runs a computation whose cost its input decides (a search through an image from someone else)
// in a child process that the system stops once it has used its CPU budget, so that no input can
// keep a caller waiting for longer than that. Blocks the calling thread until the child answers or
// is stopped, by its budget or by `stopping` (the run's end); any thread but one that must stay
// responsive.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "core/result.h"

namespace moskel {

struct ChildBudget {
  std::chrono::seconds cpu{1};
  // A child that neither answers nor uses its CPU (it cannot be scheduled, say) is stopped after
  // this long all the same.
  std::chrono::seconds wall{30};
};

// The child's answer to `work`, or `over_budget_text` when it was stopped. `work` runs in a copy of
// this process that has only the calling thread: it must compute and return, nothing else.
Result<std::string> run_in_budgeted_child(const std::function<Result<std::string>()>& work,
                                          ChildBudget budget, const std::string& over_budget_text,
                                          std::stop_token stopping = {});

}  // namespace moskel
