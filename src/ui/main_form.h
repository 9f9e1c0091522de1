#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>

#include "app/lifecycle.h"
#include "app/main_window_logic.h"
#include "app/main_window_view.h"
#include "hardware/driver_records.h"
#include "platform/window_beacon.h"
#include "remote/exclusive_lock.h"
#include "remote/remote_settings.h"
#include "remote/scpi_commands.h"
#include "support/window_messages.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSocketNotifier;
class QTimer;
class TDG_MainStatusBarForm;
class RemoteServer;
namespace platform {
class ServiceNotifier;
}
class Vxi11Server;
namespace kx24::remote {
class DnsSdAnnouncer;
}

// The program's main window: one status line per card, the menus, and the 10 ms master timer.
// It renders what MainWindowLogic decides and forwards its events to it and to the lifecycle.
class TKx24P2UdCvtrMainForm : public QMainWindow,
                              public MainWindowView,
                              public WindowMessages,
                              public kx24::remote::RemoteHost {
  Q_OBJECT

 public:
  explicit TKx24P2UdCvtrMainForm(SystemPower& power, const std::string& sysfsPath = "/sys/bus/pci");
  ~TKx24P2UdCvtrMainForm() override;

  MainWindowLogic& Logic() { return logic_; }
  ProgramLifecycle& Lifecycle() { return lifecycle_; }

  // MainWindowView
  void SetCaption(const std::string& caption) override;
  void SetStatusCaption(const std::string& caption) override;
  void HideMainWindow() override;
  void PlaceMainWindow(const WindowRecord& record) override;
  bool IsMaximised() const override;
  WindowRecord Geometry() const override;
  void SetTooltipHideDelay(int milliseconds) override;
  void SetFactoryMenuVisible(bool visible) override;
  void SetHardwareConfigurationVisible(bool visible) override;
  void SetForceLoadChecked(bool checked) override;
  void SetToolItems(const std::vector<std::string>& captions) override;
  void CreateCardSetupItems() override;
  void SetCardSetupItemVisible(int card, bool visible) override;
  bool SetCardSetupItemCaption(int card, const std::string& caption) override;
  void BuildFactoryMenus(const std::vector<bool>& cardOpen) override;
  void CreateStatusBars(int count) override;
  void RefreshStatusBars() override;
  void DestroyStatusBars() override;
  void ApplyColors(const ColorScheme& colors) override;
  void Quit() override;

  // WindowMessages
  void Send(uint32_t message, intptr_t wParam, intptr_t lParam) override;
  void Post(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  // RemoteHost: a remote change shows in the card's open setup window at once.
  void SetupChanged(int32_t card, bool edited) override;
  bool NestedLoopRunning() const override;
  // Remote control as its settings file and the command line say (off unless asked for).
  void StartRemoteControl();
  void StartVxi11(const kx24::remote::RemoteSettings& settings, const std::function<bool()>& busy);
  RemoteServer* Remote() const { return remote_.get(); }
  // An unattended station serves remote control whatever its settings file says (its address and
  // port still come from the file or --remote).
  void ForceRemoteControl() { remoteForced_ = true; }
  // The service manager hears of readiness, liveness and the close (nullptr: no one listens).
  void SetServiceNotifier(platform::ServiceNotifier* notifier) { notifier_ = notifier; }
  Vxi11Server* Vxi11() const { return vxi11_.get(); }

  // SIGTERM, SIGINT and SIGHUP close the window as the operator's close does.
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
  // For tests and benchmarks that drive the window without an event loop of their own: asks for
  // the close and runs events until it was carried out.
  void CloseAndWait();

  QFrame* PanelMainStatus;
  QLabel* PanelMainStatusCaption;
  std::array<QFrame*, kx24::kMaxCards> PanelDg{};
  QTimer* MasterTimer;
  QMenu* MenuSystem;
  QAction* MenuOptions;
  QAction* MenuForceFPGALoadatStartup;
  QAction* MenuHardwareConfiguration;
  QMenu* MenuView;
  QAction* MenuErrorLogs;
  QMenu* MenuiSetup;
  QMenu* MenuSimplifiedSetup;
  QMenu* MenuTools;
  QAction* MenuAbout;
  QMenu* MenuFactory;
  QMenu* MenuPeekPoke;
  QMenu* MenuFilePoke;
  QMenu* MenuTOC;
  QMenu* MenuSetRTLLogMask;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  // Every hint of the program hides after the delay start-up sets.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void AddSpacer();
  void OnMasterTimer();
  void SetClientHeight(int height);
  bool InsideNestedWork() const;
  void CancelNestedLoops();
  void TryCarryOutClose();
  void CarryOutClose();
  // The log folder the about box is given: SYSTEM/ERLOGS, or the program folder without it.
  static std::string LogFolder();

  MainWindowLogic logic_;
  ProgramLifecycle lifecycle_;
  platform::WindowBeacon beacon_;
  std::array<TDG_MainStatusBarForm*, kx24::kMaxCards> statusBars_{};
  std::array<QAction*, kx24::kMaxCards> cardSetupItems_{};
  bool shown_ = false;
  unsigned ticks_ = 0;
  bool closed_ = false;
  int clientWidth_ = 549;  // the client area; the stored width is the outer frame's
  int clientHeight_ = 219;
  bool statusBarsMade_ = false;  // from then on the cards decide the height
  std::optional<CloseKind> closeRequest_;
  int exitCode_ = 0;
  intptr_t restartW_ = 0;
  intptr_t restartL_ = 0;
  int tooltipHideDelayMs_ = -1;  // -1: the toolkit's own rule
  QSocketNotifier* signalNotifier_ = nullptr;
  // Shared by every remote client of every transport.
  kx24::remote::ExclusiveLock remoteLock_;
  kx24::remote::ClientIds remoteIds_;
  std::unique_ptr<RemoteServer> remote_;
  bool remoteForced_ = false;
  platform::ServiceNotifier* notifier_ = nullptr;
  std::string remoteStatus_ = "remote control off";
  // What the service manager shows for the program: its cards and where it listens.
  std::string ServiceStatus() const;
  std::unique_ptr<Vxi11Server> vxi11_;
  std::unique_ptr<kx24::remote::DnsSdAnnouncer> announcer_;
};
