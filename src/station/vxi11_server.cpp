/*
 * Listens on a core port and a system-chosen abort port and keeps each accepted connection in
 * connections_ under an id. Received bytes are cut into records for the service, whose replies are
 * queued and written as the socket takes them; Poll collects replies released later and runs on
 * poll_ only while calls wait. Per-connection timers close idle, linkless or stalled connections,
 * and every close goes through Drop, which also tells the service.
 */
#include "station/vxi11_server.h"

#include <chrono>

#include "remote/portmapper.h"
#include "remote/rpc_record.h"
#include "station/connection_refusal.h"
#include "support/error_log.h"

using kx24::remote::kVxi11CoreProgram;
using kx24::remote::kVxi11Version;
using kx24::remote::Vxi11Channel;

namespace {

constexpr int kPollMs = 20;  // as the raw socket retries its waiting lines

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// received holds bytes not yet making a whole record, unsent the reply bytes the socket has not
// taken; the timers and notifiers go with the connection.
struct Vxi11Server::Connection {
  int id = 0;
  platform::TcpPeer socket;
  kx24::remote::Vxi11Channel channel = kx24::remote::Vxi11Channel::Core;
  std::string peer;
  std::string received;
  std::string unsent;
  QTimer idle;
  QTimer linkless;    // a core connection without a link
  QTimer unfinished;  // runs while a record is unfinished
  std::unique_ptr<QSocketNotifier> readable;
  std::unique_ptr<QSocketNotifier> writable;
};

// mayAddClient_ is declared before service_, so it is copied from the environment before the
// environment is moved into the service.
Vxi11Server::Vxi11Server(kx24::remote::Vxi11Environment environment, QObject* parent)
    : QObject(parent), mayAddClient_(environment.mayAddClient), service_(std::move(environment)) {
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &Vxi11Server::Poll);
}

Vxi11Server::~Vxi11Server() { Stop(); }

bool Vxi11Server::Start(const kx24::remote::RemoteSettings& settings) {
  settings_ = settings;
  std::string problem;
  // The abort channel asks for port 0, which the system replaces with a free one; its real port is
  // passed to the service once both listen.
  if (!core_.Listen(settings.address, settings.vxi11Port, problem) ||
      !abort_.Listen(settings.address, 0, problem)) {
    ErrLogError("Remote control: VXI-11 off, it cannot listen on " + settings.address + ": " + problem, 255,
                false);
    Stop();
    return false;
  }
  // A failed registration stops the listeners too, with registered_ still false, so Stop does not
  // unregister.
  if (!kx24::remote::RegisterWithPortmapper(kVxi11CoreProgram, kVxi11Version, core_.Port(), problem)) {
    ErrLogInfo("Remote control: VXI-11 off, " + problem + "; the raw socket still serves", 0, false);
    Stop();
    return false;
  }
  registered_ = true;
  service_.SetAbortPort(static_cast<uint16_t>(abort_.Port()));
  coreListening_ = std::make_unique<QSocketNotifier>(core_.Descriptor(), QSocketNotifier::Read, this);
  connect(coreListening_.get(), &QSocketNotifier::activated, this,
          [this] { Accept(core_, Vxi11Channel::Core); });
  abortListening_ = std::make_unique<QSocketNotifier>(abort_.Descriptor(), QSocketNotifier::Read, this);
  connect(abortListening_.get(), &QSocketNotifier::activated, this,
          [this] { Accept(abort_, Vxi11Channel::Abort); });
  ErrLogInfo("Remote control: VXI-11 on " + settings.address + ", core port " + std::to_string(core_.Port()) +
                 ", abort port " + std::to_string(abort_.Port()),
             0, false);
  return true;
}

void Vxi11Server::Stop() {
  const int corePort = core_.Port();
  while (!connections_.empty()) Drop(connections_.begin()->first, "the program closes");
  coreListening_.reset();
  abortListening_.reset();
  core_.Close();
  abort_.Close();
  poll_.stop();
  // Stop also runs after a failed Start and from the destructor; the flag makes the unregistration
  // and its log line happen once, with the port read before the listener closed.
  if (registered_) {
    kx24::remote::UnregisterFromPortmapper(kVxi11CoreProgram, kVxi11Version, corePort);
    registered_ = false;
    ErrLogInfo("Remote control: VXI-11 stopped", 0, false);
  }
}

size_t Vxi11Server::Clients(const std::string& address) const {
  size_t count = 0;
  for (const auto& [id, connection] : connections_) {
    if (connection->channel != Vxi11Channel::Core ||
        (!address.empty() && connection->socket.address != address))
      continue;
    // A core connection with no link counts 1 and one with three links counts 3; abort connections
    // are not counted.
    count += std::max<size_t>(1, service_.LinksOf(id));
  }
  return count;
}

const char* Vxi11Server::Refusal(const std::string& address, Vxi11Channel channel) const {
  if (!kx24::remote::ClientAllowed(settings_, address)) return "not an allowed client";
  if (channel == Vxi11Channel::Core)
    return mayAddClient_ && !mayAddClient_(address) ? "too many clients" : nullptr;
  // An abort connection serves links: at most one for each link of its address.
  size_t aborts = 0;
  for (const auto& [id, connection] : connections_)
    if (connection->channel == Vxi11Channel::Abort && connection->socket.address == address) ++aborts;
  // An address with two links may hold two abort connections, and a third is refused.
  return aborts >= service_.LinksFrom(address) ? "no link of its address for an abort channel" : nullptr;
}

void Vxi11Server::Accept(platform::TcpListener& listener, Vxi11Channel channel) {
  // Accepts until the listener has nothing left, so one notification takes every peer waiting.
  while (std::optional<platform::TcpPeer> socket = listener.Accept()) {
    const std::string peer = socket->address + ":" + std::to_string(socket->port);
    const char* refusal = socket->starved ? "out of descriptors" : Refusal(socket->address, channel);
    if (refusal != nullptr) {
      RefuseConnection(*socket, refusal, "");
      continue;
    }
    auto connection = std::make_unique<Connection>();
    Connection* raw = connection.get();
    // Ids start at 1 and never repeat, so a timer or reply for a dropped id finds nothing.
    raw->id = ++lastId_;
    raw->socket = *socket;
    raw->peer = peer;
    raw->channel = channel;
    connections_[raw->id] = std::move(connection);
    Watch(raw);
    LogConnectionLine(socket->address, "Remote client " + peer + " connected (VXI-11 " +
                                           (channel == Vxi11Channel::Core ? "core" : "abort") + " channel)");
  }
  if (listener.Starved())
    PauseListening(channel == Vxi11Channel::Core ? coreListening_.get() : abortListening_.get(), this);
}

void Vxi11Server::Watch(Connection* raw) {
  const int id = raw->id;
  // Zero or less turns the idle limit off; 5 minutes gives 300000 ms, restarted by each read.
  if (settings_.idleTimeoutMinutes > 0) {
    raw->idle.setSingleShot(true);
    raw->idle.setInterval(settings_.idleTimeoutMinutes * 60 * 1000);
    connect(&raw->idle, &QTimer::timeout, this, [this, id] { Drop(id, "idle too long"); });
    raw->idle.start();
  }
  if (raw->channel == Vxi11Channel::Core) {
    raw->linkless.setSingleShot(true);
    raw->linkless.setInterval(kLinklessMs);
    connect(&raw->linkless, &QTimer::timeout, this, [this, id] {
      if (service_.LinksOf(id) == 0) Drop(id, "made no link");
    });
    raw->linkless.start();
  }
  // Prepared but not started: Receive starts it when bytes of an unfinished record are left over.
  raw->unfinished.setSingleShot(true);
  raw->unfinished.setInterval(kUnfinishedRecordMs);
  connect(&raw->unfinished, &QTimer::timeout, this,
          [this, id] { Drop(id, "left a record unfinished too long"); });
  raw->readable = std::make_unique<QSocketNotifier>(raw->socket.fd, QSocketNotifier::Read, this);
  connect(raw->readable.get(), &QSocketNotifier::activated, this, [this, raw] { Receive(raw); });
  raw->writable = std::make_unique<QSocketNotifier>(raw->socket.fd, QSocketNotifier::Write, this);
  // Enabled only while unsent holds bytes, as a connected socket is nearly always writable and
  // would wake the loop for nothing.
  raw->writable->setEnabled(false);
  connect(raw->writable.get(), &QSocketNotifier::activated, this, [this, raw] { Send(raw); });
}

void Vxi11Server::Receive(Connection* connection) {
  const int id = connection->id;
  // The close is noted now but handled after the records already read have been answered.
  const bool closed =
      platform::ReadAvailable(connection->socket.fd, connection->received) == platform::TcpRead::Closed;
  if (connection->idle.isActive()) connection->idle.start();
  std::string record;
  // Queue can drop the connection, destroying the object behind connection, so the map is checked
  // before each use.
  while (connections_.count(id) != 0) {
    // One whole record is taken from received at a time; NeedMore leaves a partial record in
    // place.
    const kx24::remote::rpc::Take take = kx24::remote::rpc::TakeRecord(connection->received, record);
    if (take == kx24::remote::rpc::Take::NeedMore) break;
    if (take == kx24::remote::rpc::Take::Broken) {
      Drop(id, "sent a record too large");
      return;
    }
    Queue(id, service_.Handle(id, connection->channel, connection->peer, record, NowMs()));
    if (service_.TakeMustClose(id)) {
      Drop(id, "kept too many calls waiting");
      return;
    }
  }
  if (closed) {
    Drop(id, "left");
    return;
  }
  if (connections_.count(id) == 0) return;
  // The timer starts with the first leftover and later pieces do not restart it, so the limit
  // counts from when bytes were first left over.
  if (connection->received.empty())
    connection->unfinished.stop();
  else if (!connection->unfinished.isActive())
    connection->unfinished.start();
  // Restarts the countdown when a core connection has lost its last link.
  if (connection->channel == Vxi11Channel::Core && service_.LinksOf(id) == 0 &&
      !connection->linkless.isActive())
    connection->linkless.start();
  // Collects replies the calls just handled may have released and starts poll_ if calls now wait.
  Poll();
}

void Vxi11Server::Queue(int id, const std::string& bytes) {
  const auto found = connections_.find(id);
  if (bytes.empty() || found == connections_.end()) return;
  Connection* connection = found->second.get();
  connection->unsent += bytes;
  // Writes at once; Send may drop the connection, hence the check below.
  Send(connection);
  // What the socket did not take waits here: a client that does not read is dropped.
  if (connections_.count(id) != 0 && connection->unsent.size() > kMaxUnsentBytes)
    Drop(id, "does not read its answers");
}

void Vxi11Server::Send(Connection* connection) {
  if (!platform::WriteAvailable(connection->socket.fd, connection->unsent)) {
    Drop(connection->id, "left");
    return;
  }
  connection->writable->setEnabled(!connection->unsent.empty());
}

void Vxi11Server::Poll() {
  for (kx24::remote::Vxi11Service::Reply& reply : service_.Poll(NowMs()))
    Queue(reply.connection, reply.bytes);
  // poll_ runs only while the service has something waiting, so an idle server takes no timer
  // events.
  if (service_.Waiting()) {
    if (!poll_.isActive()) poll_.start();
  } else {
    poll_.stop();
  }
}

void Vxi11Server::Drop(int id, const char* why) {
  const auto found = connections_.find(id);
  // An unknown id does nothing, so a second Drop of the same connection, from a timer or a
  // notifier, is harmless.
  if (found == connections_.end()) return;
  // Removed from the map before the service and the log are told, so calls made from there cannot
  // find it again; its timers go when gone leaves scope.
  std::unique_ptr<Connection> gone = std::move(found->second);
  connections_.erase(found);
  service_.Closed(id);
  LogConnectionLine(gone->socket.address, "Remote client " + gone->peer + " (VXI-11) " + why);
  // The notifiers may be the very senders of this call: they go when it has returned.
  for (QSocketNotifier* notifier : {gone->readable.release(), gone->writable.release()}) {
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  platform::CloseSocket(gone->socket.fd);
}
