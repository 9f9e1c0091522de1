#pragma once
// The program's announcement on the local network by DNS-SD over mDNS, through the system's Avahi
// daemon, as LXI instruments announce themselves: "_scpi-raw._tcp" on the raw port and, with
// VXI-11 on, "_vxi-11._tcp" on the portmapper's port, with the LXI TXT records; the web
// interface adds "_http._tcp" and "_lxi._tcp" with records of their own. The event loop is the
// caller's (an AvahiPoll). The daemon may start after the program, stop, or restart (as any
// upgrade of it does): the announcer waits for it and announces again once it is back, with one
// log line when it is missing and one when it goes.
#include <string>
#include <utility>
#include <vector>

struct AvahiPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiTimeout;

namespace kx24::remote {

struct DnsSdService {
  DnsSdService(std::string serviceType, int servicePort, std::vector<std::string> records = {})
      : type(std::move(serviceType)), port(servicePort), txt(std::move(records)) {}
  std::string type;  // "_scpi-raw._tcp"
  int port = 0;
  std::vector<std::string> txt;  // empty: the announcement's own records
};

// The TXT records LXI asks for, from the instrument's *IDN? answer
// ("maker,model,serial,firmware").
std::vector<std::string> LxiTxtRecords(const std::string& identity);

// "<program> on <host>", cut to the 63 bytes a DNS label holds (never inside a UTF-8 character):
// a long host name must not keep the station from being announced at all.
std::string ServiceName(const std::string& program, const std::string& host);

// True when the address is one only this machine reaches (loopback): nothing is announced then.
bool LoopbackOnly(const std::string& address);

class DnsSdAnnouncer {
 public:
  explicit DnsSdAnnouncer(const AvahiPoll* poll) : poll_(poll) {}
  ~DnsSdAnnouncer();
  DnsSdAnnouncer(const DnsSdAnnouncer&) = delete;
  DnsSdAnnouncer& operator=(const DnsSdAnnouncer&) = delete;

  // Announces the services under "<program> on <host>" on the interface that holds address (all
  // of them for a wildcard address), now or once the Avahi daemon runs; false, with one log line,
  // when not even the system bus answers (it is tried again every few seconds).
  bool Start(const std::string& program, const std::string& address, std::vector<DnsSdService> services,
             std::vector<std::string> txt);
  // Withdraws the announcement.
  void Stop();
  // The name in use once announced (another on the network may have made it take a suffix).
  const std::string& Name() const { return name_; }
  bool Announced() const { return announced_; }

 private:
  static void OnClient(AvahiClient* client, int state, void* self);
  static void OnGroup(AvahiEntryGroup* group, int state, void* self);
  static void OnReconnect(AvahiTimeout* timeout, void* self);
  bool Connect();
  void ReconnectIn(unsigned milliseconds);
  void Publish(AvahiClient* client);
  void Rename();

  const AvahiPoll* poll_;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  AvahiTimeout* reconnect_ = nullptr;
  bool missingReported_ = false;  // the one line for a daemon or bus that is not there
  bool lost_ = false;             // the daemon went away: its return is logged
  std::string program_;
  int interface_ = -1;
  std::vector<DnsSdService> services_;
  std::vector<std::string> txt_;
  std::string name_;
  bool announced_ = false;
};

}  // namespace kx24::remote
