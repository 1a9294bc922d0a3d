/*
 * Moves LAN sharing through its phases Stopped, Starting, Running and Stopping, and serves the
 * sends, offers and listings that use the same AppState. Start and stop each claim a phase under
 * the lifecycle lock, do their slow work outside it and publish the resulting phase last, so
 * neither overlaps the other. Sends, accepts and rejects settle at once what they can, then hand
 * the network part to wait_on_peer. Those lambdas hold AppState by reference, so it must outlive
 * them.
 */
#include "commands/lan_commands.h"

#include <exception>

#include "modules/lan_transfer/incoming.h"
#include "modules/lan_transfer/sender.h"
#include "modules/lan_transfer/tcp_stream.h"
#include "modules/lan_transfer/transfer_listener.h"

namespace moskel::commands {

namespace {

lan::Identity identity_of(const AppState& state) {
  return lan::Identity{state.device_id, state.device_name, lan::kProtocolVersion};
}

// Sets the phase without looking at the present one, so only the call that claimed the transition
// may use it.
void set_phase(AppState& state, SharingPhase phase) {
  state.sharing_lifecycle.with([&](SharingLifecycle& life) { life.phase = phase; });
}

// Takes the value out under its lock, so that whatever stopping it costs happens outside.
template <typename T>
std::shared_ptr<T> take(const Shared<std::shared_ptr<T>>& cell) {
  // Leaving null behind means that of two callers only one gets the pointer, and the other finds
  // nothing to stop.
  return cell.with([](std::shared_ptr<T>& held) { return std::exchange(held, nullptr); });
}

}  // namespace

Result<lan::LanResult> start_lan_sharing(AppState& state) {
  std::uint64_t run = 0;
  // Check and claim share one lock, so of two simultaneous starts one gets the refusal. A call
  // during Starting or Stopping is refused too, with the same text.
  bool may_start = state.sharing_lifecycle.with([&](SharingLifecycle& life) {
    if (life.phase != SharingPhase::Stopped) return false;
    life.phase = SharingPhase::Starting;
    run = ++life.starts;
    return true;
  });
  if (!may_start) return lan::LanResult{false, "LAN sharing is already running", std::nullopt};

  const lan::LanSettings& settings = state.lan_settings;
  auto socket = lan::find_free_port(settings.first_port, settings.last_port);
  if (!socket) {
    set_phase(state, SharingPhase::Stopped);
    return make_error(socket.error());
  }
  // Read before the socket is moved into the server, since the port is still needed afterwards for
  // the status and the message.
  std::uint16_t port = socket->port();

  auto discovery = state.discovery->start(
      lan::Advertisement{state.device_id, state.device_name, port, lan::kProtocolVersion}, state.peers);
  if (!discovery) {
    set_phase(state, SharingPhase::Stopped);
    return make_error(discovery.error());
  }
  std::shared_ptr<lan::DiscoveryService> service = std::move(*discovery);

  // The tables and the receiver context get the same run number. The reset must come before the
  // server starts, or it could wipe an offer that had already arrived.
  lan::reset_tables(state.pending_transfers, state.open_connections, run);
  auto server = lan::start_transfer_server(
      std::move(*socket), lan::ReceiverContext{identity_of(state), settings, run,
                                               state.pending_transfers, state.open_connections});
  if (!server) {
    // Nothing stays advertised for a listener that is not there.
    service->stop();
    lan::reset_tables(state.pending_transfers, state.open_connections, 0);
    // Cleared only after the service was told to stop, because discovery was given this map to
    // fill.
    state.peers.with([](lan::PeerMap& peers) { peers.clear(); });
    set_phase(state, SharingPhase::Stopped);
    return make_error(server.error());
  }

  // Both handles are stored before the phase becomes Running. A stop acts only on Running, so it
  // finds both of them in place.
  state.mdns_registration.set(std::move(service));
  state.server_handle.set(std::shared_ptr<lan::TransferServer>(std::move(*server)));
  state.sharing_port.set(port);
  state.sharing_running.set(true);
  set_phase(state, SharingPhase::Running);
  return lan::LanResult{true, "LAN sharing started on port " + std::to_string(port), std::nullopt};
}

lan::LanResult stop_lan_sharing(AppState& state) {
  bool may_stop = state.sharing_lifecycle.with([](SharingLifecycle& life) {
    if (life.phase != SharingPhase::Running) return false;
    life.phase = SharingPhase::Stopping;
    return true;
  });
  if (!may_stop) return lan::LanResult{false, "LAN sharing is not running", std::nullopt};

  // The advertisement goes before the listener, so that peers are not pointed at a port that no
  // longer answers.
  if (auto service = take(state.mdns_registration)) service->stop();
  if (auto server = take(state.server_handle)) server->stop();
  lan::reset_tables(state.pending_transfers, state.open_connections, 0);
  state.sharing_running.set(false);
  state.peers.with([](lan::PeerMap& peers) { peers.clear(); });
  // Comes last: a start let in any earlier could have its fresh tables and peers wiped by the
  // lines above.
  set_phase(state, SharingPhase::Stopped);
  return lan::LanResult{true, "LAN sharing stopped", std::nullopt};
}

// Each value is read under its own lock, so the object is not one snapshot: a stop landing between
// the reads can give isRunning true with peerCount 0.
Json get_lan_sharing_status(AppState& state) {
  Json status = Json::object();
  status["isRunning"] = state.sharing_running.get();
  // Stopping does not reset the port, so it counts only together with isRunning.
  status["port"] = state.sharing_port.get();
  status["peerCount"] = state.peers.with([](const lan::PeerMap& peers) { return peers.size(); });
  // Sharing can run while no peer can find it (its name is still being claimed, or the responder
  // failed); the log says why.
  status["announced"] =
      state.mdns_registration.with([](const std::shared_ptr<lan::DiscoveryService>& service) {
        return service && service->announced();
      });
  return status;
}

lan::LanPeerList get_lan_peers(AppState& state) { return lan::get_lan_peers(state.peers); }

PeerWait<Result<lan::LanResult>> send_project_to_peer(AppState& state, std::string peer_address,
                                                      std::uint16_t peer_port, std::string project_name,
                                                      std::string project_data) {
  using Outcome = Result<lan::LanResult>;
  if (!state.sharing_running.get()) {
    return answer_now<Outcome>(lan::LanResult{false, "LAN sharing is not running. Start sharing first.", std::nullopt});
  }
  WaitPlaces::Place place = state.send_places.take();
  if (!place) return answer_now<Outcome>(lan::LanResult{false, kTooManySendsText, std::nullopt});
  // The body never reads `place`; capturing it keeps the place taken while the send waits. The
  // strings are moved in because the work outlives this call.
  return wait_on_peer<Outcome>([&state, place, peer_address = std::move(peer_address), peer_port,
                               project_name = std::move(project_name),
                               project_data = std::move(project_data)]() -> Outcome {
    try {
      return lan::send_project(peer_address, peer_port, identity_of(state), project_name, project_data,
                               state.lan_settings);
    } catch (const std::exception& failure) {
      // An exception becomes an error Result, whereas the refusals above are ordinary results
      // whose success is false.
      return make_error(std::string("Send task failed: ") + failure.what());
    }
  });
}

lan::TransferOfferList get_pending_transfers(AppState& state) {
  return lan::get_pending_transfers(state.pending_transfers, state.open_connections);
}

PeerWait<Result<lan::TransferAcceptResult>> accept_transfer(AppState& state, const std::string& offer_id) {
  using Outcome = Result<lan::TransferAcceptResult>;
  std::uint64_t serial = 0;
  // The decision falls before any waiting, so an offer that cannot be accepted is answered at
  // once. The serial filled in here names the offer to answer_sent later.
  lan::LanResult decided = lan::accept_offer(state.pending_transfers, offer_id, &serial);
  if (!decided.success) return answer_now<Outcome>(lan::TransferAcceptResult{false, decided.message, std::nullopt});
  return wait_on_peer<Outcome>([&state, offer_id, serial]() -> Outcome {
    // The destructor reports the answer as sent on each way out: text received, failure or
    // exception. It stands outside the try block so that the catch path is covered as well.
    struct Sent {
      AppState& state;
      std::uint64_t serial;
      ~Sent() { lan::answer_sent(state.pending_transfers, serial); }
    } sent{state, serial};
    try {
      auto text = lan::complete_accept(offer_id, state.open_connections, state.pending_transfers,
                                       state.lan_settings);
      // A transfer that fails in the ordinary way still yields a result, with success false and
      // the reason as its message.
      if (!text) return lan::TransferAcceptResult{false, text.error(), std::nullopt};
      return lan::TransferAcceptResult{true, std::nullopt, std::move(*text)};
    } catch (const std::exception& failure) {
      return make_error(std::string("Accept task failed: ") + failure.what());
    }
  });
}

PeerWait<lan::LanResult> reject_transfer(AppState& state, const std::string& offer_id) {
  std::uint64_t serial = 0;
  lan::LanResult decided = lan::reject_offer(state.pending_transfers, offer_id, &serial);
  if (!decided.success) return answer_now(decided);
  // `decided` is copied in and returned unchanged, so the page gets the same answer however the
  // network part ends. The id is copied too, since the caller's reference may be gone by then.
  return wait_on_peer<lan::LanResult>([&state, offer_id, serial, decided] {
    try {
      (void)lan::complete_reject(offer_id, std::string("User rejected"), state.open_connections,
                                 state.lan_settings);
    } catch (const std::exception&) {
      // The user's decision stands whether or not the refusal reached the sender.
    }
    lan::answer_sent(state.pending_transfers, serial);
    return decided;
  });
}

void close_lan_sharing(AppState& state) {
  // Cancelled first so that waits on peers end early and the join below is not held up by them.
  if (state.lan_settings.closing) state.lan_settings.closing->cancel();
  if (auto service = take(state.mdns_registration)) service->stop();
  if (auto server = take(state.server_handle)) {
    server->stop();
    // Only closing waits for the server to finish; an ordinary stop does not. The tables are reset
    // after the join, so the server cannot add an offer behind the reset.
    server->join();
  }
  lan::reset_tables(state.pending_transfers, state.open_connections, 0);
  state.sharing_running.set(false);
  state.peers.with([](lan::PeerMap& peers) { peers.clear(); });
}

}  // namespace moskel::commands
