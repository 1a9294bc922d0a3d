// LAN peers on 127.0.0.1 that leave the other side waiting: a listener that takes connections and
// never says a word, and a sender that greets, offers a workspace and then sends only what its
// test writes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "modules/lan_transfer/tcp_stream.h"
#include "modules/lan_transfer/wire_protocol.h"
#include "support/lan_peer.h"

namespace moskel::testing {

// A peer that takes connections on 127.0.0.1 and never says a word; port 0 when it could not listen.
class SilentPeer {
 public:
  SilentPeer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Room for every send of these tests in the system's queue, accepted or not.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 512) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentPeer() { ::close(fd_); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // The next connection, once its greeting has arrived: its sender now waits for the answer. A
  // closed stream when what arrived was no greeting.
  lan::TcpStream take_greeted() {
    lan::TcpStream stream(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    stream.set_read_timeout(std::chrono::milliseconds(10'000));
    auto hello = lan::read_message(stream);
    if (!hello || !std::holds_alternative<lan::Hello>(*hello)) return lan::TcpStream();
    return stream;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// A sender written byte by byte: greeting, offer, then the data it is told to send.
struct RawSender {
  RawSender(std::uint16_t port, const std::string& id, const std::string& sha256,
            std::uint64_t size = 4, const char* from = nullptr)
      : stream(connect_loopback(port, from)) {
    hello_ok = lan::write_message(stream, lan::Hello{"peer", "raw", "2.1.0"}).ok() &&
               lan::read_message(stream).ok() &&
               lan::write_message(stream, lan::FileOffer{id, "f.moskel", size, "project", sha256}).ok();
  }
  lan::TcpStream stream;
  bool hello_ok = false;
};

}  // namespace moskel::testing
