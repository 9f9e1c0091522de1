#pragma once
#include <QFrame>

#include "setup/channel_panel.h"

class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;

// One converter channel's panel inside a card setup window.
class TDG_SetupChannelForm : public QFrame {
  Q_OBJECT

 public:
  TDG_SetupChannelForm(QWidget* area, kx24::kx24rtlmgrclass& manager, int channel, int card,
                       const kx24optionclass& options, std::function<void()> changed);

  void Refresh();
  void RefreshStatus();
  kx24::ChannelPanel& Logic() { return logic_; }

  QFrame* PanelMsgStatus;
  QFrame* PanelNonDac;
  QPushButton* SpeedButtonModeUpConvert;
  QLabel* LabelInOutFreqLabel;
  QLabel* PanelInOutFreq;
  QFrame* PanelDacGain;
  QScrollBar* ScrollBarScale;
  QLabel* LabelScale;
  QFrame* PanelStatus;
  QLabel* LabelScaleLabel;
  QLabel* LabelStatusCarrierOut;
  QLabel* LabelStatusCarrierIn;
  QLabel* LabelStatusScale;
  // The frequency menu, made when first needed: most panels never open it.
  QMenu* PresetMenu();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyColors();
  void BuildPresetMenu();
  // The "Custom" item: the operator types the frequency, the panel's rule takes it.
  void AskCustomFrequency();
  void CheckPreset(int checked);

  QMenu* PopupMenuFreq = nullptr;

  const kx24optionclass& options_;
  kx24::ChannelPanel logic_;
  bool shown_ = false;
  bool refreshing_ = false;
};
