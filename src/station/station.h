#pragma once
// The running program: what main() creates and what every view shows. It owns the main window's
// logic and the lifecycle (and through them the options, the log and the card manager), the
// 10 ms master timer and its duties, the remote transports with their shared lock, the
// service notifier, the termination signals and the close sequence. It uses no widget: a
// headless station runs it on QCoreApplication; the windowed program attaches its main window
// as the view.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "app/lifecycle.h"
#include "app/main_window_logic.h"
#include "platform/window_beacon.h"
#include "remote/exclusive_lock.h"
#include "remote/remote_settings.h"
#include "remote/scpi_commands.h"
#include "station/station_view.h"
#include "support/window_messages.h"

class QTimer;
class NestedLoops;
class RemoteServer;
class TerminationSignals;
class Vxi11Transport;
namespace platform {
class ServiceNotifier;
}
namespace kx24::remote {
class DnsSdAnnouncer;
}
namespace kx24::web {
class WebTransport;
}

class Station : public QObject, public WindowMessages, public kx24::remote::RemoteHost {
  Q_OBJECT

 public:
  // sysfsPath: where the PCI bus is read (tests give a fixture tree).
  explicit Station(SystemPower& power, const std::string& sysfsPath = "/sys/bus/pci");
  ~Station() override;

  MainWindowLogic& Logic() { return logic_; }
  ProgramLifecycle& Lifecycle() { return lifecycle_; }
  ProgramParts& Parts() { return parts_; }

  // The main window shows the station and runs the nested loops the close must wait for. It
  // detaches before it goes; the per-card windows its factories made go with it.
  void AttachView(MainWindowView& view, NestedLoops& loops);
  void DetachView();
  // The nested loops alone, for a station without windows (nullptr: none).
  void SetNestedLoops(NestedLoops* loops) { loops_ = loops; }

  // The first stage of start-up now (the view has been shown, or there is none), the second from
  // the event loop; remote control starts once start-up is complete.
  void Start(void* mainWindowHandle);
  bool Started() const { return started_; }

  // An unattended station serves remote control whatever its settings file says (its address and
  // port still come from the file or --remote), and a hang-up does not end it.
  void MakeUnattended() { unattended_ = true; }
  // The service manager hears of readiness, liveness and the close (nullptr: no one listens).
  void SetServiceNotifier(platform::ServiceNotifier* notifier) { notifier_ = notifier; }
  // SIGTERM and SIGINT (and SIGHUP, unless unattended) close the station as the operator does.
  void WatchTerminationSignals();

  // Every way out of the program comes here. The request is recorded and carried out from the
  // top-level event loop once open dialogs, prompts and menus have been closed as Cancel and an
  // FPGA load has finished, so that nothing is destroyed under a handler that is still running.
  enum class CloseKind { Operator, Restart, SessionEnd, Fault };
  void RequestClose(CloseKind kind, intptr_t wParam = 0, intptr_t lParam = 0);
  // Logs an exception that escaped an event handler (number 255) and asks for the orderly close.
  void ReportEscapedException(const std::string& text);
  bool Closed() const { return closed_; }
  // What the process returns once closed: 1 after an escaped exception, else 0.
  int ExitCode() const { return exitCode_; }
  // For tests and benchmarks that drive the station without an event loop of their own: asks for
  // the close and runs events until it was carried out.
  void CloseAndWait();

  RemoteServer* Remote() const { return remote_.get(); }
  Vxi11Transport* Vxi11() const { return vxi11_.get(); }
  QTimer* MasterTimer;

  // WindowMessages
  void Send(uint32_t message, intptr_t wParam, intptr_t lParam) override;
  void Post(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  // RemoteHost: a remote change shows in the card's open setup window at once.
  void SetupChanged(int32_t card, bool edited) override;
  bool NestedLoopRunning() const override;
  kx24::kx24rtlmgrclass* Rtl24Mgr() const override { return parts_.Rtl24Mgr.get(); }
  void SettingApplied() override { ++settingsApplied_; }
  const kx24optionclass* Options() const override { return parts_.OptionsMgr.get(); }

 protected:
  bool event(QEvent* event) override;

 private:
  void OnMasterTimer();
  void StartRemoteControl();
  // Once the raw socket listens: VXI-11 and the announcement beside it.
  void StartRemoteServices();
  // While the raw socket's address and port are taken: tried again every 10 s, the first failure
  // and the recovery logged, the service manager's status saying which and why meanwhile.
  void RetryListening();
  void StartVxi11(const kx24::remote::RemoteSettings& settings, const std::function<bool()>& busy);
  void StopRemoteControl();
  // The web pages beside the SCPI transports, fed a snapshot after each poll of the cards.
  void StartWeb(const kx24::remote::RemoteSettings& settings);
  void PublishWebSnapshot();
  void OnSignal(int number);
  bool InsideNestedWork() const;
  void TryCarryOutClose();
  void CarryOutClose();
  // What the service manager shows for the program: its cards and where it listens.
  std::string ServiceStatus() const;

  StationView view_;
  NestedLoops* loops_ = nullptr;
  ProgramParts parts_;
  MainWindowLogic logic_;
  ProgramLifecycle lifecycle_;
  platform::WindowBeacon beacon_;
  bool started_ = false;
  bool unattended_ = false;
  unsigned ticks_ = 0;
  bool closed_ = false;
  std::optional<CloseKind> closeRequest_;
  int exitCode_ = 0;
  intptr_t restartW_ = 0;
  intptr_t restartL_ = 0;
  TerminationSignals* signals_ = nullptr;
  platform::ServiceNotifier* notifier_ = nullptr;
  // Shared by every remote client of every transport.
  kx24::remote::ExclusiveLock remoteLock_;
  kx24::remote::ClientIds remoteIds_;
  std::unique_ptr<RemoteServer> remote_;
  std::unique_ptr<Vxi11Transport> vxi11_;
  std::unique_ptr<kx24::remote::DnsSdAnnouncer> announcer_;
  kx24::remote::RemoteSettings remoteSettings_;
  std::function<bool()> remoteBusy_;
  QTimer* listenRetry_ = nullptr;
  int failedListens_ = 0;
  std::unique_ptr<kx24::web::WebTransport> web_;
  double lastPublishedPoll_ = -1.0;
  double startTime_ = 0.0;
  uint64_t settingsApplied_ = 0;
  std::string remoteStatus_ = "remote control off";
};
