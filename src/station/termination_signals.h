#pragma once
// SIGTERM, SIGINT and SIGHUP turned into calls from the event loop: the handler only writes a
// byte to a socket pair that a notifier reads, so the close runs where every other event runs.
#include <functional>

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // onSignal gets the signal's number.
  explicit TerminationSignals(std::function<void(int)> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;

 private:
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
  int readEnd_ = -1;
};
