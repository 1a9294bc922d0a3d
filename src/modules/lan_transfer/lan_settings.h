// The time-outs, ports and limits of LAN sharing, fixed for a run. The program uses the defaults;
// tests shrink the time-outs so that a silent peer costs milliseconds. Plain data, any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace moskel::lan {

class WaitCancel;

using Millis = std::chrono::milliseconds;

// The largest body a frame may announce (50 MiB).
inline constexpr std::size_t kMaxFrameBody = 52'428'800;

struct LanSettings {
  // The listening port is the first of these that can be bound; 0 to 0 lets the system choose.
  std::uint16_t first_port = 19750;
  std::uint16_t last_port = 19759;

  // Sending side.
  Millis connect_timeout{10'000};
  Millis sender_read_timeout{60'000};
  Millis answer_timeout{300'000};  // while the remote user decides

  // Receiving side: each read, the greeting (a connection that says nothing holds one of the few
  // slots only this long), the whole greeting and offer, and the whole data frame.
  Millis listener_read_timeout{30'000};
  Millis hello_deadline{5'000};
  Millis handshake_deadline{30'000};
  Millis data_read_timeout{60'000};
  Millis data_deadline{300'000};

  // Every write on every socket, so that a peer that stops reading cannot hold a thread.
  Millis write_timeout{60'000};

  std::size_t max_frame_body = kMaxFrameBody;  // what one file_data may carry
  std::size_t max_control_body = 65'536;    // every other message

  // Sends under way at once: each holds a thread while its peer and the peer's user take their
  // time, so past this many a further send is refused at once instead of taking yet another.
  unsigned max_sends = 32;

  unsigned max_connections = 16;          // incoming connections served at once
  unsigned max_connections_per_address = 4;  // ... and from one address, so others still get in
  unsigned max_pending_offers = 64;       // offers waiting for the user, in total
  unsigned max_pending_per_address = 8;   // ... and from one sender address

  // Ends every wait on a peer when the program closes; none in tests that never close.
  std::shared_ptr<const WaitCancel> closing;

  // The same limits with every time-out set to `timeout` (tests).
  static LanSettings with_timeouts(Millis timeout) {
    LanSettings s;
    s.connect_timeout = s.sender_read_timeout = s.answer_timeout = timeout;
    s.listener_read_timeout = s.hello_deadline = s.handshake_deadline = timeout;
    s.data_read_timeout = s.data_deadline = s.write_timeout = timeout;
    return s;
  }
};

}  // namespace moskel::lan
