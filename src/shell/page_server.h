// Answers one request for a page file from the bundle: the path rules, the fallbacks to the
// entry document, the content type and the headers. Portable; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/page_bundle.h"

namespace moskel::shell {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The part of `address` after `origin` (query and fragment included), or "" when `address` does
// not begin with `origin`.
std::string_view request_path_of(std::string_view address, std::string_view origin);

// The path P of a request path: query and fragment dropped, one trailing "/" dropped,
// percent-decoded, read as UTF-8 (bad sequences become U+FFFD), "" made "index.html", one
// leading "/" dropped.
std::string page_path_of(std::string_view request_path);

// The table key of a path: parts split at "/" and "\", empty and "." parts dropped, ".." kept,
// joined with "/" behind a leading "/".
std::string asset_key_of(std::string_view path);

// Serves `request_path` (the part of the address after the page's origin) from `bundle`.
// `origin` goes into "Access-Control-Allow-Origin".
Response serve_page_asset(const PageBundle& bundle, std::string_view request_path,
                          std::string_view origin);

}  // namespace moskel::shell
