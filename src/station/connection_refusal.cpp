/*
 * Turns remote-control connections away and logs connection events through log lines limited per
 * key, normally the client address. A listener that runs out of descriptors is disabled, and a
 * timer enables it again a second later.
 */
#include "station/connection_refusal.h"

#include <QPointer>
#include <QTimer>

#include "remote/setting_log.h"

namespace {

constexpr int kListenerPauseMs = 1000;

}  // namespace

void RefuseConnection(platform::TcpPeer& socket, const char* why, const std::string& answer) {
  const std::string peer = socket.address + ":" + std::to_string(socket.port);
  // Refusals for lack of descriptors share the one key "descriptors", so a flood of them is
  // limited as one.
  if (socket.starved) {
    kx24::remote::RefusalLines().Write("descriptors", "control",
                                       "Remote control out of descriptors: client " + peer + " refused", 0);
  } else {
    kx24::remote::RefusalLines().Write(socket.address, "client " + socket.address,
                                       "Remote client " + peer + " refused: " + why, 0);
  }
  // Copied because WriteAvailable takes a string it may change. What the socket does not take at
  // once is lost when it closes.
  std::string unsent = answer;
  platform::WriteAvailable(socket.fd, unsent);
  platform::CloseSocket(socket.fd);
}

void LogConnectionLine(const std::string& address, const std::string& line) {
  kx24::remote::ConnectionLines().Write(address, "client " + address, line, 0);
}

void PauseListening(QSocketNotifier* listening, QObject* context) {
  if (listening == nullptr) return;
  kx24::remote::RefusalLines().Write("descriptors", "control",
                                     "Remote control out of descriptors: new clients wait", 0);
  listening->setEnabled(false);
  // If the listener is deleted during the pause, the pointer becomes null and the timer does
  // nothing. The context object ends the timer along with itself.
  QPointer<QSocketNotifier> watched(listening);
  QTimer::singleShot(kListenerPauseMs, context, [watched] {
    if (watched) watched->setEnabled(true);
  });
}
