/*
 * Runs a TLS server on the loopback address that plays an AI provider for tests, answering each
 * connection with a queued reply or, when none is queued, an echo of the prompt. One thread
 * accepts, and each connection gets its own thread that reads a single request, records it, waits
 * if the reply says so, then writes the answer and closes. The test's thread and these threads
 * meet in Impl, where one mutex guards the queue, the records and the open sockets. Its two
 * condition variables announce arrived requests and released replies.
 */
#include "support/fake_provider.h"

#include <sys/socket.h>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <atomic>
#include <set>

namespace moskel::testing {

using asio::ip::tcp;

struct FakeProvider::Impl {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread accept_thread;
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::deque<FakeReply> replies;
  std::vector<RecordedRequest> requests;
  // Descriptors of the connections being served, kept so that the destructor can shut them down
  // and wake threads blocked in a read.
  std::set<int> open_sockets;
  std::condition_variable released;
  // Counts calls of release_held(). A held reply waits until this differs from the value at its
  // arrival: a request recorded in generation 0 goes out when it becomes 1, while one recorded
  // after that waits for 2.
  std::size_t release_generation = 0;
  std::vector<std::thread> connections;

  void accept_loop();
  void serve(std::shared_ptr<tcp::socket> socket);
  // Copies the front reply without taking it, because a silent handshake has to be chosen before
  // TLS starts, while the other replies are taken only once the request is read.
  std::optional<FakeReply> next_reply_mode_peek() {
    std::lock_guard lock(mutex);
    if (replies.empty()) return std::nullopt;
    return replies.front();
  }
  FakeReply take_reply(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    if (replies.empty()) return echo_reply(request);
    FakeReply reply = std::move(replies.front());
    replies.pop_front();
    return reply;
  }
  // Keeps the request; gives the release generation it arrived in.
  std::size_t record(RecordedRequest request) {
    // The request is stored and the generation read under one lock, so a test that sees the
    // request arrive and then calls release_held() is certain to release it.
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
    arrived.notify_all();
    return release_generation;
  }
};

namespace {

// Blocks until the peer closes or the server shuts the socket down.
template <typename Stream>
void hold_until_closed(Stream& stream) {
  char byte;
  asio::error_code ignored;
  while (!ignored) stream.read_some(asio::buffer(&byte, 1), ignored);
}

std::string lower(std::string text) {
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads one HTTP/1.1 request; false when the client went away first.
template <typename Stream>
bool read_request(Stream& stream, RecordedRequest& request) {
  std::string data;
  char buffer[4096];
  asio::error_code failed;
  std::size_t head_end;
  // A read may run past the blank line; those extra bytes stay in data and become the start of the
  // body.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    std::size_t n = stream.read_some(asio::buffer(buffer), failed);
    if (failed) return false;
    data.append(buffer, n);
  }
  std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  std::size_t space = request_line.find(' ');
  request.method = request_line.substr(0, space);
  // The target lies between the first and last space. In "POST /v1/messages HTTP/1.1" these are at
  // 4 and 17, so 12 characters are taken from position 5.
  request.target = request_line.substr(space + 1, request_line.rfind(' ') - space - 1);
  std::size_t length = 0;
  for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
    std::size_t start = at + 2;
    // The head was cut before its final line end, so the last header finds none here; it takes the
    // rest of the text and ends the loop.
    std::size_t end = head.find("\r\n", start);
    std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    if (lower(name) == "content-length") length = std::stoul(value);
    request.headers.emplace_back(name, value);
    at = end;
  }
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    std::size_t n = stream.read_some(asio::buffer(buffer), failed);
    if (failed) return false;
    request.body.append(buffer, n);
  }
  return true;
}

std::string prompt_of(const std::string& body) {
  // Exceptions are off for parsing, so a body that is not JSON comes back discarded and gives an
  // empty prompt. JSON of an unexpected shape throws below and ends the same way.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return {};
  try {
    if (parsed.contains("messages")) return parsed["messages"][0]["content"].get<std::string>();
    if (parsed.contains("contents")) return parsed["contents"][0]["parts"][0]["text"].get<std::string>();
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace

void FakeProvider::Impl::accept_loop() {
  while (!stopping) {
    auto socket = std::make_shared<tcp::socket>(io);
    asio::error_code failed;
    acceptor.accept(*socket, failed);
    if (failed || stopping) break;
    // The socket is listed and its thread stored in one step, before serve() can remove it, since
    // that needs the same mutex.
    std::lock_guard lock(mutex);
    open_sockets.insert(socket->native_handle());
    connections.emplace_back([this, socket] { serve(socket); });
  }
}

void FakeProvider::Impl::serve(std::shared_ptr<tcp::socket> socket) {
  int fd = socket->native_handle();
  // Called on each way out while the socket is still open, so the set does not keep a number that
  // the system could give to another descriptor.
  auto forget = [&] {
    std::lock_guard lock(mutex);
    open_sockets.erase(fd);
  };
  auto peeked = next_reply_mode_peek();
  if (peeked && peeked->mode == FakeReply::Mode::SilentHandshake) {
    {
      std::lock_guard lock(mutex);
      replies.pop_front();
    }
    hold_until_closed(*socket);
    forget();
    return;
  }
  asio::ssl::stream<tcp::socket&> stream(*socket, tls);
  asio::error_code failed;
  stream.handshake(asio::ssl::stream_base::server, failed);
  if (failed) {
    forget();
    return;
  }
  RecordedRequest request;
  const char* sni = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
  request.server_name = sni ? sni : "";
  if (!read_request(stream, request)) {
    forget();
    return;
  }
  // The reply is taken before the request is recorded, so whatever a test queues after
  // wait_for_requests() returns cannot change the answer to a request it waited for.
  FakeReply reply = take_reply(request);
  std::size_t arrived_in = record(request);
  if (reply.held) {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return stopping || release_generation != arrived_in; });
  }
  if (reply.answer_after.count() > 0) {
    std::unique_lock lock(mutex);
    // Waits the full delay unless the server is stopping; a wake-up from release_held() does not
    // shorten it.
    released.wait_for(lock, reply.answer_after, [&] { return stopping.load(); });
  }
  if (reply.mode == FakeReply::Mode::Stall) {
    hold_until_closed(stream);
    forget();
    return;
  }
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  bool has_type = false;
  for (const auto& [name, value] : reply.headers) {
    response += name + ": " + value + "\r\n";
    has_type |= lower(name) == "content-type";
  }
  if (!has_type) response += "Content-Type: application/json\r\n";
  // A cut body promises 100 bytes more than are sent: with a 20-byte body the client is told 120
  // and sees the connection end early.
  std::size_t announced = reply.body.size() + (reply.mode == FakeReply::Mode::CutBody ? 100 : 0);
  response += "Content-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
  if (reply.mode == FakeReply::Mode::Drip) {
    asio::write(stream, asio::buffer(response), failed);
    // Paced like a provider that keeps the connection busy without ever finishing.
    for (std::size_t i = 0; i < reply.body.size() && !failed && !stopping; ++i) {
      std::this_thread::sleep_for(reply.drip_every);
      asio::write(stream, asio::buffer(&reply.body[i], 1), failed);
    }
  } else {
    response += reply.body;
    asio::write(stream, asio::buffer(response), failed);
  }
  stream.shutdown(failed);
  forget();
}

FakeProvider::FakeProvider(const TestCertificates& certificates) : impl_(std::make_unique<Impl>()) {
  impl_->tls.use_certificate_chain_file(certificates.cert_file);
  impl_->tls.use_private_key_file(certificates.key_file, asio::ssl::context::pem);
  // Port 0 lets the system pick a free port, which is read back after binding. Listening starts
  // before the accept thread does, so clients can connect as soon as the constructor returns.
  tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(local.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(local);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

FakeProvider::~FakeProvider() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex so that a thread between testing its condition and going to sleep cannot
    // miss the notification.
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  // Once the accept thread has ended no connection can be added, so the lists read next are
  // complete.
  impl_->accept_thread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->open_sockets) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out and joined without the lock, because each needs it to remove its
    // socket before ending.
    threads = std::move(impl_->connections);
  }
  for (std::thread& thread : threads) thread.join();
}

void FakeProvider::queue(FakeReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->replies.push_back(std::move(reply));
}

std::vector<RecordedRequest> FakeProvider::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeProvider::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(impl_->mutex);
  // Has no time limit, and counts only requests recorded since the last clear().
  impl_->arrived.wait(lock, [&] { return impl_->requests.size() >= count; });
}

void FakeProvider::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->replies.clear();
  impl_->requests.clear();
}

void FakeProvider::release_held() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->release_generation;
  }
  impl_->released.notify_all();
}

std::vector<std::string> FakeProvider::provider_hosts() {
  return {"api.openai.com", "api.anthropic.com", "generativelanguage.googleapis.com"};
}

FakeReply FakeProvider::echo_reply(const RecordedRequest& request) {
  Json text = "Fake answer to: " + prompt_of(request.body);
  Json body;
  // The target's beginning picks the JSON shape, so a query string after it does no harm; any
  // other target gets the "candidates" form.
  if (request.target.rfind("/v1/chat/completions", 0) == 0) {
    body = {{"id", "fake"}, {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}}}};
  } else if (request.target.rfind("/v1/messages", 0) == 0) {
    body = {{"content", {{{"type", "text"}, {"text", text}}}}};
  } else {
    body = {{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}};
  }
  FakeReply reply;
  reply.body = body.dump();
  return reply;
}

Json FakeProvider::to_json(const RecordedRequest& request) {
  Json headers = Json::array();
  // Each header becomes a [name, value] pair in an array, which keeps the order and repeated names
  // that an object would lose.
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  return Json{{"serverName", request.server_name}, {"method", request.method}, {"target", request.target},
              {"headers", headers}, {"body", request.body}};
}

FakeReply FakeProvider::reply_from_json(const Json& value) {
  FakeReply reply;
  // Missing fields take the defaults given here, so an empty object means status 200 with an empty
  // body; a mode that matches none of the names below leaves the reply's initial mode.
  std::string mode = value.value("mode", "answer");
  if (mode == "stall") reply.mode = FakeReply::Mode::Stall;
  if (mode == "silent") reply.mode = FakeReply::Mode::SilentHandshake;
  if (mode == "cut") reply.mode = FakeReply::Mode::CutBody;
  reply.status = value.value("status", 200);
  reply.reason = value.value("reason", "OK");
  reply.body = value.value("body", "");
  reply.held = value.value("held", false);
  return reply;
}

}  // namespace moskel::testing
