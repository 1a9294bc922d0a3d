// Which of the shell's own commands ("plugin:...") a calling document may run: the grant table
// and its check. The table is built once and never changes, so the check may run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace moskel::shell {

// Where the calling document came from: served by the program itself from its page files, or
// from elsewhere (then `url_pattern` must match its address).
struct GrantOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url_pattern;
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

struct ScopeRecord {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, ScopeRecord> command_scopes;
  std::map<std::string, ScopeRecord, std::less<>> global_scopes;
  bool check_program_commands = false;
};

// Who is calling: the labels of its window and webview, and its document.
struct CallSource {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;           // the document was served from the program's own page files
  std::string_view document_url;
};

// "*" stands for any run of characters; everything else matches itself.
bool label_matches(std::string_view pattern, std::string_view label);

// The grants that let `source` run `command`. Shell commands (and, when the table says so, the
// program's own) without a matching grant are refused with "Command {} not allowed by ACL"; any
// other command passes with no grants.
Result<std::vector<CommandGrant>> check_command(const PermissionTable& table,
                                                std::string_view command,
                                                const CallSource& source);

inline bool is_shell_command(std::string_view command) { return command.starts_with("plugin:"); }

}  // namespace moskel::shell
