#include "modules/ai/https_post.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace moskel::ai {

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The stall limit: the transfer ends once no byte has moved either way for the whole limit.
// libcurl's own low-speed check averages over several seconds, so it cannot say "no byte". libcurl
// calls the watch at least once a second, also while nothing moves, so it also ends an exchange
// that the program has given up.
struct StallWatch {
  std::chrono::steady_clock::duration limit;
  const std::atomic<bool>* given_up = nullptr;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t moved = -1;
  bool stalled = false;
};

int watch_progress(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* watch = static_cast<StallWatch*>(data);
  if (watch->given_up != nullptr && watch->given_up->load()) return 1;
  auto now = std::chrono::steady_clock::now();
  if (received + sent != watch->moved) {
    watch->moved = received + sent;
    watch->last_progress = now;
    return 0;
  }
  if (now - watch->last_progress < watch->limit) return 0;
  watch->stalled = true;
  return 1;
}

// The reply body so far; past the cap the write is refused, which ends the transfer.
struct BodySink {
  std::string& body;
  bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<BodySink*>(target);
  const std::size_t n = size * count;
  if (n > kMaxReplyBytes - sink->body.size()) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

const std::string kTooLargeText =
    "the response body is larger than " + std::to_string(kMaxReplyBytes / (1024 * 1024)) + " MiB";

// The short, address-free descriptions of a failed exchange.
std::string describe_failure(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "operation timed out";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT: return "builder error";
    case CURLE_TOO_MANY_REDIRECTS: return "error following redirect";
    default: return "error sending request";
  }
}

}  // namespace

HttpOutcome https_post(const HttpRequest& request, const ClientOptions& options,
                       const std::atomic<bool>* given_up) {
  initialise_curl_once();
  HttpOutcome outcome;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    outcome.failure = "error sending request";
    return outcome;
  }
  CURL* h = easy.get();
  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown) {
      headers.release();
      headers.reset(grown);
    }
    return grown != nullptr;
  };
  for (const auto& [name, value] : request.headers) {
    // libcurl drops a header written "name:" with nothing after it; "name;" sends it empty.
    if (!add_header(value.empty() ? name + ";" : name + ": " + value)) {
      outcome.failure = "builder error";
      return outcome;
    }
  }
  add_header("Expect:");  // no 100-continue round trip before the body
  std::unique_ptr<curl_slist, ListDeleter> connect_to;
  if (!options.connect_to.empty()) connect_to.reset(curl_slist_append(nullptr, options.connect_to.c_str()));

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A name look-up cannot be called off: an exchange that ends (given up at the close, or timed
  // out) would wait for it, for as long as the name servers take to fail. The look-up's thread is
  // left to end on its own instead.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // The stall watch below ends a silent exchange; this ends one that trickles on.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.deadline.count()));
  StallWatch watch{options.stall_limit, given_up};
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  BodySink sink{outcome.body};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (connect_to) {
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // the local test server is reached directly
  }
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());

  CURLcode done = curl_easy_perform(h);
  if (watch.stalled) done = CURLE_OPERATION_TIMEDOUT;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status > 0) {
    outcome.responded = true;
    outcome.status = status;
    outcome.body_complete = done == CURLE_OK;
    if (done != CURLE_OK) {
      outcome.failure = sink.too_large                       ? kTooLargeText
                        : done == CURLE_OPERATION_TIMEDOUT ? "operation timed out"
                                                           : "error reading response body";
    }
    return outcome;
  }
  outcome.failure = describe_failure(done);
  return outcome;
}

}  // namespace moskel::ai
