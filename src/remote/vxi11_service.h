#pragma once
// The VXI-11 instrument protocol over ONC RPC: the core channel's links (each a client session of
// its own, like a raw-socket connection) and the abort channel. Toolkit-free: the caller owns the
// sockets, hands in each call record and sends the replies; a call that must wait (a read before
// its response exists, a lock another client holds) is answered later from Poll.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remote/client_session.h"
#include "remote/exclusive_lock.h"

namespace kx24::remote {

namespace rpc {
struct Call;
}

inline constexpr uint32_t kVxi11CoreProgram = 0x0607AF;
inline constexpr uint32_t kVxi11AbortProgram = 0x0607B0;
inline constexpr uint32_t kVxi11Version = 1;
// The largest write a link takes in one call, as create_link tells the client.
inline constexpr uint32_t kVxi11MaxReceive = 4096;
// The largest message: longer ones are dropped with -363, as the raw socket's lines are.
inline constexpr size_t kVxi11MaxMessage = 4096;

// The protocol's error numbers.
enum Vxi11Error : int32_t {
  kVxiNoError = 0,
  kVxiSyntaxError = 1,
  kVxiDeviceNotAccessible = 3,
  kVxiInvalidLink = 4,
  kVxiParameterError = 5,
  kVxiNotSupported = 8,
  kVxiOutOfResources = 9,
  kVxiLockedByAnother = 11,
  kVxiNoLockHeld = 12,
  kVxiIoTimeout = 15,
  kVxiAbort = 23,
};

// Calls that may wait for an answer (reads, lock waits) per link; one more is refused with error 9
// and its connection closed, so that a client cannot pile up waits that are retried forever.
inline constexpr size_t kVxi11MaxWaitingCalls = 16;

// Which listener a connection came through: each serves its own program only.
enum class Vxi11Channel { Core, Abort };

struct Vxi11Environment {
  RemoteHost* host = nullptr;
  ExclusiveLock* lock = nullptr;
  ClientIds* ids = nullptr;
  std::function<bool()> busy;  // true while settings must wait
  // False when one more client from this address would pass the clients' limits (all clients,
  // or those of one address). A connection's first link takes the place its connection already
  // holds and is not asked about.
  std::function<bool(const std::string& address)> mayAddClient;
};

class Vxi11Service {
 public:
  struct Reply {
    int connection;
    std::string bytes;
  };

  explicit Vxi11Service(Vxi11Environment environment);
  ~Vxi11Service();
  void SetAbortPort(uint16_t port) { abortPort_ = port; }

  // One call record from a connection of the core or the abort channel; the reply to send now
  // (record mark included), or empty when the call waits. A link belongs to the connection that
  // made it: a core call naming another connection's link answers error 4, as does an abort call
  // naming a link of another client address.
  std::string Handle(int connection, Vxi11Channel channel, const std::string& peer, const std::string& record,
                     int64_t nowMs);
  // True once for a connection that broke a limit: the caller sends what is queued and closes it.
  bool TakeMustClose(int connection);
  // Runs what the links may run and answers the waiting calls whose time has come.
  std::vector<Reply> Poll(int64_t nowMs);
  // The connection is gone: its links go with it, their waiting messages never run, their lock is
  // released.
  void Closed(int connection);

  size_t Links() const { return links_.size(); }
  size_t LinksFrom(const std::string& address) const;
  size_t LinksOf(int connection) const;
  // Each link's client as the lock names it ("ADDRESS:PORT link N").
  std::vector<std::string> Peers() const;
  // Something waits: a call, or a link's message; the caller polls while this holds.
  bool Waiting() const;
  // A link's setting waits for the program.
  bool SettingWaits() const;

 private:
  struct Link;
  struct Pending;
  enum class Outcome { Try, Expired, Aborted };
  using Attempt = std::function<std::optional<std::string>(Outcome)>;

  std::string Core(int connection, const std::string& peer, const rpc::Call& call, int64_t nowMs);
  std::string Abort(const std::string& peer, const rpc::Call& call);
  std::string CreateLink(int connection, const std::string& peer, const rpc::Call& call, int64_t nowMs);
  std::string Write(int connection, const rpc::Call& call, int64_t nowMs);
  std::string Read(int connection, const rpc::Call& call, int64_t nowMs);
  std::string ReadStb(int connection, const rpc::Call& call);
  std::string Clear(int connection, const rpc::Call& call);
  std::string Lock(int connection, const rpc::Call& call, int64_t nowMs);
  std::string Unlock(int connection, const rpc::Call& call);
  std::string DestroyLink(int connection, const rpc::Call& call);
  std::string NotSupported(int connection, const rpc::Call& call);

  // Answers now when attempt gives a reply, else keeps it until Poll gets one.
  std::string TryOrWait(int connection, int32_t lid, int64_t nowMs, int64_t deadline, Attempt attempt);
  // The link while it lives.
  Link* Find(int32_t lid);
  // The link when it is the connection's own.
  Link* Owned(int connection, int32_t lid);
  size_t WaitingCalls(int32_t lid) const;
  void Deliver(Link& link, const std::vector<std::string>& lines);
  void RunLinks();

  Vxi11Environment environment_;
  uint16_t abortPort_ = 0;
  int32_t lastLid_ = 0;
  std::map<int32_t, std::unique_ptr<Link>> links_;
  std::vector<std::unique_ptr<Pending>> pending_;
  std::vector<int> mustClose_;
};

}  // namespace kx24::remote
