// One HTTPS POST with libcurl and nothing shared between calls: no redirects, https only, peer and
// host always verified, a connect time-out, a stall limit, an overall deadline and a cap on the
// reply's size. Blocks the calling thread until the exchange ends, so call it from a task or a
// blocking thread, never from the event loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "modules/ai/provider_requests.h"

namespace moskel::ai {

struct ClientOptions {
  // Test seams, empty in the program: a CURLOPT_CONNECT_TO entry that sends the connection to a
  // local test server (the address, Host header, SNI and certificate check stay those of the real
  // host), and a CA file that takes the place of the system's trusted roots.
  std::string connect_to;
  std::string ca_file;
  std::chrono::milliseconds connect_timeout{30'000};  // TCP connect and TLS handshake
  // A request is not streamed: nothing arrives while a slow model writes a long answer, which can
  // take minutes. Both bounds leave it the 10 minutes the providers' own clients wait, and end
  // only a provider that never answers.
  std::chrono::seconds stall_limit{std::chrono::minutes(10)};    // no byte either way
  std::chrono::milliseconds deadline{std::chrono::minutes(10)};  // the whole exchange
  // Each exchange holds a thread of its own for as long as its provider takes. The page has one
  // send, one comparison and one analysis at a time, and requests a reload left behind still wait;
  // past this many at once a further request fails at once instead of taking yet another thread,
  // so that providers that never answer cannot take every thread that waits on another computer.
  std::size_t max_in_flight = 32;
};

// A longer reply body is cut off and the exchange fails: real answers are a few kilobytes.
inline constexpr std::size_t kMaxReplyBytes = 4u * 1024 * 1024;

struct HttpOutcome {
  bool responded = false;  // a status line arrived
  long status = 0;
  std::string body;
  bool body_complete = false;
  std::string failure;  // short description when the exchange failed
};

// `given_up`, when set and true, ends the exchange within about a second: the program is closing
// and no one waits for the answer any more.
HttpOutcome https_post(const HttpRequest& request, const ClientOptions& options,
                       const std::atomic<bool>* given_up = nullptr);

}  // namespace moskel::ai
