#include "modules/lan_discovery/mdns_discovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "core/log.h"
#include "core/utf8.h"

namespace moskel::lan {

namespace {

constexpr std::size_t kMaxTxtString = 255;

struct PollDeleter {
  void operator()(AvahiThreadedPoll* poll) const { avahi_threaded_poll_free(poll); }
};
struct ClientDeleter {
  void operator()(AvahiClient* client) const { avahi_client_free(client); }
};
struct ListDeleter {
  void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};
using PollHandle = std::unique_ptr<AvahiThreadedPoll, PollDeleter>;
using ClientHandle = std::unique_ptr<AvahiClient, ClientDeleter>;
using ListHandle = std::unique_ptr<AvahiStringList, ListDeleter>;

std::string client_error(AvahiClient* client) { return avahi_strerror(avahi_client_errno(client)); }

std::string full_service_name(const char* name, const char* type, const char* domain) {
  return std::string(name) + "." + type + "." + domain + ".";
}

// What the callbacks on Avahi's thread may touch. `stopped` is the browse's own stop token: once
// stopping has begun no event changes the peers, whatever state sharing is in.
struct BrowseContext {
  std::string own_id;
  SharedPeers peers;
  std::atomic<bool> stopped{false};
  std::atomic<std::thread::id> poll_thread{};
  // Where each service is seen (interface and protocol): the browse reports a removal for each,
  // and a service is gone only when it is gone from all of them. Touched on Avahi's thread only.
  std::map<std::string, std::set<std::pair<AvahiIfIndex, AvahiProtocol>>> seen;
};

void resolve(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
             const char* type, const char* domain, BrowseContext& context);

// A resolve that timed out (a lost packet, a host whose address is not known yet) is made again
// while the browse still sees the service on that interface: otherwise the peer would stay unlisted
// until it announced itself anew. Each try takes the responder's whole timeout, so this never spins.
void resolve_again_if_seen(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                           AvahiProtocol protocol, const char* name, const char* type,
                           const char* domain, BrowseContext& context) {
  AvahiClient* client = avahi_service_resolver_get_client(resolver);
  if (context.stopped || name == nullptr || type == nullptr || domain == nullptr ||
      avahi_client_errno(client) != AVAHI_ERR_TIMEOUT)
    return;
  std::string full_name = full_service_name(name, type, domain);
  auto where = context.seen.find(full_name);
  if (where == context.seen.end() || where->second.count(std::make_pair(interface, protocol)) == 0) return;
  log_line("mDNS service '" + full_name + "' did not resolve in time, asking again");
  resolve(client, interface, protocol, name, type, domain, context);
}

void on_resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                 AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                 const char*, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                 AvahiLookupResultFlags, void* userdata) {
  auto* context = static_cast<BrowseContext*>(userdata);
  context->poll_thread = std::this_thread::get_id();
  if (event == AVAHI_RESOLVER_FAILURE) {
    resolve_again_if_seen(resolver, interface, protocol, name, type, domain, *context);
  } else if (event == AVAHI_RESOLVER_FOUND && address != nullptr && !context->stopped) {
    ResolvedService service;
    service.full_name = full_service_name(name, type, domain);
    service.port = port;
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, address);
    service.addresses.push_back(text);
    for (AvahiStringList* item = txt; item != nullptr; item = avahi_string_list_get_next(item)) {
      char* key = nullptr;
      char* value = nullptr;
      size_t size = 0;
      if (avahi_string_list_get_pair(item, &key, &value, &size) == 0) {
        service.txt.emplace(key, value ? std::string(value, size) : std::string());
        avahi_free(key);
        avahi_free(value);
      }
    }
    apply_resolved(service, context->own_id, context->peers);
  }
  avahi_service_resolver_free(resolver);
}

// The listener speaks IPv4 only, so only IPv4 addresses are asked for.
void resolve(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
             const char* type, const char* domain, BrowseContext& context) {
  avahi_service_resolver_new(client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                             static_cast<AvahiLookupFlags>(0), on_resolved, &context);
}

void on_browse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
               AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
               AvahiLookupResultFlags, void* userdata) {
  auto* context = static_cast<BrowseContext*>(userdata);
  context->poll_thread = std::this_thread::get_id();
  if (context->stopped) return;
  if (event == AVAHI_BROWSER_NEW) {
    context->seen[full_service_name(name, type, domain)].emplace(interface, protocol);
    resolve(avahi_service_browser_get_client(browser), interface, protocol, name, type, domain,
            *context);
  } else if (event == AVAHI_BROWSER_REMOVE) {
    std::string full_name = full_service_name(name, type, domain);
    auto where = context->seen.find(full_name);
    if (where != context->seen.end()) {
      where->second.erase(std::make_pair(interface, protocol));
      if (!where->second.empty()) return;
      context->seen.erase(where);
    }
    apply_removed(full_name, context->peers);
  }
}

// What the client's and the entry group's callbacks keep of the advertisement: the name it goes
// by now (the device id, or an alternative once another service holds that) and whether the
// responder holds it. Set up before Avahi's thread starts and touched only there afterwards;
// `announced` and `stopped` from any thread.
struct AnnounceContext {
  Advertisement advertisement;
  ListHandle txt;
  std::string name;
  AvahiEntryGroup* group = nullptr;  // freed with the client
  bool owed = false;  // to be added once the responder runs: it re-claims its host name, or is away
  std::atomic<bool> announced{false};
  std::atomic<bool> stopped{false};
};

void report_not_announced(AnnounceContext& context, const std::string& why) {
  context.announced = false;
  log_line("mDNS service is not announced: " + why);
}

bool take_alternative_name(AnnounceContext& context) {
  char* next = avahi_alternative_service_name(context.name.c_str());
  if (next == nullptr) return false;
  context.name = next;
  avahi_free(next);
  log_line("mDNS service name is taken, announcing as '" + context.name + "'");
  return true;
}

// Adds the service under its current name and commits the group: 0, or Avahi's error. A name that
// another service of this responder holds is refused at once, so the next one is tried straight
// away; a name held on another host shows up while probing, as the group's collision.
int add_and_commit(AnnounceContext& context) {
  while (true) {
    int added = avahi_entry_group_add_service_strlst(
        context.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
        context.name.c_str(), kServiceType, nullptr, nullptr, context.advertisement.port,
        context.txt.get());
    if (added != AVAHI_ERR_COLLISION)
      return added < 0 ? added : avahi_entry_group_commit(context.group);
    avahi_entry_group_reset(context.group);
    if (!take_alternative_name(context)) return AVAHI_ERR_NO_MEMORY;
  }
}

void on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
  auto* context = static_cast<AnnounceContext*>(userdata);
  if (context->stopped) return;
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      context->announced = true;
      break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
      // The responder has withdrawn the service already; the same group goes on under the next
      // name, so that the responder's rate limits keep holding.
      context->announced = false;
      int result = take_alternative_name(*context) ? add_and_commit(*context) : AVAHI_ERR_NO_MEMORY;
      if (result < 0) report_not_announced(*context, avahi_strerror(result));
      break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
      report_not_announced(*context, client_error(avahi_entry_group_get_client(group)));
      break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
      context->announced = false;
      break;
  }
}

// The connection to the responder and what lives on it. The daemon going away (stopped, or
// restarting) ends a client for good; a new one then waits for the daemon, and the service and the
// browse are made again on it. Set up before Avahi's thread starts and touched only there
// afterwards, and by `stop` once that thread has ended.
struct Connection {
  AvahiThreadedPoll* poll = nullptr;  // not owned
  AnnounceContext announce;
  BrowseContext browse;
  AvahiServiceBrowser* browser = nullptr;  // freed with the client
  bool started = false;                    // until then the start itself registers and browses
  ClientHandle client;                     // last, so that it goes before what its callbacks use
};

AvahiServiceBrowser* new_browser(AvahiClient* client, BrowseContext& context) {
  return avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kServiceType,
                                   nullptr, static_cast<AvahiLookupFlags>(0), on_browse, &context);
}

// A browser that cannot be made now is tried again at the client's next state.
void keep_browsing(Connection& connection, AvahiClient* client) {
  if (connection.browser == nullptr) connection.browser = new_browser(client, connection.browse);
}

void on_client(AvahiClient* client, AvahiClientState state, void* userdata);

// Every peer came through this responder and none can be resolved while it is away: they go as
// its removal events would take them, and the new browse finds them again.
void forget_peers(BrowseContext& context) {
  context.seen.clear();
  context.peers.with([](PeerMap& map) { map.clear(); });
}

// What Avahi's own long-running tools do when the daemon leaves: free the dead client and make one
// that waits for the daemon to come back (its state callback may run before this returns).
void reconnect(Connection& connection) {
  forget_peers(connection.browse);
  connection.announce.group = nullptr;
  connection.announce.owed = true;
  connection.browser = nullptr;
  connection.client.reset();
  int error = 0;
  connection.client.reset(avahi_client_new(avahi_threaded_poll_get(connection.poll),
                                           AVAHI_CLIENT_NO_FAIL, on_client, &connection, &error));
}

void on_client(AvahiClient* client, AvahiClientState state, void* userdata) {
  auto* connection = static_cast<Connection*>(userdata);
  AnnounceContext& announce = connection->announce;
  if (announce.stopped || !connection->started) return;
  connection->browse.poll_thread = std::this_thread::get_id();
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      keep_browsing(*connection, client);
      if (announce.owed) {
        announce.owed = false;
        if (announce.group == nullptr)
          announce.group = avahi_entry_group_new(client, on_group, &announce);
        int result = announce.group == nullptr ? avahi_client_errno(client) : add_and_commit(announce);
        if (result < 0) report_not_announced(announce, avahi_strerror(result));
      }
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The service points at the host's name, which the responder is claiming anew: it is
      // withdrawn until the responder runs again.
      announce.announced = false;
      if (announce.group != nullptr) avahi_entry_group_reset(announce.group);
      announce.owed = true;
      keep_browsing(*connection, client);
      break;
    case AVAHI_CLIENT_FAILURE:
      report_not_announced(announce, client_error(client));
      if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) reconnect(*connection);
      break;
    case AVAHI_CLIENT_CONNECTING:
      break;
  }
}

class AvahiDiscoveryService : public DiscoveryService {
 public:
  AvahiDiscoveryService(PollHandle poll, std::unique_ptr<Connection> connection)
      : poll_(std::move(poll)), connection_(std::move(connection)) {}
  ~AvahiDiscoveryService() override { stop(); }

  bool announced() const override {
    return connection_ && !connection_->announce.stopped && connection_->announce.announced;
  }

  void stop() override {
    if (!connection_ || connection_->browse.stopped.exchange(true)) return;
    connection_->announce.stopped = true;
    if (connection_->browse.poll_thread.load() == std::this_thread::get_id()) {
      // Joining the event thread from itself would never return; let it go with the process.
      (void)connection_.release();
      (void)poll_.release();
      return;
    }
    avahi_threaded_poll_stop(poll_.get());
    connection_->client.reset();  // withdraws the advertisement and ends the browse
    poll_.reset();
  }

 private:
  PollHandle poll_;
  std::unique_ptr<Connection> connection_;
};

class AvahiDiscovery : public DiscoveryBackend {
 public:
  Result<std::unique_ptr<DiscoveryService>> start(const Advertisement& advertisement,
                                                  SharedPeers peers) override {
    PollHandle poll(avahi_threaded_poll_new());
    if (!poll) return make_error("Failed to create mDNS daemon: cannot create the event loop");
    auto connection = std::make_unique<Connection>();
    connection->poll = poll.get();
    AnnounceContext& announce = connection->announce;
    int error = 0;
    // Made to outlive a restart of the daemon, the client exists even while no daemon runs; a
    // start then is refused as one without a daemon, since no one could find this copy.
    connection->client.reset(avahi_client_new(avahi_threaded_poll_get(poll.get()),
                                              AVAHI_CLIENT_NO_FAIL, on_client, connection.get(),
                                              &error));
    if (!connection->client) {
      return make_error(std::string("Failed to create mDNS daemon: ") + avahi_strerror(error));
    }
    AvahiClient* client = connection->client.get();
    if (avahi_client_get_state(client) == AVAHI_CLIENT_CONNECTING) {
      return make_error(std::string("Failed to create mDNS daemon: ") +
                        avahi_strerror(AVAHI_ERR_NO_DAEMON));
    }

    if (!avahi_is_valid_service_name(advertisement.device_id.c_str())) {
      return make_error("Failed to create service info: invalid instance name");
    }
    // A TXT string holds at most 255 bytes; Avahi would cut a longer name inside a character.
    std::string name = "name=" + std::string(utf8_prefix(advertisement.device_name, kMaxTxtString - 5));
    announce.txt.reset(
        avahi_string_list_new(("id=" + advertisement.device_id).c_str(), name.c_str(),
                              ("version=" + advertisement.version).c_str(), nullptr));
    if (!announce.txt) return make_error("Failed to create service info: out of memory");
    announce.advertisement = advertisement;
    announce.name = advertisement.device_id;

    // Everything the thread will touch is set up before it starts; failures free it all, so a
    // failed start leaves nothing advertised.
    announce.group = avahi_entry_group_new(client, on_group, &announce);
    if (announce.group == nullptr) {
      return make_error("Failed to register mDNS service: " + client_error(client));
    }
    // A responder that is still claiming the host's own name gets the service once it runs.
    if (avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) {
      announce.owed = true;
    } else if (int added = add_and_commit(announce); added < 0) {
      return make_error(std::string("Failed to register mDNS service: ") + avahi_strerror(added));
    }

    connection->browse.own_id = advertisement.device_id;
    connection->browse.peers = std::move(peers);
    connection->browser = new_browser(client, connection->browse);
    if (connection->browser == nullptr) {
      return make_error("Failed to start mDNS browse: " + client_error(client));
    }
    connection->started = true;
    if (avahi_threaded_poll_start(poll.get()) < 0) {
      return make_error("Failed to start mDNS browse: cannot start the event thread");
    }
    return std::unique_ptr<DiscoveryService>(
        std::make_unique<AvahiDiscoveryService>(std::move(poll), std::move(connection)));
  }
};

}  // namespace

std::shared_ptr<DiscoveryBackend> make_mdns_discovery() { return std::make_shared<AvahiDiscovery>(); }

}  // namespace moskel::lan
