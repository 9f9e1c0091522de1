/*
 * Serves remote-control clients over TCP. Accept admits or refuses each new socket and wraps an
 * admitted one in a Connection with its own executor and idle timer. Its readyRead, disconnected
 * and timeout signals lead back to this object. Process cuts the buffered bytes into newline-ended
 * lines, runs each through the executor and writes back the answer, pausing while the busy
 * callback says so. Drop is the one exit for a client: its socket's signals to this object are
 * cut, its timer dies with it, and the deferred retry looks the pointer up before using it.
 */
#include "ui/remote_server.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "support/error_log.h"

using kx24::remote::ScpiExecutor;

// State for one client, owned by connections_ and found there by address. pending holds bytes not
// yet ended by a newline. retryScheduled allows only one waiting retry at a time.
struct RemoteServer::Connection {
  QTcpSocket* socket = nullptr;
  std::string peer;  // "address:port" for the log
  QByteArray pending;
  ScpiExecutor executor;
  QTimer idle;
  bool retryScheduled = false;
  explicit Connection(kx24::remote::RemoteHost& host) : executor(&host) {}
};

// busy may be empty; Process then never waits.
RemoteServer::RemoteServer(kx24::remote::RemoteHost& host, std::function<bool()> busy, QObject* parent)
    : QObject(parent), host_(host), busy_(std::move(busy)) {
  connect(&server_, &QTcpServer::newConnection, this, &RemoteServer::Accept);
}

RemoteServer::~RemoteServer() { Stop(); }

// Keeps the settings for Accept's client check. Returns false after logging when the address text
// does not parse or the listen fails. The success line reports serverPort(), the port actually
// bound.
bool RemoteServer::Start(const kx24::remote::RemoteSettings& settings) {
  settings_ = settings;
  QHostAddress address;
  if (!address.setAddress(QString::fromStdString(settings.address))) {
    ErrLogError("Remote control cannot listen: the address " + settings.address + " is not valid", 255, false);
    return false;
  }
  server_.setMaxPendingConnections(kMaxClients);
  if (!server_.listen(address, static_cast<quint16>(settings.port))) {
    ErrLogError("Remote control cannot listen on " + settings.address + ":" + std::to_string(settings.port) + ": " +
                    server_.errorString().toStdString(),
                255, false);
    return false;
  }
  ErrLogInfo("Remote control listening on " + settings.address + ":" + std::to_string(server_.serverPort()), 0, false);
  return true;
}

void RemoteServer::Stop() {
  while (!connections_.empty()) Drop(connections_.front().get(), "the program closes");
  if (server_.isListening()) {
    server_.close();
    ErrLogInfo("Remote control stopped", 0, false);
  }
}

void RemoteServer::Accept() {
  // Drains every queued connection, not only one per signal.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    const std::string address = socket->peerAddress().toString().toStdString();
    const std::string peer = address + ":" + std::to_string(socket->peerPort());
    const bool allowed = kx24::remote::ClientAllowed(settings_, address);
    // A refused socket is aborted at once and never gets a Connection.
    if (!allowed || connections_.size() >= static_cast<size_t>(kMaxClients)) {
      ErrLogInfo("Remote client " + peer + " refused: " + (allowed ? "too many clients" : "not an allowed client"), 0,
                 false);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto connection = std::make_unique<Connection>(host_);
    Connection* raw = connection.get();
    raw->socket = socket;
    raw->peer = peer;
    raw->idle.setSingleShot(true);
    raw->idle.setInterval(kIdleTimeoutMs);
    // The lambdas capture the raw pointer, which stays valid while its unique_ptr is in
    // connections_.
    connect(&raw->idle, &QTimer::timeout, this, [this, raw] { Drop(raw, "idle for 10 minutes"); });
    connect(socket, &QTcpSocket::readyRead, this, [this, raw] {
      raw->pending += raw->socket->readAll();
      // Any data restarts the idle countdown, so only a silent client times out.
      raw->idle.start();
      Process(raw);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, raw] { Drop(raw, "left"); });
    raw->idle.start();
    connections_.push_back(std::move(connection));
    ErrLogInfo("Remote client " + peer + " connected", 0, false);
  }
}

void RemoteServer::Process(Connection* connection) {
  while (true) {
    const qsizetype end = connection->pending.indexOf('\n');
    if (end < 0) {
      // Without a newline, a buffer past kMaxLineBytes can never become a legal line, so the
      // client is answered with an error and dropped. A smaller buffer waits for more data.
      if (connection->pending.size() > kMaxLineBytes) {
        connection->socket->write("-223,\"Too much data\"\n");
        connection->socket->flush();
        Drop(connection, "sent a line over 4 KiB");
      }
      return;
    }
    if (busy_ && busy_()) {  // an FPGA load, a dialog or the close: the line waits its turn
      if (!connection->retryScheduled) {
        connection->retryScheduled = true;
        // The unprocessed lines stay in pending, and the retry runs only if the Connection is
        // still listed.
        QTimer::singleShot(20, this, [this, connection] {
          for (const auto& live : connections_)
            if (live.get() == connection) {
              connection->retryScheduled = false;
              Process(connection);
            }
        });
      }
      return;
    }
    if (end > kMaxLineBytes) {
      connection->socket->write("-223,\"Too much data\"\n");
      Drop(connection, "sent a line over 4 KiB");
      return;
    }
    // Example: pending "*IDN?\r\nX" gives end 6, so the line is "*IDN?" once its carriage return
    // goes, and "X" stays in pending; end + 1 removes the newline too.
    std::string line = connection->pending.left(end).toStdString();
    connection->pending.remove(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string answer = connection->executor.Execute(line, connection->peer);
    if (!answer.empty()) connection->socket->write(QByteArray::fromStdString(answer + "\n"));
    // Unsent answers past kMaxUnreadAnswerBytes mean the client is not reading, so it is dropped
    // rather than buffered further.
    if (connection->socket->bytesToWrite() > kMaxUnreadAnswerBytes) {
      Drop(connection, "does not read its answers");
      return;
    }
  }
}

// An unlisted pointer is ignored, so a second Drop does nothing. Signals are cut before
// disconnectFromHost so its disconnected signal cannot reach Drop again. deleteLater is used
// because Drop can run inside the socket's own handler.
void RemoteServer::Drop(Connection* connection, const char* why) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() != connection) continue;
    std::unique_ptr<Connection> gone = std::move(*it);
    connections_.erase(it);
    ErrLogInfo("Remote client " + gone->peer + " " + why, 0, false);
    gone->socket->disconnect(this);
    gone->socket->disconnectFromHost();
    gone->socket->deleteLater();
    return;
  }
}
