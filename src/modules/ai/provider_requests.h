// The HTTPS POST each provider's web API expects for one prompt: address, headers in order and the
// compact JSON body; and the reading of its reply into the answer text. Pure; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "modules/ai/ai_types.h"

namespace moskel::ai {

// The public API host of each provider.
std::string_view api_host(ProviderKind kind);

struct HttpRequest {
  std::string url;   // always https
  std::string path;  // the part of `url` after the host
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The POST for the request with its key. A key (or any header value) holding CR, LF, NUL or another
// control character but tab fails with "builder error": it would otherwise end the header line.
Result<HttpRequest> build_request(const AiRequest& request, std::string_view api_key);

// Whether a header value may be sent as it is.
bool is_valid_header_value(std::string_view value);

// Reads a reply body of a 2xx status into the answer text (none when the list it comes from is
// empty), or fails with "error decoding response body" when the body is not the provider's
// reply record under the strict reading rules.
Result<std::optional<std::string>> read_answer_text(ProviderKind kind, std::string_view body);

// "401 Unauthorized", "529 <unknown status code>": the status and its registered phrase.
std::string status_with_phrase(long status);

}  // namespace moskel::ai
