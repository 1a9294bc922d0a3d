// The transfer listener: binds the first free port of the range on every IPv4 interface, accepts
// connections from private addresses only and serves each on a worker thread of its own, up to a
// fixed number at once and a smaller number per address. Started and stopped by the sharing
// commands (any thread); the accept loop waits on the socket and a stop event, never on a timer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/result.h"
#include "modules/lan_transfer/incoming.h"
#include "modules/lan_transfer/tcp_stream.h"

namespace moskel::lan {

// True for IPv4 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16 and IPv6 ::1, fe80::/10, fc00::/7.
bool is_private_address(std::string_view text);

// A bound, listening IPv4 socket and its port. The socket found free is the one that listens,
// so no other program can take the port in between.
class ListeningSocket {
 public:
  ListeningSocket() = default;
  ListeningSocket(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~ListeningSocket();
  ListeningSocket(ListeningSocket&& other) noexcept;
  ListeningSocket& operator=(ListeningSocket&& other) noexcept;
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  int release();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// "No available port found in range {}-{}" when none of first..last can be bound.
Result<ListeningSocket> find_free_port(std::uint16_t first, std::uint16_t last);

// The running listener; destroying it (or `stop`) ends the accept loop and shuts down the
// connections its workers still read, so no worker outlives sharing by more than a moment.
class TransferServer {
 public:
  struct Core;
  explicit TransferServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~TransferServer();
  TransferServer(const TransferServer&) = delete;
  TransferServer& operator=(const TransferServer&) = delete;

  void stop();
  // After `stop`: waits until the accept loop and every connection worker have ended (at once,
  // since `stop` ended their connections).
  void join();
  std::uint16_t port() const;
  // Workers running now, and the most that ever ran at once.
  unsigned active_workers() const;
  unsigned peak_workers() const;

 private:
  std::shared_ptr<Core> core_;
};

// Starts the accept loop on `socket`; "Failed to set non-blocking: {}" or a thread start failure
// leaves nothing running.
Result<std::unique_ptr<TransferServer>> start_transfer_server(ListeningSocket socket,
                                                              ReceiverContext context);

}  // namespace moskel::lan
