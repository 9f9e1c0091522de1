#pragma once
// The VXI-11 channels in the program's event loop: the core and the abort channel on their own
// ports, registered with the system's portmapper. The protocol is Vxi11Service's; this class
// only moves bytes between it and the sockets and wakes it while calls or messages wait.
#include <functional>
#include <map>
#include <memory>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/tcp_socket.h"
#include "remote/remote_settings.h"
#include "remote/vxi11_service.h"
#include "station/vxi11_transport.h"

class Vxi11Server : public QObject, public Vxi11Transport {
  Q_OBJECT

 public:
  Vxi11Server(kx24::remote::Vxi11Environment environment, QObject* parent = nullptr);
  ~Vxi11Server() override;

  bool Start(const kx24::remote::RemoteSettings& settings) override;
  void Stop() override;
  bool Running() const override { return registered_; }
  int CorePort() const override { return core_.Port(); }
  int AbortPort() const override { return abort_.Port(); }
  size_t Links() const override { return service_.Links(); }
  bool SettingWaits() const override { return service_.SettingWaits(); }
  size_t Clients(const std::string& address) const override;
  std::vector<std::string> Peers() const override { return service_.Peers(); }

  // A core connection that has made no link for this long is closed.
  static constexpr int kLinklessMs = 10 * 1000;
  // A record begun and not ended for this long closes its connection.
  static constexpr int kUnfinishedRecordMs = 30 * 1000;
  // Replies a client has not read beyond what the socket holds: past this it is dropped.
  static constexpr size_t kMaxUnsentBytes = size_t{64} * 1024;

 private:
  struct Connection;
  void Accept(platform::TcpListener& listener, kx24::remote::Vxi11Channel channel);
  // Why a connection from the address cannot be taken on the channel now, or nullptr.
  const char* Refusal(const std::string& address, kx24::remote::Vxi11Channel channel) const;
  void Watch(Connection* connection);
  void Receive(Connection* connection);
  void Send(Connection* connection);
  void Queue(int id, const std::string& bytes);
  void Drop(int id, const char* why);
  void Poll();

  std::function<bool(const std::string& address)> mayAddClient_;
  kx24::remote::Vxi11Service service_;
  kx24::remote::RemoteSettings settings_;
  platform::TcpListener core_;
  platform::TcpListener abort_;
  std::unique_ptr<QSocketNotifier> coreListening_;
  std::unique_ptr<QSocketNotifier> abortListening_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  int lastId_ = 0;
  bool registered_ = false;
  QTimer poll_;
};
