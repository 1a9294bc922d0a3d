// A stand-in for the three AI providers' web APIs: a TLS server on 127.0.0.1 with a certificate
// for their real host names, signed by a test authority. It keeps every request it receives, byte
// for byte, and answers with the replies a test queued, or, when none is queued, with a short
// answer that repeats the prompt. Used by the unit tests and the browser-test host; never shipped.
// Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/test_certificates.h"

namespace moskel::testing {

struct FakeReply {
  enum class Mode {
    Answer,          // status line, headers, body
    Stall,           // reads the request, then sends nothing until the client goes
    SilentHandshake, // accepts the connection and never starts TLS
    CutBody,         // announces a longer body than it sends, then closes
    Drip,            // sends the head at once, then the body one byte per `drip_every`
  };
  Mode mode = Mode::Answer;
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Answers only once `release_held` is called after the request arrived.
  bool held = false;
  std::chrono::milliseconds drip_every{0};
  // Answers this long after the request arrived, as a model does that writes a long answer.
  std::chrono::milliseconds answer_after{0};
};

struct RecordedRequest {
  std::string server_name;  // the SNI the client sent
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
};

class FakeProvider {
 public:
  // Listens on 127.0.0.1 on a free port with a certificate for the providers' hosts.
  explicit FakeProvider(const TestCertificates& certificates);
  ~FakeProvider();  // releases every held connection and joins its threads
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  std::uint16_t port() const { return port_; }
  // The client's connect-to entry that sends every connection here.
  std::string connect_to() const { return "::127.0.0.1:" + std::to_string(port_); }

  void queue(FakeReply reply);
  std::vector<RecordedRequest> requests() const;
  // Waits until `count` requests have arrived.
  void wait_for_requests(std::size_t count) const;
  void clear();
  // Lets every held reply that has arrived go out.
  void release_held();

  // The host names its certificate is made for.
  static std::vector<std::string> provider_hosts();
  // The reply used when none is queued: the provider's answer record holding "Fake answer to: "
  // and the prompt found in the request body.
  static FakeReply echo_reply(const RecordedRequest& request);

  static Json to_json(const RecordedRequest& request);
  static FakeReply reply_from_json(const Json& value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace moskel::testing
