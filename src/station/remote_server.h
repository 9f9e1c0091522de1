#pragma once
// Remote control over a raw TCP socket, as LXI instruments speak SCPI: the transport only, moving
// bytes between the sockets and one client session per connection, which frames the lines and
// decides when each may run. It runs in the program's event loop (no thread of its own).
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/tcp_socket.h"
#include "remote/client_session.h"
#include "remote/exclusive_lock.h"
#include "remote/remote_settings.h"
#include "remote/scpi_commands.h"

class RemoteServer : public QObject {
  Q_OBJECT

 public:
  // busy: true while lines must wait.
  RemoteServer(kx24::remote::RemoteHost& host, std::function<bool()> busy, QObject* parent = nullptr);
  ~RemoteServer() override;

  // The lock every client shares, the numbering of clients, and how many clients other transports
  // have from an address ("" for all): the clients' limits count them all.
  void ShareWith(kx24::remote::ExclusiveLock& lock, kx24::remote::ClientIds& ids,
                 std::function<size_t(const std::string& address)> otherClients);

  // Listens as the settings say; logs the address and port, or (unless quiet, as for a try again)
  // why it cannot. Problem() keeps the reason of the last failure.
  bool Start(const kx24::remote::RemoteSettings& settings, bool quiet = false);
  const std::string& Problem() const { return problem_; }
  // Ends every connection cleanly and stops listening.
  void Stop();
  quint16 Port() const { return static_cast<quint16>(listener_.Port()); }
  size_t Connections() const { return connections_.size(); }
  // The connections from the address; "" for all.
  size_t Clients(const std::string& address) const;
  // Each connection's client, "ADDRESS:PORT".
  std::vector<std::string> Peers() const;
  // Clients turned away since the start (the limits, the allowed list, no descriptor left).
  uint64_t Refusals() const { return refusals_; }

  // What a client refused for the clients' limit reads before the connection closes, so that it
  // can tell the refusal from a crash.
  static constexpr const char* kRefusal = "-310,\"System error;too many clients\"\n";
  // Answers a client has not read: past this it is dropped, so that it cannot fill the memory.
  static constexpr size_t kMaxUnreadAnswerBytes = size_t{64} * 1024;
  // A line begun and not ended for this long closes its connection.
  static constexpr int kUnfinishedLineMs = 30 * 1000;

 private:
  struct Connection;
  void Accept();
  // Why a client from the address cannot be taken now, or nullptr.
  const char* Refusal(const std::string& address) const;
  void Receive(Connection* connection);
  void Send(Connection* connection);
  void Process(Connection* connection);
  void RetryLater(Connection* connection);
  void Drop(Connection* connection, const char* why);
  bool Live(const Connection* connection) const;

  kx24::remote::RemoteHost& host_;
  std::function<bool()> busy_;
  kx24::remote::RemoteSettings settings_;
  kx24::remote::ExclusiveLock ownLock_;
  kx24::remote::ClientIds ownIds_;
  kx24::remote::ExclusiveLock* lock_ = &ownLock_;
  kx24::remote::ClientIds* ids_ = &ownIds_;
  std::function<size_t(const std::string& address)> otherClients_;
  platform::TcpListener listener_;
  std::string problem_;
  std::unique_ptr<QSocketNotifier> listening_;
  QTimer flushLines_;  // the counts of the lines left out, once a minute
  std::vector<std::unique_ptr<Connection>> connections_;
  uint64_t refusals_ = 0;
};
