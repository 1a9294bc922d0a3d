// The receiving side's shared tables: offers that wait for the user and the connections kept for
// them, each behind its own lock, plus the result records that LAN commands answer with.
// Plain data; any thread, under the table's own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "core/shared.h"
#include "core/json.h"
#include "modules/lan_transfer/tcp_stream.h"

namespace moskel::lan {

enum class TransferStatus : std::uint8_t { Pending = 0, Accepted = 1, Rejected = 2, Completed = 4 };

struct PendingTransfer {
  std::string transfer_id;
  std::string from_peer;
  std::string from_address;
  std::string file_name;
  std::string file_type;
  std::string sha256;
  std::uint64_t file_size = 0;
  TransferStatus status = TransferStatus::Pending;
};

// An offer with whether it may be seen yet: it is listed and answerable only once its connection
// is kept, so that an accept never finds the offer without the connection.
struct OfferSlot {
  PendingTransfer offer;
  bool published = false;
  std::uint64_t serial = 0;  // tells a slot apart from a later one under the same id
};

// `generation` is the run of sharing that may add entries; 0 while sharing is stopped, so a worker
// that outlives a stop cannot add anything.
struct PendingTable {
  std::uint64_t generation = 0;
  std::uint64_t next_serial = 1;
  std::map<std::string, OfferSlot> entries;
  // Offers the user has answered whose answer is still being sent or whose data is still coming
  // in, by serial: each holds a thread, so they count against the bound on waiting offers.
  std::set<std::uint64_t> answering;
};

struct ConnectionTable {
  std::uint64_t generation = 0;
  std::unordered_map<std::string, std::shared_ptr<TcpStream>> entries;
};

using SharedPending = Shared<PendingTable>;
using SharedConnections = Shared<ConnectionTable>;

// The answer of start, stop, send and reject.
struct LanResult {
  bool success = false;
  std::string message;
  std::optional<std::string> transfer_id;
};
void to_json(OrderedJson& j, const LanResult& result);

struct TransferOffer {
  std::string id;
  std::string from_peer;
  std::string file_name;
  std::uint64_t file_size = 0;
  // Where the offer came from: the self-declared name alone lets any sender pose as another.
  std::string from_address;
};
struct TransferOfferList {
  std::vector<TransferOffer> offers;
};
void to_json(OrderedJson& j, const TransferOfferList& list);

struct TransferAcceptResult {
  bool success = false;
  std::optional<std::string> error;
  std::optional<std::string> dsl;  // written as data.dsl
};
// Moves the received text into the answer instead of copying it.
void to_json(OrderedJson& j, TransferAcceptResult&& result);

}  // namespace moskel::lan
