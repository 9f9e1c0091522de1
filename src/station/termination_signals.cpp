#include "station/termination_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// A signal handler reaches nothing but process-wide state: the write end of the pair.
int gSignalWriteEnd = -1;

void ForwardSignal(int number) {
  const auto byte = static_cast<unsigned char>(number);
  // send, not write: once the reading end is gone a write would raise SIGPIPE.
  [[maybe_unused]] const ssize_t sent = send(gSignalWriteEnd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return;
  readEnd_ = pair[0];
  gSignalWriteEnd = pair[1];
  notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (read(readEnd_, &byte, 1) == 1) onSignal_(byte);
  });
  struct sigaction action {};
  action.sa_handler = ForwardSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

// The handlers stay (a late signal must not end the process by its default action); their bytes
// go to a pair that nobody reads any more.
TerminationSignals::~TerminationSignals() {
  if (readEnd_ >= 0) close(readEnd_);
}
