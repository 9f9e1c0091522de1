#include "station/remote_server.h"

#include "remote/setting_log.h"
#include "station/connection_refusal.h"
#include "support/error_log.h"

using kx24::remote::ClientSession;

struct RemoteServer::Connection {
  Connection(kx24::remote::RemoteHost& host, kx24::remote::ExclusiveLock& lock, int id,
             const platform::TcpPeer& peer, std::string name)
      : socket(peer), session(&host, lock, id, std::move(name)) {}
  platform::TcpPeer socket;
  ClientSession session;  // "address:port" as its peer, for the log
  std::string received;   // read from the socket, not yet handed to the session
  std::string unsent;     // answers the client has not taken yet
  QTimer idle;
  QTimer unfinished;  // runs while a line is unfinished
  std::unique_ptr<QSocketNotifier> readable;
  std::unique_ptr<QSocketNotifier> writable;
  bool retryScheduled = false;
  bool ended = false;  // the client closed its side: what it sent is carried out, then it is dropped
  const char* dropReason = nullptr;  // asked while its session ran a command: carried out after
};

void RemoteServer::ShareWith(kx24::remote::ExclusiveLock& lock, kx24::remote::ClientIds& ids,
                             std::function<size_t(const std::string& address)> otherClients) {
  lock_ = &lock;
  ids_ = &ids;
  otherClients_ = std::move(otherClients);
}

RemoteServer::RemoteServer(kx24::remote::RemoteHost& host, std::function<bool()> busy, QObject* parent)
    : QObject(parent), host_(host), busy_(std::move(busy)) {
  flushLines_.setInterval(60 * 1000);
  connect(&flushLines_, &QTimer::timeout, this, [] { kx24::remote::FlushRemoteLines(); });
}

RemoteServer::~RemoteServer() { Stop(); }

bool RemoteServer::Start(const kx24::remote::RemoteSettings& settings, bool quiet) {
  settings_ = settings;
  if (!platform::IsNumericAddress(settings.address)) {
    problem_ = "the address " + settings.address + " is not valid";
    if (!quiet) ErrLogError("Remote control cannot listen: " + problem_, 255, false);
    return false;
  }
  if (!listener_.Listen(settings.address, settings.port, problem_)) {
    if (!quiet)
      ErrLogError("Remote control cannot listen on " + settings.address + ":" +
                      std::to_string(settings.port) + ": " + problem_,
                  255, false);
    return false;
  }
  problem_.clear();
  listening_ = std::make_unique<QSocketNotifier>(listener_.Descriptor(), QSocketNotifier::Read, this);
  connect(listening_.get(), &QSocketNotifier::activated, this, &RemoteServer::Accept);
  kx24::remote::RestartRemoteLines();
  flushLines_.start();
  ErrLogInfo("Remote control listening on " + settings.address + ":" + std::to_string(listener_.Port()), 0,
             false);
  return true;
}

void RemoteServer::Stop() {
  while (!connections_.empty()) Drop(connections_.front().get(), "the program closes");
  if (listener_.Listening()) {
    listening_.reset();
    listener_.Close();
    flushLines_.stop();
    kx24::remote::FlushRemoteLines();
    ErrLogInfo("Remote control stopped", 0, false);
  }
}

size_t RemoteServer::Clients(const std::string& address) const {
  if (address.empty()) return connections_.size();
  size_t count = 0;
  for (const auto& connection : connections_)
    if (connection->socket.address == address) ++count;
  return count;
}

const char* RemoteServer::Refusal(const std::string& address) const {
  if (!kx24::remote::ClientAllowed(settings_, address)) return "not an allowed client";
  const size_t clients = Clients("") + (otherClients_ ? otherClients_("") : 0);
  const size_t fromAddress = Clients(address) + (otherClients_ ? otherClients_(address) : 0);
  if (clients >= static_cast<size_t>(settings_.maxClients)) return "too many clients";
  if (fromAddress >= static_cast<size_t>(settings_.maxClientsPerAddress))
    return "too many clients from its address";
  return nullptr;
}

void RemoteServer::Accept() {
  while (std::optional<platform::TcpPeer> socket = listener_.Accept()) {
    const std::string peer = socket->address + ":" + std::to_string(socket->port);
    const char* refusal = socket->starved ? "out of descriptors" : Refusal(socket->address);
    if (refusal != nullptr) {
      // A client not allowed learns nothing; one turned away for a limit reads why.
      RefuseConnection(*socket, refusal,
                       kx24::remote::ClientAllowed(settings_, socket->address) ? kRefusal : "");
      ++refusals_;
      continue;
    }
    auto connection = std::make_unique<Connection>(host_, *lock_, ids_->Next(), *socket, peer);
    Connection* raw = connection.get();
    raw->idle.setSingleShot(true);
    raw->idle.setInterval(settings_.idleTimeoutMinutes * 60 * 1000);
    connect(&raw->idle, &QTimer::timeout, this, [this, raw] { Drop(raw, "idle too long"); });
    raw->unfinished.setSingleShot(true);
    raw->unfinished.setInterval(kUnfinishedLineMs);
    connect(&raw->unfinished, &QTimer::timeout, this,
            [this, raw] { Drop(raw, "left a line unfinished too long"); });
    raw->readable = std::make_unique<QSocketNotifier>(raw->socket.fd, QSocketNotifier::Read, this);
    connect(raw->readable.get(), &QSocketNotifier::activated, this, [this, raw] { Receive(raw); });
    // Watched only while answers wait for the client to take them.
    raw->writable = std::make_unique<QSocketNotifier>(raw->socket.fd, QSocketNotifier::Write, this);
    raw->writable->setEnabled(false);
    connect(raw->writable.get(), &QSocketNotifier::activated, this, [this, raw] { Send(raw); });
    if (settings_.idleTimeoutMinutes > 0) raw->idle.start();
    connections_.push_back(std::move(connection));
    LogConnectionLine(socket->address, "Remote client " + peer + " connected");
  }
  if (listener_.Starved()) PauseListening(listening_.get(), this);
}

void RemoteServer::Receive(Connection* connection) {
  if (platform::ReadAvailable(connection->socket.fd, connection->received) == platform::TcpRead::Closed) {
    // The lines that came before the end are still carried out: a client may close its side and
    // wait for the answers.
    connection->ended = true;
    connection->readable->setEnabled(false);
  }
  connection->session.Receive(connection->received);
  connection->received.clear();
  if (!connection->session.LineUnfinished())
    connection->unfinished.stop();
  else if (!connection->unfinished.isActive())
    connection->unfinished.start();
  if (connection->idle.isActive()) connection->idle.start();
  Process(connection);
}

void RemoteServer::Send(Connection* connection) {
  if (!platform::WriteAvailable(connection->socket.fd, connection->unsent)) {
    Drop(connection, "left");
    return;
  }
  connection->writable->setEnabled(!connection->unsent.empty());
}

void RemoteServer::Process(Connection* connection) {
  ClientSession& session = connection->session;
  if (session.Running()) return;       // from a nested loop inside one of its own commands
  const bool busy = busy_ && busy_();  // an FPGA load, a dialog or the close: settings wait their turn
  session.Run(busy);
  if (connection->dropReason != nullptr) {
    Drop(connection, connection->dropReason);
    return;
  }
  for (std::string& response : session.Responses()) connection->unsent += response;
  session.Responses().clear();
  if (!connection->unsent.empty()) {
    Send(connection);
    if (!Live(connection)) return;
  }
  if (connection->unsent.size() > kMaxUnreadAnswerBytes) {
    connection->unsent.clear();
    Drop(connection, "does not read its answers");
    return;
  }
  if (session.Waiting()) {
    if (connection->ended) {
      // Its client has gone: what it asked for is not carried out behind its back later.
      Drop(connection, "left; its waiting lines were dropped");
      return;
    }
    RetryLater(connection);
  } else if (connection->ended) {
    Drop(connection, "left");
    return;
  }
  // Lines that wait beyond the session's limit stay in the socket: the client's sends stall.
  if (!connection->ended) connection->readable->setEnabled(session.AcceptsInput());
}

void RemoteServer::RetryLater(Connection* connection) {
  if (connection->retryScheduled) return;
  connection->retryScheduled = true;
  QTimer::singleShot(20, this, [this, connection] {
    if (!Live(connection)) return;
    connection->retryScheduled = false;
    Process(connection);
  });
}

void RemoteServer::Drop(Connection* connection, const char* why) {
  if (connection->session.Running()) {  // its command is on the stack below this call
    connection->dropReason = why;
    return;
  }
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() != connection) continue;
    std::unique_ptr<Connection> gone = std::move(*it);
    connections_.erase(it);
    LogConnectionLine(gone->socket.address, "Remote client " + gone->session.Peer() + " " + why);
    // The lock goes with its connection: the session releases it.
    platform::WriteAvailable(gone->socket.fd, gone->unsent);  // what the socket still takes, as a goodbye
    // The notifiers may be the very senders of this call: they go when it has returned.
    for (QSocketNotifier* notifier : {gone->readable.release(), gone->writable.release()}) {
      notifier->setEnabled(false);
      notifier->deleteLater();
    }
    platform::CloseSocket(gone->socket.fd);
    return;
  }
}

std::vector<std::string> RemoteServer::Peers() const {
  std::vector<std::string> peers;
  for (const auto& connection : connections_) peers.push_back(connection->session.Peer());
  return peers;
}

bool RemoteServer::Live(const Connection* connection) const {
  for (const auto& live : connections_)
    if (live.get() == connection) return true;
  return false;
}
