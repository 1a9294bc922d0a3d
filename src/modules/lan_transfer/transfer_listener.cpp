/*
 * Opens a listening socket and serves private IPv4 peers on detached threads, one accept loop plus
 * one worker per connection, within a total limit and a limit per address. The threads share one
 * Core by shared pointer, so the stop event stays valid until the last of them lets go. Its mutex
 * guards the stop and loop flags and the connection tables. A connection is counted before its
 * worker starts and dropped when the worker is done; `stop` followed by `join` waits for the loop
 * and the workers.
 */
#include "modules/lan_transfer/transfer_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_read.h"
#include "core/log.h"
#include "modules/lan_transfer/wire_protocol.h"

namespace moskel::lan {

bool is_private_address(std::string_view text) {
  auto parsed = parse_ip_address(text);
  if (!parsed) return false;
  const std::uint8_t* b = parsed->bytes;
  if (!parsed->v6) {
    return b[0] == 10 || b[0] == 127 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) ||
           (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254);
  }
  static const std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(b, loopback, 16) == 0) return true;
  // The first 16 bits decide. The mask 0xffc0 keeps ten of them, so fe9a becomes fe80 and matches
  // while fec0 stays as it is and does not; 0xfe00 keeps seven, so fd12 becomes fc00 and matches.
  std::uint16_t first = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
  return (first & 0xffc0) == 0xfe80 || (first & 0xfe00) == 0xfc00;
}

ListeningSocket::~ListeningSocket() {
  if (fd_ >= 0) ::close(fd_);
}

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept { *this = std::move(other); }

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

int ListeningSocket::release() { return std::exchange(fd_, -1); }

Result<ListeningSocket> find_free_port(std::uint16_t first, std::uint16_t last) {
  // The counter is wider than a port: with `last` at 65535 a 16-bit one would wrap to 0 and the
  // loop could go on without end.
  for (unsigned port = first; port <= last; ++port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 128) == 0) {
      socklen_t size = sizeof address;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
      return ListeningSocket(fd, ntohs(address.sin_port));
    }
    ::close(fd);
  }
  return make_error("No available port found in range " + std::to_string(first) + "-" +
                    std::to_string(last));
}

struct TransferServer::Core {
  int listen_fd = -1;
  int stop_fd = -1;
  std::uint16_t port = 0;
  ReceiverContext context;

  std::mutex mutex;
  std::condition_variable ended;  // the loop or a worker has ended
  bool stopped = false;
  // True from construction, before the loop's thread has run, so that a `join` soon after the
  // start still waits for it.
  bool looping = true;
  std::map<std::shared_ptr<TcpStream>, std::string> live;  // served connections, by peer address
  std::map<std::string, unsigned> live_from;               // how many each address holds
  unsigned peak = 0;

  void add_live(const std::shared_ptr<TcpStream>& stream, const std::string& from) {
    live.emplace(stream, from);
    ++live_from[from];
    peak = std::max<unsigned>(peak, static_cast<unsigned>(live.size()));
  }
  // The caller holds `mutex`, as for `add_live`. A stream that is not listed changes nothing. Of
  // two connections from one address, the first drop leaves a count of 1 and the second erases the
  // entry, so idle addresses do not pile up.
  void drop_live(const std::shared_ptr<TcpStream>& stream) {
    auto it = live.find(stream);
    if (it == live.end()) return;
    auto count = live_from.find(it->second);
    if (count != live_from.end() && --count->second == 0) live_from.erase(count);
    live.erase(it);
  }

  ~Core() {
    if (listen_fd >= 0) ::close(listen_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

namespace {

using Core = TransferServer::Core;

// Serves without the lock and takes it only to leave the table, which is what `join` waits for.
// Its own reference to the core lets it finish after the server object is gone.
void connection_worker(std::shared_ptr<Core> core, std::shared_ptr<TcpStream> stream,
                       std::string from_address) {
  auto served = handle_incoming(*stream, from_address, core->context);
  if (!served) log_line("LAN transfer connection error: " + served.error());
  std::lock_guard lock(core->mutex);
  core->drop_live(stream);
  core->ended.notify_all();
}

// Answers a connection that cannot be served now without giving it a thread.
void refuse(TcpStream& stream, const char* reason) {
  // This runs on the accept loop's thread, so the zero time-out keeps a peer that does not read
  // from holding up other connections.
  stream.set_write_timeout(Millis(0));
  (void)write_message(stream, Reject{"", std::string(reason)});
  stream.shutdown_both();
}

std::string peer_text(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return text;
}

// Runs on the accept loop's thread. The stream owns `fd` from the first line on, so each early
// return closes the connection by dropping the last reference.
void serve(const std::shared_ptr<Core>& core, int fd, const sockaddr_in& peer) {
  auto stream = std::make_shared<TcpStream>(fd);
  stream->watch(core->context.settings.closing);  // and so does the connection kept for its offer
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string from = peer_text(peer);
  if (!is_private_address(from)) {
    stream->shutdown_both();
    return;
  }
  const char* refusal = nullptr;
  {
    std::lock_guard lock(core->mutex);
    // Checked under the same lock that adds the stream: either `stop` finds the stream in its list
    // or this finds `stopped` set, so no connection slips in between.
    if (core->stopped) return;
    const LanSettings& settings = core->context.settings;
    auto held = core->live_from.find(from);
    if (core->live.size() >= settings.max_connections) {
      refusal = "Too many connections";
    } else if (held != core->live_from.end() && held->second >= settings.max_connections_per_address) {
      refusal = "Too many connections from this address";
    } else {
      core->add_live(stream, from);
      try {
        // Started after the stream was counted and while the lock is held, so the worker cannot
        // drop it before this block ends. A failed start takes the entry out again, or `join`
        // would wait for it for ever.
        std::thread(connection_worker, core, stream, from).detach();
      } catch (const std::system_error& failure) {
        core->drop_live(stream);
        log_line(std::string("TCP accept error: cannot start a connection worker: ") + failure.what());
      }
    }
  }
  if (refusal != nullptr) refuse(*stream, refusal);
}

void accept_loop(std::shared_ptr<Core> core) {
  bool pause = false;
  while (true) {
    pollfd fds[2] = {{core->stop_fd, POLLIN, 0}, {core->listen_fd, POLLIN, 0}};
    // After an accept failure (out of descriptors, say) wait a little, on the stop event only.
    int n = ::poll(fds, pause ? 1 : 2, pause ? 100 : -1);
    if (n < 0 && errno != EINTR) {
      log_line("TCP accept error: " + os_error_text(errno));
      pause = true;
      continue;
    }
    if (fds[0].revents != 0) break;
    pause = false;
    // Takes connections until the queue is empty, which needs a non-blocking listener: a blocking
    // accept would hold the loop here, deaf to the stop event.
    while (true) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      int fd = ::accept4(core->listen_fd, reinterpret_cast<sockaddr*>(&peer), &size,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        log_line("TCP accept error: " + os_error_text(errno));
        pause = true;
        break;
      }
      serve(core, fd, peer);
    }
  }
  // Connections still queued are closed unanswered; later ones are refused by the system.
  ::close(std::exchange(core->listen_fd, -1));
  // Comes after the listening descriptor is closed, so that once `join` returns the port no longer
  // listens.
  std::lock_guard lock(core->mutex);
  core->looping = false;
  core->ended.notify_all();
}

}  // namespace

TransferServer::~TransferServer() { stop(); }

void TransferServer::stop() {
  std::vector<std::shared_ptr<TcpStream>> live;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->stopped) return;
    core_->stopped = true;
    // Copied as shared pointers, so the streams stay alive for the shutdown below even if their
    // workers drop them once the lock is released.
    for (const auto& [stream, from] : core_->live) live.push_back(stream);
  }
  std::uint64_t one = 1;
  (void)!::write(core_->stop_fd, &one, sizeof one);
  for (auto& stream : live) stream->shutdown_both();
}

void TransferServer::join() {
  std::unique_lock lock(core_->mutex);
  core_->ended.wait(lock, [this] { return !core_->looping && core_->live.empty(); });
}

std::uint16_t TransferServer::port() const { return core_->port; }

unsigned TransferServer::active_workers() const {
  std::lock_guard lock(core_->mutex);
  return static_cast<unsigned>(core_->live.size());
}

unsigned TransferServer::peak_workers() const {
  std::lock_guard lock(core_->mutex);
  return core_->peak;
}

Result<std::unique_ptr<TransferServer>> start_transfer_server(ListeningSocket socket,
                                                              ReceiverContext context) {
  auto core = std::make_shared<Core>();
  core->port = socket.port();
  // From here the core owns the socket: each early return below drops the last reference, and
  // ~Core closes what was opened.
  core->listen_fd = socket.release();
  core->context = std::move(context);
  int flags = ::fcntl(core->listen_fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(core->listen_fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return make_error("Failed to set non-blocking: " + os_error_text(errno));
  }
  core->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core->stop_fd < 0) return make_error("Failed to create the stop event: " + os_error_text(errno));
  try {
    std::thread(accept_loop, core).detach();
  } catch (const std::system_error& failure) {
    return make_error(std::string("Failed to start the accept loop: ") + failure.what());
  }
  return std::make_unique<TransferServer>(std::move(core));
}

}  // namespace moskel::lan
