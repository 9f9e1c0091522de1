#pragma once
// The station's side of its view: what the main window's logic asks of a window goes to the
// attached main window, or, on a station without windows, nowhere. The placement the station
// was given is what it reports back, so that a headless close records the positions it read;
// with no menu to caption, a caption is not refused.
#include "app/main_window_view.h"

class StationView final : public MainWindowView {
 public:
  void Attach(MainWindowView* view) { view_ = view; }
  bool Attached() const { return view_ != nullptr; }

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

 private:
  MainWindowView* view_ = nullptr;
  WindowRecord placed_{};
};
