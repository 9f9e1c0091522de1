#pragma once
#include <QMainWindow>

#include "app/main_window_view.h"
#include "app/window_positions.h"
#include "setup/setup_window.h"
#include "ui/frame_placement.h"

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class TDG_SetupChannelForm;

// A card's setup window: the channel panels, the File menu, Reset and Reload FPGA.
class TDG_SetupMainForm : public QMainWindow, public StandAloneWindow {
  Q_OBJECT

 public:
  // manager: the runtime manager that holds the card. setupOnlyMode: the program runs for the card
  // setup windows alone, which then have no close box. position: the window's record, read at the
  // first show and written as it closes.
  TDG_SetupMainForm(kx24::kx24rtlmgrclass& manager, int card, const kx24optionclass& options,
                    bool setupOnlyMode, WindowRecord& position);
  ~TDG_SetupMainForm() override;

  // StandAloneWindow
  void ShowAndRaise() override;
  bool IsShown() const override { return isVisible(); }
  void Refresh() override;
  void RefreshStatus() override;
  void RefreshStatusText() override;
  void ApplyColors() override;
  void RecordPositionAndClose() override;
  void RecordPosition() override;
  void ShowSetupChange(bool edited) override;

  kx24::SetupWindow& Logic() { return logic_; }
  TDG_SetupChannelForm* ChannelPanel(int channel) const { return panels_[channel]; }

  QFrame* PanelMsgStatus;
  QFrame* PanelStatusWarning;
  QLabel* LabelWarning;
  QPushButton* ButtonReset;
  QPushButton* ButtonReloadFpga;
  QFrame* PanelCh1;
  QFrame* PanelCh2;
  QAction* MenuFileSave;
  QAction* MenuFileSaveAs;
  QAction* MenuFileRecall;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FirstShow();
  void SaveWhenAlwaysSaving();

  kx24::kx24rtlmgrclass& manager_;
  int card_;
  const kx24optionclass& options_;
  WindowRecord& position_;
  kx24::SetupWindow logic_;
  TDG_SetupChannelForm* panels_[2] = {nullptr, nullptr};
  bool refreshing_ = false;
  bool closing_ = false;
  PlacedFrame placedFrame_;
};
