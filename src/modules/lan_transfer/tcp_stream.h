// A TCP connection as LAN sharing uses it: non-blocking underneath, every read and write bounded
// by a time-out (and optionally by a deadline for a whole exchange) and ended at once when the
// program closes, never raising SIGPIPE. One thread reads or writes a stream at a time;
// `shutdown_both` and `WaitCancel::cancel` may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "modules/lan_transfer/lan_settings.h"

namespace moskel::lan {

using Clock = std::chrono::steady_clock;

// Ends, at once and for good, every wait of the connections that watch it (connecting, reading,
// writing): the program is closing, and no thread of it may wait out a silent peer.
class WaitCancel {
 public:
  WaitCancel();
  ~WaitCancel();
  WaitCancel(const WaitCancel&) = delete;
  WaitCancel& operator=(const WaitCancel&) = delete;

  void cancel() const;
  bool cancelled() const { return cancelled_.load(); }
  // Readable from the first `cancel` on.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  mutable std::atomic<bool> cancelled_ = false;
};

class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int fd);  // takes ownership; switches the descriptor to non-blocking
  ~TcpStream();
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  void set_read_timeout(Millis timeout) { read_timeout_ = timeout; }
  void set_write_timeout(Millis timeout) { write_timeout_ = timeout; }
  // Reads and writes after this point in time fail as timed out; nullopt lifts it.
  void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  // Reads and writes fail at once once `cancel` has been cancelled; a clone watches it too.
  void watch(std::shared_ptr<const WaitCancel> cancel) { cancel_ = std::move(cancel); }

  // Up to `size` bytes; 0 means the peer closed its side.
  Result<std::size_t> read_some(char* data, std::size_t size);
  // Exactly `size` bytes; the end of the stream before that reads "failed to fill whole buffer".
  Result<Unit> read_exact(char* data, std::size_t size);
  // All of the bytes; `written` tells how far it got.
  Result<Unit> write_all(std::string_view bytes, std::size_t* written = nullptr);

  // A second handle on the same connection (the system's descriptor duplication).
  Result<TcpStream> try_clone() const;
  // Ends both directions so that a thread blocked on this connection wakes up at once.
  void shutdown_both() const;
  void close();

 private:
  enum class Wait { Ready, TimedOut, Failed };
  bool cancelled() const { return cancel_ && cancel_->cancelled(); }
  Wait wait_for(short events, Millis timeout, int& error) const;

  int fd_ = -1;
  Millis read_timeout_{60'000};
  Millis write_timeout_{60'000};
  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<const WaitCancel> cancel_;
};

// An IPv4 or IPv6 address text without port, parsed; the error is the parser's description.
struct IpAddress {
  bool v6 = false;
  std::uint8_t bytes[16] = {};
};
Result<IpAddress> parse_ip_address(std::string_view text);
// "a.b.c.d:port" or "[v6]:port".
std::string address_with_port(std::string_view address, std::uint16_t port);

// Connects within `timeout`, unless `cancel` ends the wait first; the error is the system's
// description. The stream watches `cancel`.
Result<TcpStream> connect_to(const IpAddress& address, std::uint16_t port, Millis timeout,
                             std::shared_ptr<const WaitCancel> cancel = nullptr);

}  // namespace moskel::lan
