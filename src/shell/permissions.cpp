/*
 * Decides whether a caller may run a command. `check_command` looks up the grants under the
 * command's exact name and keeps those whose origin and labels fit the caller, with
 * `label_matches` doing each pattern comparison.
 */
#include "shell/permissions.h"

#include <algorithm>

namespace moskel::shell {

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for an empty run; `resume` remembers where that run ends in the
      // label.
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching restarts behind it. For
      // "*ab" and "aab", the second "a" fails against "b", so the star takes the first "a" and the
      // rest fits.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool grant_matches(const CommandGrant& grant, const CallSource& source) {
  // A local grant ignores its URL pattern, and a remote grant never fits a local document.
  bool origin_ok = grant.origin.kind == GrantOrigin::Kind::Local
                       ? source.local
                       : !source.local && label_matches(grant.origin.url_pattern, source.document_url);
  if (!origin_ok) return false;
  auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return label_matches(pattern, label); });
  };
  // One fitting label is enough, of the webview or of the window; an empty pattern list fits
  // nothing.
  return matches(grant.webview_patterns, source.webview_label) ||
         matches(grant.window_patterns, source.window_label);
}

}  // namespace

Result<std::vector<CommandGrant>> check_command(const PermissionTable& table,
                                                std::string_view command,
                                                const CallSource& source) {
  std::vector<CommandGrant> kept;
  if (auto it = table.allowed.find(command); it != table.allowed.end()) {
    for (const CommandGrant& grant : it->second) {
      if (grant_matches(grant, source)) kept.push_back(grant);
    }
  }
  if (kept.empty() && (is_shell_command(command) || table.check_program_commands)) {
    return make_error("Command " + std::string(command) + " not allowed by ACL");
  }
  return kept;
}

}  // namespace moskel::shell
