#pragma once
// The operator's dialogs: system options, display colours, hardware configuration, about box.
#include <QDialog>

#include "settings/hardware_config_editor.h"
#include "settings/option_dialogs.h"
#include "support/process_control.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TKx24OptionEditDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TKx24OptionEditDlg(QWidget* owner);
  // Runs the dialog on the live record and saves the options file, whatever the outcome; a change
  // of colours is told to messages (the main window's).
  void EditOptions(kx24optionclass& options, bool factoryMode, WindowMessages& messages);
  void ShowOptions();
  void reject() override;

  QTabWidget* PageControl1;
  QCheckBox* CheckBoxHardcopyBmp;
  QCheckBox* CheckBoxDisableSpeaker;
  QCheckBox* CheckBoxDataRateEntryBps;
  QRadioButton* RadioLoadLastState;
  QRadioButton* RadioLoadLastSetupFile;
  QCheckBox* CheckBoxAlwaysSave;
  QRadioButton* RadioPriorityNormal;
  QRadioButton* RadioPriorityHigh;
  QRadioButton* RadioPriorityRealtime;
  QCheckBox* CheckBoxAffinityAll;
  QCheckBox* CheckBoxAffinityCpu[8];
  QPushButton* ButtonColors;
  QPushButton* ButtonDefaultColors;
  QRadioButton* RadioDefaultColorsGray;
  QRadioButton* RadioDefaultColorsQx;
  QRadioButton* RadioDefaultColorsZv;
  QWidget* PanelFactory;
  QPushButton* PanelFudgeFactorVpp;
  QPushButton* PanelFudgeFactorDb;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  OptionsEditor editor;

 private:
  void OperationChanged();
  void CpuChanged(QObject* sender);
  OptionsRecord* record_ = nullptr;
  WindowMessages* messages_ = nullptr;
  bool refreshing_ = false;
  bool initialising_ = false;
};

class TKx24UserColorDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TKx24UserColorDlg(QWidget* owner);
  void RunColorDialog(OptionsRecord& record, WindowMessages& messages);
  void ShowColors();

  QWidget* Sample[kColorCount];  // the three panels and their "Labels" and "Data" labels
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  ColorEditor editor;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class TKx24HwCfgMgrEditorDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TKx24HwCfgMgrEditorDlg(QWidget* owner);
  // running: the modes this run started with; detectedCards: those on the PCI bus. True when the
  // operator accepted a change (the simulation file is then written).
  bool Execute(const kx24::HardwareModes& running, int detectedCards);
  void Refresh();

  QCheckBox* CheckBoxKx24Sim;
  QLabel* LabelSimKx24;
  QLabel* LabelDetectedKx24;
  QAction* MenuNumKX24CardstoSimulate;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  kx24::HardwareConfigEditor editor;

 private:
  bool refreshing_ = false;
  bool initialising_ = false;
};

class TVeskBorAboutBoxForm : public QDialog {
  Q_OBJECT

 public:
  explicit TVeskBorAboutBoxForm(QWidget* owner);
  ~TVeskBorAboutBoxForm() override;
  void ShowAboutBox(const std::string& name, const std::string& version, const std::string& logName,
                    const std::string& logFolder, const std::string& comment);
  void ViewLogs();

  QLabel* ProductName;
  QLabel* Version;
  QLabel* LabelComments;
  QPushButton* ButtonViewLogs;
  QPushButton* OKButton;
  ProcessHandle viewer = 0;

 private:
  std::string logName_;
  std::string logFolder_;
};
