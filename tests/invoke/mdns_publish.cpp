// A bare mDNS advertisement for tests: publishes one "_moskel._tcp" service with the instance
// name, port and TXT strings given, prints "published" once the responder has established it,
// and withdraws it when its input ends. It stands for any other program on the network, such as
// one that claims another copy's id. With --host the service points at that host name instead of
// the responder's own; --address publishes a host name's address alone, as a host whose address
// becomes known only later.
//
//   moskel-mdns-publish [--host=HOST] NAME PORT [KEY=VALUE...]
//   moskel-mdns-publish --address HOST IPV4
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void on_group(AvahiEntryGroup*, AvahiEntryGroupState state, void*) {
  if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
    std::puts("published");
  } else if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE) {
    std::puts("failed");
  }
  std::fflush(stdout);
}

void on_client(AvahiClient*, AvahiClientState, void*) {}

int usage() {
  std::fputs("usage: moskel-mdns-publish [--host=HOST] NAME PORT [KEY=VALUE...]\n"
             "       moskel-mdns-publish --address HOST IPV4\n",
             stderr);
  return 2;
}

// Adds what the arguments ask for to the group: 0, or Avahi's error.
int add_entries(AvahiEntryGroup* group, int argc, char** argv) {
  if (std::strcmp(argv[1], "--address") == 0) {
    AvahiAddress address;
    if (argc != 4 || avahi_address_parse(argv[3], AVAHI_PROTO_INET, &address) == nullptr)
      return AVAHI_ERR_INVALID_ADDRESS;
    return avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                         AVAHI_PUBLISH_NO_REVERSE, argv[2], &address);
  }
  const char* host = nullptr;
  int first = 1;
  if (std::strncmp(argv[1], "--host=", 7) == 0) {
    host = argv[1] + 7;
    first = 2;
  }
  if (argc < first + 2) return AVAHI_ERR_INVALID_ARGUMENT;
  AvahiStringList* txt = nullptr;
  // Each addition goes first, so the strings are added from the last.
  for (int i = argc - 1; i >= first + 2; --i) txt = avahi_string_list_add(txt, argv[i]);
  int added = avahi_entry_group_add_service_strlst(
      group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0), argv[first],
      "_moskel._tcp", nullptr, host, static_cast<uint16_t>(std::atoi(argv[first + 1])), txt);
  avahi_string_list_free(txt);
  return added;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  AvahiThreadedPoll* poll = avahi_threaded_poll_new();
  int error = 0;
  AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll), static_cast<AvahiClientFlags>(0),
                                         on_client, nullptr, &error);
  if (client == nullptr) {
    std::fprintf(stderr, "no responder: %s\n", avahi_strerror(error));
    return 1;
  }
  avahi_threaded_poll_lock(poll);
  AvahiEntryGroup* group = avahi_entry_group_new(client, on_group, nullptr);
  int added = group == nullptr ? AVAHI_ERR_FAILURE : add_entries(group, argc, argv);
  if (added >= 0) added = avahi_entry_group_commit(group);
  avahi_threaded_poll_unlock(poll);
  if (added < 0) {
    std::fprintf(stderr, "cannot publish: %s\n", avahi_strerror(added));
    return 1;
  }
  avahi_threaded_poll_start(poll);
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  avahi_threaded_poll_stop(poll);
  avahi_client_free(client);  // withdraws the service
  avahi_threaded_poll_free(poll);
  return 0;
}
