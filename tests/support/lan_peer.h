// Helpers for LAN tests: a raw peer on a loopback socket that writes and reads frames byte by
// byte as a test scripts it, and a wait on a condition with an upper bound.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "modules/lan_transfer/tcp_stream.h"
#include "modules/lan_transfer/wire_protocol.h"

namespace moskel::testing {

// Polls `done` until it holds; false when it never did within `limit` (a fault, not a race).
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::string frame(std::string_view body) {
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)};
  return out + std::string(body);
}

inline std::string length_only(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

inline lan::TcpStream connect_loopback(std::uint16_t port, const char* from = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return lan::TcpStream();
  }
  lan::TcpStream stream(fd);
  stream.set_read_timeout(std::chrono::milliseconds(10'000));
  stream.set_write_timeout(std::chrono::milliseconds(10'000));
  return stream;
}

// Reads until the other side closes; what arrived before that, or nullopt when it stayed open.
inline std::optional<std::string> read_to_end(lan::TcpStream& stream) {
  std::string all;
  char buffer[4096];
  while (true) {
    auto n = stream.read_some(buffer, sizeof buffer);
    if (!n) {
      // A reset after the peer's last bytes also ends the stream.
      if (n.error().find("reset") != std::string::npos) return all;
      return std::nullopt;
    }
    if (*n == 0) return all;
    all.append(buffer, *n);
  }
}

}  // namespace moskel::testing
