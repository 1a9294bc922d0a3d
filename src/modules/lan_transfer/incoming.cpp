/*
 * Turns an accepted connection into an offer the user can answer, and later carries out that
 * answer on the same socket. An offer lives in two tables, its record in one and its connection in
 * the other, joined by transfer id; the two locks are never held together. A new offer is
 * reserved, gets its connection stored and is then published, which makes it visible to listing
 * and deciding. After accept_offer or reject_offer changes the status, complete_accept or
 * complete_reject takes the connection out and talks to the sender. Generation numbers keep
 * handlers of an earlier run from adding entries.
 */
#include "modules/lan_transfer/incoming.h"

#include <poll.h>

#include <algorithm>

#include "core/utf8.h"
#include "modules/lan_transfer/wire_protocol.h"

namespace moskel::lan {

void to_json(OrderedJson& j, const LanResult& result) {
  j = OrderedJson{{"success", result.success}, {"message", result.message}};
  if (result.transfer_id) j["transferId"] = *result.transfer_id;
}

void to_json(OrderedJson& j, const TransferOfferList& list) {
  // Built as an array from the start, so that no offers gives [] and not null.
  OrderedJson offers = OrderedJson::array();
  for (const TransferOffer& offer : list.offers) {
    offers.push_back(OrderedJson{{"id", offer.id},
                                 {"fromPeer", offer.from_peer},
                                 {"fileName", offer.file_name},
                                 {"fileSize", offer.file_size},
                                 {"fromAddress", offer.from_address}});
  }
  j = OrderedJson{{"offers", std::move(offers)}};
}

// Takes the result as an rvalue so that the text, which can be megabytes long, is moved into the
// JSON. The keys error and data are left out when there is nothing to put in them.
void to_json(OrderedJson& j, TransferAcceptResult&& result) {
  j = OrderedJson{{"success", result.success}};
  if (result.error) j["error"] = std::move(*result.error);
  if (result.dsl) {
    OrderedJson data = OrderedJson::object();
    data["dsl"] = std::move(*result.dsl);
    j["data"] = std::move(data);
  }
}

namespace {

// While this holds, the transfer id is taken; an entry in any other status may be overwritten by a
// new offer with the same id.
bool unfinished(const OfferSlot& slot) {
  return slot.offer.status == TransferStatus::Pending || slot.offer.status == TransferStatus::Accepted;
}

// Why an offer cannot be kept, or nothing; decided and reserved in one lock section.
struct Reservation {
  std::optional<std::string> refusal;
  // Identifies this one reservation even if its id is used again later; means something only when
  // refusal is empty.
  std::uint64_t serial = 0;
};

// Checks and insertion share one lock section, so two connections arriving together cannot both
// take the last free place. The new entry stays unpublished, yet already counts as waiting because
// its status is Pending.
Reservation reserve_offer(const ReceiverContext& context, PendingTransfer offer) {
  return context.pending.with([&](PendingTable& table) -> Reservation {
    // A stop or restart since this connection was accepted has changed the table's generation.
    if (table.generation != context.generation) return {"Sharing has stopped", 0};
    auto existing = table.entries.find(offer.transfer_id);
    if (existing != table.entries.end() && unfinished(existing->second)) {
      return {"Transfer id already in use", 0};
    }
    std::size_t waiting = 0, from_sender = 0;
    for (const auto& [id, slot] : table.entries) {
      if (slot.offer.status != TransferStatus::Pending) continue;
      ++waiting;
      if (slot.offer.from_address == offer.from_address) ++from_sender;
    }
    // Decided offers are no longer Pending, so the loop skipped them; they still use a place until
    // answer_sent. With a limit of 64, 60 pending and 4 being answered refuse the next offer.
    waiting += table.answering.size();
    if (waiting >= context.settings.max_pending_offers ||
        from_sender >= context.settings.max_pending_per_address) {
      return {"Too many pending offers", 0};
    }
    // The counter is not reset between runs, so a serial from an earlier run cannot match a newer
    // entry.
    std::uint64_t serial = table.next_serial++;
    std::string id = offer.transfer_id;
    // May replace a finished entry under the same id. The id was copied out first because the
    // offer is moved here.
    table.entries[id] = OfferSlot{std::move(offer), false, serial};
    return {std::nullopt, serial};
  });
}

// Undoes reserve_offer. The serial check leaves the entry alone if the id has meanwhile been
// reserved again by another connection.
void drop_reservation(const SharedPending& pending, const std::string& id, std::uint64_t serial) {
  pending.with([&](PendingTable& table) {
    auto it = table.entries.find(id);
    if (it != table.entries.end() && it->second.serial == serial) table.entries.erase(it);
  });
}

// Removes the connection as it hands it over, so of two callers with the same id only one gets it
// and the other gets null.
std::shared_ptr<TcpStream> take_connection(const SharedConnections& connections,
                                           const std::string& id) {
  return connections.with([&](ConnectionTable& table) -> std::shared_ptr<TcpStream> {
    auto it = table.entries.find(id);
    if (it == table.entries.end()) return nullptr;
    auto stream = std::move(it->second);
    table.entries.erase(it);
    return stream;
  });
}

}  // namespace

// On success the offer owns a duplicate of the socket, so the caller may let go of its own stream.
// Failures after the reservation must give it back, or it would go on using a place and blocking
// its id.
Result<Unit> handle_incoming(TcpStream& stream, const std::string& from_address,
                             const ReceiverContext& context) {
  const LanSettings& settings = context.settings;
  stream.set_read_timeout(settings.listener_read_timeout);
  stream.set_write_timeout(settings.write_timeout);
  Clock::time_point connected = Clock::now();
  // Both deadlines run from the moment of connection. By default the hello must be in within 5 s;
  // one that arrives after 4 s leaves 26 s of the 30 for the rest of the handshake.
  stream.set_deadline(connected + std::min(settings.hello_deadline, settings.handshake_deadline));

  auto first = read_message(stream, settings.max_control_body);
  if (!first) return make_error(first.error());
  const auto* hello = std::get_if<Hello>(&*first);
  if (!hello) return make_error("Expected Hello message");
  std::string from_peer = hello->peer_name;
  stream.set_deadline(connected + settings.handshake_deadline);

  auto wrote = write_message(stream, HelloAck{context.identity.device_id,
                                              context.identity.device_name,
                                              context.identity.version});
  if (!wrote) return make_error(wrote.error());

  auto second = read_message(stream, settings.max_control_body);
  if (!second) return make_error(second.error());
  auto* offer = std::get_if<FileOffer>(&*second);
  if (!offer) return make_error("Expected FileOffer message");

  std::string id = offer->transfer_id;
  drop_abandoned_offers(context.pending, context.connections);  // only live offers count
  Reservation reservation = reserve_offer(
      context, PendingTransfer{offer->transfer_id, std::move(from_peer), from_address,
                               std::move(offer->file_name), std::move(offer->file_type),
                               std::move(offer->sha256), offer->file_size, TransferStatus::Pending});
  if (reservation.refusal) {
    // The sender is waiting for an answer to its offer, so a refusal goes out as an ordinary
    // Reject with the reason in it.
    auto refused = write_message(stream, Reject{id, *reservation.refusal});
    if (!refused) return make_error(refused.error());
    return make_error("Offer refused: " + *reservation.refusal);
  }

  auto clone = stream.try_clone();
  if (!clone) {
    drop_reservation(context.pending, id, reservation.serial);
    return make_error("Failed to clone stream: " + clone.error());
  }
  // The offer may wait for the user far longer than the handshake was allowed to take.
  clone->set_deadline(std::nullopt);
  auto kept = std::make_shared<TcpStream>(std::move(*clone));

  // Declared outside the lock section so that an old connection under this id is carried out of it
  // and closed afterwards.
  std::shared_ptr<TcpStream> replaced;
  bool stored = context.connections.with([&](ConnectionTable& table) {
    // reset_tables may have run since the reservation. A connection stored now would miss its
    // sweep and stay open after the stop.
    if (table.generation != context.generation) return false;
    auto& slot = table.entries[id];
    replaced = std::move(slot);
    slot = kept;
    return true;
  });
  replaced.reset();  // an answered offer's leftover connection, closed outside the lock
  if (!stored) {
    drop_reservation(context.pending, id, reservation.serial);
    return make_error("Sharing has stopped");
  }

  // Publishing comes last, so an offer the user can see already has its connection stored. In
  // between, a reset or drop_abandoned_offers on another thread may have removed the entry; the
  // serial also catches a new entry under the same id.
  bool published = context.pending.with([&](PendingTable& table) {
    auto it = table.entries.find(id);
    if (table.generation != context.generation || it == table.entries.end() ||
        it->second.serial != reservation.serial) {
      return false;
    }
    it->second.published = true;
    return true;
  });
  if (!published) {
    // The entry is gone but our connection may still be in its table. The lookup goes by id alone,
    // so the pointer is compared to see whose connection came back.
    auto back = take_connection(context.connections, id);
    if (back && back != kept) {
      // Someone else's connection; put it back.
      context.connections.with([&](ConnectionTable& table) { table.entries.emplace(id, std::move(back)); });
    }
    // The same failure has two causes; an unchanged generation means the run goes on and only this
    // offer was dropped.
    bool running = context.pending.with(
        [&](const PendingTable& table) { return table.generation == context.generation; });
    return make_error(running ? "Offer withdrawn: the sender closed the connection" : "Sharing has stopped");
  }
  return Unit{};
}

namespace {

// True once the sender has closed, half-closed or reset the connection; asks without waiting.
bool sender_gone(const TcpStream& stream) {
  // Only POLLRDHUP has to be asked for; poll reports hang-up, error and invalid descriptor
  // unasked. The zero timeout makes this cheap enough to call under the table lock.
  pollfd p{stream.fd(), POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

void drop_abandoned_offers(const SharedPending& pending, const SharedConnections& connections) {
  // Holds the removed streams until the function returns, which moves their closing out of the
  // lock sections.
  std::vector<std::pair<std::string, std::shared_ptr<TcpStream>>> gone;
  connections.with([&](ConnectionTable& table) {
    for (auto it = table.entries.begin(); it != table.entries.end();) {
      if (sender_gone(*it->second)) {
        gone.emplace_back(it->first, std::move(it->second));
        it = table.entries.erase(it);
      } else {
        ++it;
      }
    }
  });
  if (gone.empty()) return;
  pending.with([&](PendingTable& table) {
    for (const auto& [id, stream] : gone) {
      auto it = table.entries.find(id);
      // An offer the user has already decided keeps its record; only its connection is gone, so
      // completing it fails with "Connection not found".
      if (it != table.entries.end() && it->second.offer.status == TransferStatus::Pending) {
        table.entries.erase(it);
      }
    }
  });
  // The connections close here, outside both locks.
}

std::vector<PendingTransfer> list_pending(const SharedPending& pending,
                                          const SharedConnections& connections) {
  drop_abandoned_offers(pending, connections);
  return pending.with([](const PendingTable& table) {
    std::vector<PendingTransfer> list;
    // std::map keeps its keys in byte order, a prefix first.
    for (const auto& [id, slot] : table.entries) {
      // An unpublished offer may not have its connection stored yet, so it stays hidden.
      if (slot.published && slot.offer.status == TransferStatus::Pending) list.push_back(slot.offer);
    }
    return list;
  });
}

TransferOfferList get_pending_transfers(const SharedPending& pending,
                                        const SharedConnections& connections) {
  TransferOfferList list;
  // The list holds copies made under the lock, so moving strings out of it leaves the table
  // untouched.
  for (PendingTransfer& offer : list_pending(pending, connections)) {
    list.offers.push_back(TransferOffer{std::move(offer.transfer_id), std::move(offer.from_peer),
                                        std::move(offer.file_name), offer.file_size,
                                        std::move(offer.from_address)});
  }
  return list;
}

namespace {

// Test and change happen under one lock, so when two answers race for an offer the first wins and
// the second hears that it is not pending. Nothing is sent here; the caller follows up with
// complete_accept or complete_reject and then answer_sent.
LanResult decide(const SharedPending& pending, const std::string& offer_id, TransferStatus to,
                 const char* done, std::uint64_t* serial) {
  return pending.with([&](PendingTable& table) {
    auto it = table.entries.find(offer_id);
    if (it == table.entries.end() || !it->second.published) {
      return LanResult{false, "Transfer not found", offer_id};
    }
    if (it->second.offer.status != TransferStatus::Pending) {
      return LanResult{false, "Transfer is not in pending state", offer_id};
    }
    it->second.offer.status = to;
    // Keeps the offer counted against the limit while its answer is under way. The serial is used
    // rather than the id, since a rejected offer's id can be reserved again before answer_sent.
    table.answering.insert(it->second.serial);
    if (serial != nullptr) *serial = it->second.serial;
    return LanResult{true, done, offer_id};
  });
}

// Does nothing if the entry is gone, as after a reset during the transfer.
void set_status(const SharedPending& pending, const std::string& id, TransferStatus status) {
  pending.with([&](PendingTable& table) {
    auto it = table.entries.find(id);
    if (it != table.entries.end()) it->second.offer.status = status;
  });
}

}  // namespace

LanResult accept_offer(const SharedPending& pending, const std::string& offer_id, std::uint64_t* serial) {
  return decide(pending, offer_id, TransferStatus::Accepted, "Transfer accepted", serial);
}

LanResult reject_offer(const SharedPending& pending, const std::string& offer_id, std::uint64_t* serial) {
  return decide(pending, offer_id, TransferStatus::Rejected, "Transfer rejected", serial);
}

void answer_sent(const SharedPending& pending, std::uint64_t serial) {
  pending.with([&](PendingTable& table) { table.answering.erase(serial); });
}

Result<std::string> complete_accept(const std::string& offer_id, const SharedConnections& connections,
                                    const SharedPending& pending, const LanSettings& settings) {
  // Taken out of the table, the connection belongs to this call alone and is let go on each return
  // path.
  auto stream = take_connection(connections, offer_id);
  if (!stream) return make_error("Connection not found for transfer");
  // The digest is copied out because the entry may vanish once the lock is released.
  auto digest = pending.with([&](const PendingTable& table) -> std::optional<std::string> {
    auto it = table.entries.find(offer_id);
    if (it == table.entries.end()) return std::nullopt;
    return it->second.offer.sha256;
  });
  if (!digest) return make_error("Offer not found");

  stream->set_read_timeout(settings.data_read_timeout);
  stream->set_write_timeout(settings.write_timeout);
  // One limit for accept, data and verdict together; a sender trickling bytes could otherwise keep
  // within the read timeout for ever.
  stream->set_deadline(Clock::now() + settings.data_deadline);

  auto wrote = write_message(*stream, Accept{offer_id});
  if (!wrote) return make_error(wrote.error());

  auto message = read_file_data(*stream, settings.max_frame_body);
  if (!message) return make_error("Failed to receive file data: " + message.error());
  auto* file_data = std::get_if<ReceivedData>(&*message);
  if (!file_data) return make_error("Unexpected message (expected FileData)");

  auto& decoded = file_data->bytes;
  // The sender hears `complete` true only once the data is known to be whole and readable.
  std::optional<std::string> failure;
  // The order matters: the bytes exist only if decoding worked, and the text check is worth doing
  // only on data that matches the digest announced in the offer.
  if (!decoded) {
    failure = "Base64 decode failed: " + decoded.error();
  } else if (file_data->sha256 != *digest) {
    failure = "SHA256 verification failed";
  } else if (!is_valid_utf8(*decoded)) {
    failure = "Failed to decode transfer data as UTF-8: invalid UTF-8 sequence";
  }
  // The verdict is sent for bad data too, so the sender need not wait for its timeout. A fault in
  // the data is then reported ahead of a failure to send the verdict.
  auto told = write_message(*stream, Complete{offer_id, !failure});
  if (failure) return make_error(*failure);
  // Even good data is discarded if the sender could not be told, so both sides see the transfer as
  // failed.
  if (!told) return make_error(told.error());

  set_status(pending, offer_id, TransferStatus::Completed);
  return std::move(*decoded);
}

Result<Unit> complete_reject(const std::string& offer_id, const std::optional<std::string>& reason,
                             const SharedConnections& connections, const LanSettings& settings) {
  auto stream = take_connection(connections, offer_id);
  if (!stream) return make_error("Connection not found for transfer");
  stream->set_write_timeout(settings.write_timeout);
  auto wrote = write_message(*stream, Reject{offer_id, reason});
  // Shutdown acts on the socket itself, so the connection ends even if a duplicate descriptor is
  // still open. It runs before the write is checked, so a failed write ends it too.
  stream->shutdown_both();
  if (!wrote) return make_error(wrote.error());
  return Unit{};
}

// Each table gets its new generation in the same lock section that empties it, so a handler from
// the old run either stored its entry before and loses it here, or fails its own check afterwards.
// The answering set is kept, since answers under way still end with answer_sent.
void reset_tables(const SharedPending& pending, const SharedConnections& connections,
                  std::uint64_t generation) {
  std::unordered_map<std::string, std::shared_ptr<TcpStream>> closing;
  connections.with([&](ConnectionTable& table) {
    table.generation = generation;
    // Swapping keeps the lock short; the sockets are shut down after it is released.
    closing.swap(table.entries);
  });
  // The sender sees its connection end at once.
  for (auto& [id, stream] : closing) stream->shutdown_both();
  closing.clear();
  pending.with([&](PendingTable& table) {
    table.generation = generation;
    table.entries.clear();
  });
}

}  // namespace moskel::lan
