#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>

#include "app/main_window_logic.h"
#include "app/main_window_view.h"
#include "hardware/driver_records.h"
#include "station/nested_loops.h"
#include "ui/frame_placement.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSocketNotifier;
class EventLoopInteraction;
class Station;
class TDG_MainStatusBarForm;

// The program's main window, a view of the station: one status line per card and the menus. It
// renders what the station's MainWindowLogic decides and forwards the operator's events to it.
class TKx24P2UdCvtrMainForm : public QMainWindow, public MainWindowView, public NestedLoops {
  Q_OBJECT

 public:
  // pending: the interaction whose pending-message passes count as nested loops (none in tests
  // that install their own operator).
  explicit TKx24P2UdCvtrMainForm(Station& station, const EventLoopInteraction* pending = nullptr);
  ~TKx24P2UdCvtrMainForm() override;

  Station& TheStation() { return station_; }
  MainWindowLogic& Logic();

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

  // NestedLoops: modal dialogs, popup menus and pending-message passes.
  bool Running() const override;
  void CancelInnermost() override;

  QFrame* PanelMainStatus;
  QLabel* PanelMainStatusCaption;
  std::array<QFrame*, kx24::kMaxCards> PanelDg{};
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
  // Every hint of the program hides after the delay start-up sets.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The card manager, for the windows made while it is there.
  kx24::kx24rtlmgrclass& Rtl24Mgr();
  void BuildMenus();
  void AddSpacer();
  void SetClientHeight(int height);
  // The log folder the about box is given: SYSTEM/ERLOGS, or the program folder without it.
  static std::string LogFolder();

  Station& station_;
  const EventLoopInteraction* pending_;
  std::array<TDG_MainStatusBarForm*, kx24::kMaxCards> statusBars_{};
  std::array<QAction*, kx24::kMaxCards> cardSetupItems_{};
  bool shown_ = false;
  int clientWidth_ = 549;  // the client area; the stored width is the outer frame's
  int clientHeight_ = 219;
  bool statusBarsMade_ = false;  // from then on the cards decide the height
  int tooltipHideDelayMs_ = -1;  // -1: the toolkit's own rule
  PlacedFrame placedFrame_;
};
