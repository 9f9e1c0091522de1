#pragma once
// The factory windows: register peek/poke, file poke, FPGA information, and the logging mask
// dialog.
#include <string>
#include <vector>

#include <QDialog>
#include <QMainWindow>

#include "app/main_window_view.h"
#include "app/window_positions.h"
#include "diagnostics/factory_tools.h"
#include "ui/frame_placement.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// What the three per-card factory windows share: placement from the position store on the first
// show, position recording, and the close box that only hides.
class FactoryWindow : public QMainWindow, public StandAloneWindow {
 public:
  // The owner (the main window) keeps the window above it and in its group; manager holds the card.
  // position: the window's record, read at the first show and written as it closes.
  FactoryWindow(kx24::kx24rtlmgrclass& manager, int card, WindowRecord& position, QWidget* owner);
  void ShowAndRaise() override;
  bool IsShown() const override { return isVisible(); }
  void RefreshStatus() override {}
  void ApplyColors() override {}
  void RecordPositionAndClose() override;
  void RecordPosition() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  virtual void FirstShow() {}
  // Appends the lines to a dump in one go (one repaint, whatever their number).
  static void AppendLines(QPlainTextEdit* memo, const std::vector<std::string>& lines, size_t from);

  kx24::kx24rtlmgrclass& manager_;
  int card_;
  bool initialised_ = false;

 private:
  WindowRecord& position_;
  PlacedFrame placedFrame_;
  bool closing_ = false;
};

class TDbg_PeekPokeForm : public FactoryWindow {
  Q_OBJECT

 public:
  TDbg_PeekPokeForm(kx24::kx24rtlmgrclass& manager, int card, WindowRecord& position,
                    QWidget* owner = nullptr);
  void Refresh() override { UpdateDisplay(); }
  void UpdateDisplay();

  kx24::PeekPoke logic;
  std::vector<std::string> dump;
  QLabel *LabelFpgaNum, *LabelPokeRegNum, *LabelPeekRegNum, *LabelNumPeekLocs, *LabelFpgaAddress;
  QLabel *LabelPokeValue, *LabelPeekValue;
  QPushButton *ButtonPoke, *ButtonPeek, *ButtonClearMemo;
  QCheckBox *CheckBoxCmdHex, *CheckBoxMemoHex;
  QPlainTextEdit* MemoPeekDump;
  QMenu *PopupMenuSetup, *PopupMenuCmd;
  QAction *MenuFPGANumber, *MenuRegisterNumber, *MenuNumRegsToPeek, *MenuPokeValue;

 protected:
  void FirstShow() override;

 private:
  void ClearDump();
  bool busy_ = false;
};

class TDbg_FilePokeForm : public FactoryWindow {
  Q_OBJECT

 public:
  TDbg_FilePokeForm(kx24::kx24rtlmgrclass& manager, int card, WindowRecord& position,
                    QWidget* owner = nullptr);
  void Refresh() override { UpdateDisplay(); }
  void UpdateDisplay();

  kx24::FilePoke logic;
  std::vector<std::string> dump;
  QLabel *LabelFpgaNum, *LabelFpgaAddress, *LabelPokeFile, *LabelNumPokeLocs;
  QPushButton *ButtonPoke, *ButtonReadFile, *ButtonClearMemo;
  QCheckBox *CheckBoxCmdHex, *CheckBoxMemoHex;
  QPlainTextEdit* MemoPokeDump;
  QMenu* PopupMenuSetup;
  QAction* MenuFPGANumber;

 protected:
  void FirstShow() override;

 private:
  bool busy_ = false;
};

class TDbg_FpgaInfoForm : public FactoryWindow {
  Q_OBJECT

 public:
  TDbg_FpgaInfoForm(kx24::kx24rtlmgrclass& manager, int card, WindowRecord& position,
                    QWidget* owner = nullptr);
  void Refresh() override { UpdateDisplay(); }
  void UpdateDisplay();

  QLabel *LabelNotLoaded1, *LabelNotLoaded2;
  QTableWidget *Grid1, *Grid2;

 protected:
  void FirstShow() override;

 private:
  bool busy_ = false;
};

class TDbg_RtlLogMaskDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TDbg_RtlLogMaskDlg(QWidget* owner);
  // True when accepted; mask then holds the chosen mask.
  bool RunMaskDialog(int card);
  void ShowMask();

  uint32_t mask = kx24::kStartLogMask;
  QCheckBox* CheckBox[12];
  QLabel* LabelTotalMask;
  QPushButton *OKBtn, *CancelBtn;

 private:
  bool refreshing_ = false;
};
