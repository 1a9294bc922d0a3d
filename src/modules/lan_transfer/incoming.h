// The receiving side of a transfer: greeting and offer on an accepted connection, the list of
// waiting offers, and the user's accept (data, digest and text checked before the sender is told
// it arrived) or reject. handle_incoming runs on a listener worker, the complete_* operations on
// the blocking pool, the rest anywhere; no socket I/O happens under a table lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "modules/lan_transfer/lan_settings.h"
#include "modules/lan_transfer/tcp_stream.h"
#include "modules/lan_transfer/transfer_state.h"

namespace moskel::lan {

inline constexpr const char* kProtocolVersion = "2.1.0";

struct Identity {
  std::string device_id;
  std::string device_name;
  std::string version = kProtocolVersion;
};

// What a listener hands every connection it serves.
struct ReceiverContext {
  Identity identity;
  LanSettings settings;
  std::uint64_t generation = 0;
  SharedPending pending;
  SharedConnections connections;
};

// Reads hello, answers hello_ack, reads the offer and keeps it with its connection. Offers beyond
// the limits, and a transfer id whose earlier offer is unfinished, are answered with a reject.
Result<Unit> handle_incoming(TcpStream& stream, const std::string& from_address,
                             const ReceiverContext& context);

// Published offers whose status is Pending and whose sender is still connected, by transfer id
// in byte order. An offer whose sender has hung up is dropped with its connection on the way.
std::vector<PendingTransfer> list_pending(const SharedPending& pending,
                                          const SharedConnections& connections);
TransferOfferList get_pending_transfers(const SharedPending& pending,
                                        const SharedConnections& connections);

// Drops every waiting offer whose sender has closed or reset its connection: it can never send
// the data, and it must not count against the limits on waiting offers.
void drop_abandoned_offers(const SharedPending& pending, const SharedConnections& connections);

// The user's decision on a waiting offer. A decided offer counts as answering (`serial` tells
// which) until `answer_sent` says its accept or reject has ended.
LanResult accept_offer(const SharedPending& pending, const std::string& offer_id,
                       std::uint64_t* serial = nullptr);
LanResult reject_offer(const SharedPending& pending, const std::string& offer_id,
                       std::uint64_t* serial = nullptr);
void answer_sent(const SharedPending& pending, std::uint64_t serial);

// Sends accept, receives the data and checks it; the received text, or why not.
Result<std::string> complete_accept(const std::string& offer_id, const SharedConnections& connections,
                                    const SharedPending& pending, const LanSettings& settings);
// Sends reject with `reason` and closes the kept connection.
Result<Unit> complete_reject(const std::string& offer_id, const std::optional<std::string>& reason,
                             const SharedConnections& connections, const LanSettings& settings);

// Empties both tables and closes every kept connection; `generation` becomes the run that may add
// entries from now on (0 after a stop).
void reset_tables(const SharedPending& pending, const SharedConnections& connections,
                  std::uint64_t generation);

}  // namespace moskel::lan
