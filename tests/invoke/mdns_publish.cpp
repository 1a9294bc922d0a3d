// A bare mDNS advertisement for tests: publishes one "_moskel._tcp" service with the instance
// name, port and TXT strings given, prints "published" once the responder has established it,
// and withdraws it when its input ends. It stands for any other program on the network, such as
// one that claims another copy's id.
//
//   moskel-mdns-publish NAME PORT [KEY=VALUE...]
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: moskel-mdns-publish NAME PORT [KEY=VALUE...]\n", stderr);
    return 2;
  }
  AvahiThreadedPoll* poll = avahi_threaded_poll_new();
  int error = 0;
  AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll), static_cast<AvahiClientFlags>(0),
                                         on_client, nullptr, &error);
  if (client == nullptr) {
    std::fprintf(stderr, "no responder: %s\n", avahi_strerror(error));
    return 1;
  }
  AvahiStringList* txt = nullptr;
  // Each addition goes first, so the strings are added from the last.
  for (int i = argc - 1; i >= 3; --i) txt = avahi_string_list_add(txt, argv[i]);
  avahi_threaded_poll_lock(poll);
  AvahiEntryGroup* group = avahi_entry_group_new(client, on_group, nullptr);
  int added = group == nullptr ? -1
                               : avahi_entry_group_add_service_strlst(
                                     group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                     static_cast<AvahiPublishFlags>(0), argv[1], "_moskel._tcp", nullptr,
                                     nullptr, static_cast<uint16_t>(std::atoi(argv[2])), txt);
  if (added >= 0) added = avahi_entry_group_commit(group);
  avahi_threaded_poll_unlock(poll);
  avahi_string_list_free(txt);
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
