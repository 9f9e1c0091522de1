#include "remote/dns_sd.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "support/error_log.h"

namespace kx24::remote {
namespace {

// A client that could not reach the system bus is made again this often.
constexpr unsigned kReconnectMs = 5000;
// A client whose daemon went away is made again after this pause: at once would spin should the
// daemon drop every client.
constexpr unsigned kAfterLossMs = 200;

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// The interface index that holds address; AVAHI_IF_UNSPEC (all) for a wildcard or an unknown one.
int InterfaceOf(const std::string& address) {
  in_addr v4{};
  in6_addr v6{};
  const bool isV4 = inet_pton(AF_INET, address.c_str(), &v4) == 1;
  const bool isV6 = !isV4 && inet_pton(AF_INET6, address.c_str(), &v6) == 1;
  if ((isV4 && v4.s_addr == htonl(INADDR_ANY)) || (isV6 && IN6_IS_ADDR_UNSPECIFIED(&v6)) || (!isV4 && !isV6))
    return AVAHI_IF_UNSPEC;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return AVAHI_IF_UNSPEC;
  int found = AVAHI_IF_UNSPEC;
  for (ifaddrs* entry = list; entry != nullptr && found == AVAHI_IF_UNSPEC; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    if (isV4 && entry->ifa_addr->sa_family == AF_INET &&
        reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == v4.s_addr)
      found = static_cast<int>(if_nametoindex(entry->ifa_name));
    if (isV6 && entry->ifa_addr->sa_family == AF_INET6 &&
        std::memcmp(&reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr, &v6, sizeof v6) == 0)
      found = static_cast<int>(if_nametoindex(entry->ifa_name));
  }
  freeifaddrs(list);
  return found == 0 ? AVAHI_IF_UNSPEC : found;
}

}  // namespace

std::vector<std::string> LxiTxtRecords(const std::string& identity) {
  std::vector<std::string> fields = Fields(identity);
  fields.resize(4);
  return {"txtvers=1", "Manufacturer=" + fields[0], "Model=" + fields[1], "SerialNumber=" + fields[2],
          "FirmwareVersion=" + fields[3]};
}

std::string ServiceName(const std::string& program, const std::string& host) {
  constexpr size_t kLabelBytes = 63;
  std::string name = program + " on " + host;
  if (name.size() <= kLabelBytes) return name;
  size_t end = kLabelBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;  // a continuation byte
  return name.substr(0, end);
}

bool LoopbackOnly(const std::string& address) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

DnsSdAnnouncer::~DnsSdAnnouncer() { Stop(); }

bool DnsSdAnnouncer::Start(const std::string& program, const std::string& address,
                           std::vector<DnsSdService> services, std::vector<std::string> txt) {
  Stop();
  program_ = program;
  interface_ = InterfaceOf(address);
  services_ = std::move(services);
  txt_ = std::move(txt);
  missingReported_ = false;
  lost_ = false;
  return Connect();
}

// With AVAHI_CLIENT_NO_FAIL the client waits for a daemon that is not running (yet) instead of
// failing, and is told when it starts.
bool DnsSdAnnouncer::Connect() {
  int error = 0;
  client_ = avahi_client_new(
      poll_, AVAHI_CLIENT_NO_FAIL,
      [](AvahiClient* client, AvahiClientState state, void* self) { OnClient(client, state, self); }, this,
      &error);
  if (client_ != nullptr) return true;
  // Not even the system bus answers: tried again later, said once.
  if (!missingReported_)
    ErrLogInfo(std::string("Remote control not announced on the network (DNS-SD): ") + avahi_strerror(error),
               0, false);
  missingReported_ = true;
  ReconnectIn(kReconnectMs);
  return false;
}

// The client is made anew from the event loop, never inside one of its own callbacks.
void DnsSdAnnouncer::ReconnectIn(unsigned milliseconds) {
  timeval when{};
  avahi_elapse_time(&when, milliseconds, 0);
  if (reconnect_ == nullptr)
    reconnect_ = poll_->timeout_new(poll_, &when, &DnsSdAnnouncer::OnReconnect, this);
  else
    poll_->timeout_update(reconnect_, &when);
}

void DnsSdAnnouncer::OnReconnect(AvahiTimeout*, void* self) {
  auto* announcer = static_cast<DnsSdAnnouncer*>(self);
  if (announcer->client_ != nullptr) avahi_client_free(announcer->client_);  // and its entry group
  announcer->client_ = nullptr;
  announcer->group_ = nullptr;
  announcer->Connect();
}

void DnsSdAnnouncer::Stop() {
  if (reconnect_ != nullptr) poll_->timeout_free(reconnect_);
  reconnect_ = nullptr;
  if (group_ != nullptr) avahi_entry_group_free(group_);  // withdraws what it announced
  group_ = nullptr;
  if (client_ != nullptr) avahi_client_free(client_);
  client_ = nullptr;
  if (announced_) ErrLogInfo("Remote control no longer announced as '" + name_ + "'", 0, false);
  announced_ = false;
}

void DnsSdAnnouncer::OnClient(AvahiClient* client, int state, void* self) {
  auto* announcer = static_cast<DnsSdAnnouncer*>(self);
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      if (announcer->lost_)
        ErrLogInfo("Remote control: the Avahi daemon is back; announcing again", 0, false);
      announcer->lost_ = false;
      announcer->Publish(client);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host name changes: the services are announced again once it is settled.
      if (announcer->group_ != nullptr) avahi_entry_group_reset(announcer->group_);
      break;
    case AVAHI_CLIENT_CONNECTING:
      // No daemon runs: the client waits for one.
      if (!announcer->missingReported_ && !announcer->lost_)
        ErrLogInfo(
            "Remote control not announced on the network (DNS-SD): no Avahi daemon runs; announced "
            "once it starts",
            0, false);
      announcer->missingReported_ = true;
      break;
    case AVAHI_CLIENT_FAILURE:
      // The daemon went away (stopped, restarted, upgraded): a client of its own waits for its
      // return, so that the station is announced again within seconds of it.
      if (!announcer->lost_)
        ErrLogWarning(std::string("Remote control: the Avahi daemon went away (") +
                          avahi_strerror(avahi_client_errno(client)) +
                          "); no longer announced until it is back",
                      0, false);
      announcer->announced_ = false;
      announcer->lost_ = true;
      announcer->ReconnectIn(avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED ? kAfterLossMs
                                                                                  : kReconnectMs);
      break;
    default:
      break;
  }
}

void DnsSdAnnouncer::OnGroup(AvahiEntryGroup* group, int state, void* self) {
  auto* announcer = static_cast<DnsSdAnnouncer*>(self);
  if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
    announcer->announced_ = true;
    ErrLogInfo("Remote control announced on the network as '" + announcer->name_ + "'", 0, false);
  } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
    announcer->Rename();
    announcer->Publish(avahi_entry_group_get_client(group));
  } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
    ErrLogInfo(std::string("Remote control not announced: ") +
                   avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))),
               0, false);
  }
}

void DnsSdAnnouncer::Rename() {
  char* next = avahi_alternative_service_name(name_.c_str());
  name_ = next;
  avahi_free(next);
}

void DnsSdAnnouncer::Publish(AvahiClient* client) {
  if (name_.empty()) {
    const char* host = avahi_client_get_host_name(client);
    name_ = ServiceName(program_, host != nullptr ? host : "this host");
  }
  if (group_ == nullptr) {
    group_ = avahi_entry_group_new(
        client,
        [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) { OnGroup(group, state, self); },
        this);
    if (group_ == nullptr) return;
  }
  avahi_entry_group_reset(group_);
  int error = 0;
  for (const DnsSdService& service : services_) {
    const std::vector<std::string>& txt = service.txt.empty() ? txt_ : service.txt;
    // Avahi's list is built by prepending: the records go in backwards so that txtvers stays first.
    AvahiStringList* records = nullptr;
    for (auto it = txt.rbegin(); it != txt.rend(); ++it)
      records = avahi_string_list_add(records, it->c_str());
    error = avahi_entry_group_add_service_strlst(group_, interface_, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                 name_.c_str(), service.type.c_str(), nullptr, nullptr,
                                                 static_cast<uint16_t>(service.port), records);
    avahi_string_list_free(records);
    if (error == AVAHI_ERR_COLLISION) {
      Rename();
      Publish(client);
      return;
    }
    if (error < 0) break;
  }
  if (error >= 0) error = avahi_entry_group_commit(group_);
  if (error < 0) ErrLogInfo(std::string("Remote control not announced: ") + avahi_strerror(error), 0, false);
}

}  // namespace kx24::remote
