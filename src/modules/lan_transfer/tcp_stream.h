// A TCP connection as LAN sharing uses it: non-blocking underneath, every read and write bounded
// by a time-out (and optionally by a deadline for a whole exchange), never raising SIGPIPE.
// One thread reads or writes a stream at a time; `shutdown_both` may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "modules/lan_transfer/lan_settings.h"

namespace moskel::lan {

using Clock = std::chrono::steady_clock;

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
  Wait wait_for(short events, Millis timeout, int& error) const;

  int fd_ = -1;
  Millis read_timeout_{60'000};
  Millis write_timeout_{60'000};
  std::optional<Clock::time_point> deadline_;
};

// An IPv4 or IPv6 address text without port, parsed; the error is the parser's description.
struct IpAddress {
  bool v6 = false;
  std::uint8_t bytes[16] = {};
};
Result<IpAddress> parse_ip_address(std::string_view text);
// "a.b.c.d:port" or "[v6]:port".
std::string address_with_port(std::string_view address, std::uint16_t port);

// Connects within `timeout`; the error is the system's description.
Result<TcpStream> connect_to(const IpAddress& address, std::uint16_t port, Millis timeout);

}  // namespace moskel::lan
