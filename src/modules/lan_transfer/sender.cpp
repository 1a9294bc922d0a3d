/*
 * Sends one project to a peer in a fixed sequence: Hello and HelloAck, FileOffer and the user's
 * answer, file data and Complete. Each step must succeed before the next, and the first failure
 * ends the exchange with a message naming the step. The peer may answer Reject in place of
 * HelloAck or Accept. The stream is local, so returning at any point closes the connection.
 */
#include "modules/lan_transfer/sender.h"

#include "core/uuid.h"
#include "modules/lan_transfer/wire_protocol.h"

namespace moskel::lan {

namespace {

// The id is given only once an offer has been made; failures before that have no transfer to name.
LanResult failed(std::string message, std::optional<std::string> id = std::nullopt) {
  return LanResult{false, std::move(message), std::move(id)};
}

std::string rejection(const Reject& reject) {
  return "Transfer rejected: " + reject.reason.value_or("No reason given");
}

}  // namespace

LanResult send_project(const std::string& peer_address, std::uint16_t peer_port,
                       const Identity& identity, const std::string& project_name,
                       const std::string& project_data, const LanSettings& settings) {
  auto address = parse_ip_address(peer_address);
  if (!address) return failed("Invalid peer IP address '" + peer_address + "': " + address.error());
  auto connected = connect_to(*address, peer_port, settings.connect_timeout, settings.closing);
  if (!connected) {
    return failed("Failed to connect to " + address_with_port(peer_address, peer_port) + ": " +
                  connected.error());
  }
  TcpStream& stream = *connected;
  stream.set_read_timeout(settings.sender_read_timeout);
  stream.set_write_timeout(settings.write_timeout);

  auto wrote = write_message(stream, Hello{identity.device_id, identity.device_name, identity.version});
  if (!wrote) {
    // A listener that cannot serve us says why and closes, perhaps before our greeting is out.
    auto refusal = read_message(stream, settings.max_control_body);
    if (refusal) {
      if (const auto* reject = std::get_if<Reject>(&*refusal)) return failed(rejection(*reject));
    }
    return failed("Hello failed: " + wrote.error());
  }
  auto ack = read_message(stream, settings.max_control_body);
  if (!ack) return failed("HelloAck failed: " + ack.error());
  if (const auto* reject = std::get_if<Reject>(&*ack)) return failed(rejection(*reject));
  if (!std::holds_alternative<HelloAck>(*ack)) return failed("Unexpected response (expected HelloAck)");

  // A new id for each call, so a repeated send does not clash with an earlier offer the peer still
  // holds.
  std::string id = new_uuid_v4();
  // Size and digest describe the raw project text, not its encoded form on the wire. The receiver
  // keeps this digest and compares the data with it.
  wrote = write_message(stream, FileOffer{id, project_name + ".moskel", project_data.size(),
                                          "project", sha256_hex(project_data)});
  if (!wrote) return failed("FileOffer failed: " + wrote.error(), id);

  // A person decides now, so the read timeout rises from 60 s to 300 s by default; it drops back
  // once the answer is in.
  stream.set_read_timeout(settings.answer_timeout);
  auto answer = read_message(stream, settings.max_control_body);
  if (!answer) return failed("No response from peer: " + answer.error(), id);
  if (const auto* reject = std::get_if<Reject>(&*answer)) return failed(rejection(*reject), id);
  if (!std::holds_alternative<Accept>(*answer)) {
    return failed("Unexpected response (expected Accept/Reject)", id);
  }

  stream.set_read_timeout(settings.sender_read_timeout);
  wrote = write_file_data(stream, id, project_data);
  if (!wrote) return failed("FileData send failed: " + wrote.error(), id);

  // Sending all the bytes is not yet success: the receiver first checks encoding, digest and
  // UTF-8, and answers false if one of them fails.
  auto verdict = read_message(stream, settings.max_control_body);
  if (!verdict) return failed("Complete response failed: " + verdict.error(), id);
  const auto* complete = std::get_if<Complete>(&*verdict);
  if (!complete) return failed("Unexpected response (expected Complete)", id);
  if (!complete->success) return failed("Peer reported transfer failure", id);
  return LanResult{true, "Transfer completed successfully", id};
}

}  // namespace moskel::lan
