#pragma once
// What the main window's logic asks of the window itself. The Qt main window implements it; the
// logic decides, the window only renders.
#include <string>
#include <vector>

#include "app/window_positions.h"

struct ColorScheme;

class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  // The caption of PanelMainStatus, painted at once.
  virtual void SetStatusCaption(const std::string& caption) = 0;
  virtual void HideMainWindow() = 0;
  virtual void PlaceMainWindow(const WindowRecord& record) = 0;
  virtual bool IsMaximised() const = 0;
  // left, top, width and height of the window now.
  virtual WindowRecord Geometry() const = 0;
  virtual void SetTooltipHideDelay(int milliseconds) = 0;
  virtual void SetFactoryMenuVisible(bool visible) = 0;
  virtual void SetHardwareConfigurationVisible(bool visible) = 0;
  virtual void SetForceLoadChecked(bool checked) = 0;
  // One Tools item per caption; a click reports its index.
  virtual void SetToolItems(const std::vector<std::string>& captions) = 0;
  // The six "KX-24 Group n" items of the Card Setup submenu.
  virtual void CreateCardSetupItems() = 0;
  virtual void SetCardSetupItemVisible(int card, bool visible) = 0;
  // False when the item does not exist.
  virtual bool SetCardSetupItemCaption(int card, const std::string& caption) = 0;
  // The Factory submenus: one "Card n" item per card, enabled when the card is open.
  virtual void BuildFactoryMenus(const std::vector<bool>& cardOpen) = 0;
  // Status bars for the first count cards; the status area grows to fit them.
  virtual void CreateStatusBars(int count) = 0;
  virtual void RefreshStatusBars() = 0;
  virtual void DestroyStatusBars() = 0;
  virtual void ApplyColors(const ColorScheme& colors) = 0;
  // Ends the application's message loop.
  virtual void Quit() = 0;
};

// A per-card window (card setup, peek/poke, file poke, FPGA information) as the main window
// drives it. The windows come with their own issues; the main window holds them in its tables.
class StandAloneWindow {
 public:
  virtual ~StandAloneWindow() = default;
  virtual void ShowAndRaise() = 0;
  virtual bool IsShown() const = 0;
  virtual void Refresh() = 0;
  virtual void RefreshStatus() = 0;
  // The card status notice only (while an FPGA loads).
  virtual void RefreshStatusText() {}
  virtual void ApplyColors() = 0;
  // Records the window's position and closes it (the card setup window also saves its setup when
  // AlwaysSaveSetups is set).
  virtual void RecordPositionAndClose() = 0;
  virtual void RecordPosition() = 0;
  // The card's setup was changed by a remote client (edited: since its last save or recall).
  virtual void ShowSetupChange(bool /*edited*/) {}
};

// Asks the system to power off; tests replace it.
class SystemPower {
 public:
  virtual ~SystemPower() = default;
  virtual bool PowerOff() = 0;
};
