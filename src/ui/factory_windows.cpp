/*
 * Builds the factory windows over one card of the manager: peek and poke, file poke, the FPGA
 * tables, and the logging-mask dialog. FactoryWindow carries the shared behaviour. It places the
 * window from its record at the first show, hides it on the close box, and writes the position
 * back. Each window builds its widgets in its constructor and sets their state in FirstShow, which
 * runs once before initialised_ is set. It then redraws labels in UpdateDisplay, where busy_
 * blocks re-entry. Menu items and buttons call the window's logic object, run any prompt through
 * Ask, and then redraw.
 */
#include "ui/factory_windows.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/window_positions.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "settings_file/settings_file.h"
#include "support/formatting.h"
#include "ui/frame_placement.h"
#include "ui/qt_text.h"

namespace {

// Puts the caption in column 0 and a new, empty value label in column 1 of the given row. The
// label is handed back both through the reference and as the result. Both labels are created
// without a parent; the grid gives them one.
QLabel* Caption(QGridLayout* grid, const char* text, int row, QLabel*& value) {
  grid->addWidget(new QLabel(text), row, 0);
  value = new QLabel;
  grid->addWidget(value, row, 1);
  return value;
}

// A raised frame whose right-click pops up the menu at the mouse. The enabled test is copied into
// the handler and asked at each click, so the menu stays closed while the logic reports the window
// as disabled.
QWidget* RightClickPanel(QWidget* parent, QMenu* menu, const std::function<bool()>& enabled) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setToolTip("Right Click To Edit");
  panel->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(panel, &QWidget::customContextMenuRequested, panel,
                   [panel, menu, enabled](const QPoint& at) {
                     if (enabled()) menu->popup(panel->mapToGlobal(at));
                   });
  return panel;
}

// "Setup Info" with the FPGA number and address: the rows both register windows start with.
QGridLayout* SetupInfo(QWidget* panel, QLabel*& fpgaNumber, QLabel*& fpgaAddress) {
  auto* grid = new QGridLayout(panel);
  grid->addWidget(new QLabel("Setup Info"), 0, 0, 1, 2);
  Caption(grid, "FPGA Number", 1, fpgaNumber);
  Caption(grid, "FPGA Address", 2, fpgaAddress);
  return grid;
}

// The "Command" title with its Hex box (checked).
QGridLayout* CommandArea(QWidget* panel, QCheckBox*& hex) {
  auto* grid = new QGridLayout(panel);
  grid->addWidget(new QLabel("Command"), 0, 0);
  hex = new QCheckBox("Hex");
  hex->setChecked(true);
  grid->addWidget(hex, 0, 1);
  return grid;
}

// The dump: "Clear" and its Hex box (checked) above a read-only memo.
QPlainTextEdit* DumpArea(QWidget* client, QVBoxLayout* layout, QPushButton*& clear, QCheckBox*& hex) {
  auto* row = new QHBoxLayout;
  clear = new QPushButton("Clear");
  hex = new QCheckBox("Hex");
  hex->setChecked(true);
  row->addWidget(clear);
  row->addWidget(hex);
  row->addStretch(1);
  layout->addLayout(row);
  // The memo gets stretch 1, so it takes all height that the panels above leave free.
  auto* memo = new QPlainTextEdit(client);
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setFont(QFont("Liberation Mono", 9));
  layout->addWidget(memo, 1);
  return memo;
}

}  // namespace

// ---- Shared --------------------------------------------------------------------------------

FactoryWindow::FactoryWindow(kx24::kx24rtlmgrclass& manager, int card, WindowRecord& position, QWidget* owner)
    : QMainWindow(owner), manager_(manager), card_(card), position_(position) {
  // A tool window with a title and a close box only; CustomizeWindowHint drops the other title-bar
  // buttons.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(QFont("Arial", 8));
}

void FactoryWindow::ShowAndRaise() {
  show();
  raise();
  activateWindow();
}

void FactoryWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Placement happens only on the first show; later shows keep wherever the window was.
  if (initialised_) return;
  // The record is copied, so the placement callback uses the values from this show even if
  // position_ changes before it runs.
  const WindowRecord record = position_;
  placedFrame_.Place(this, QRect(record.left, record.top, record.width, record.height),
                     [this, record](const QMargins& frame) {
                       // The record holds the outer frame, so the client is sized smaller by the
                       // frame margins: a width of 400 with 4-pixel left and right margins gives a
                       // 392-pixel client.
                       resize(record.width - frame.left() - frame.right(),
                              record.height - frame.top() - frame.bottom());
                       MoveFrameTo(this, frame, record.left, record.top);
                     });
  // FirstShow runs while initialised_ is still false, so checkbox toggles it causes are ignored by
  // their handlers; only then does the first Refresh follow.
  FirstShow();
  initialised_ = true;
  Refresh();
}

void FactoryWindow::closeEvent(QCloseEvent* event) {
  // closing_ is set only by RecordPositionAndClose; every other close, including the close box, is
  // refused and the window is just hidden.
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();  // the close box only hides the window
  hide();
}

void FactoryWindow::RecordPosition() {
  // The frame and the visibility are stored together into the record that the window was placed
  // from.
  const QRect frame = placedFrame_.Recorded(this);
  position_ = {frame.left(), frame.top(), frame.width(), frame.height(), isVisible()};
}

void FactoryWindow::RecordPositionAndClose() {
  // The position is recorded before closing, because closing hides the window and would record it
  // as not visible.
  RecordPosition();
  closing_ = true;
  close();
}

void FactoryWindow::AppendLines(QPlainTextEdit* memo, const std::vector<std::string>& lines, size_t from) {
  // Nothing is appended when no line is new.
  if (from >= lines.size()) return;
  std::string text;
  // The new lines are joined with newlines into one append: lines a, b, c from index 1 give
  // "b\nc", and that starts a new paragraph in the memo.
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) text += '\n';
    text += lines[i];
  }
  memo->appendPlainText(Text(text));
}

// ---- Peek / poke ---------------------------------------------------------------------------

TDbg_PeekPokeForm::TDbg_PeekPokeForm(kx24::kx24rtlmgrclass& manager, int card, WindowRecord& position,
                                     QWidget* owner)
    : FactoryWindow(manager, card, position, owner), logic(manager, card) {
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  PopupMenuSetup = new QMenu(this);
  MenuFPGANumber = PopupMenuSetup->addAction("FPGA Number");
  MenuRegisterNumber = PopupMenuSetup->addAction("Register Number");
  MenuNumRegsToPeek = PopupMenuSetup->addAction("Num Regs To Peek");
  PopupMenuCmd = new QMenu(this);
  MenuPokeValue = PopupMenuCmd->addAction("Poke Value");

  // The menus of both panels are gated by logic.Enabled() at the moment of the right-click.
  QWidget* setup = RightClickPanel(client, PopupMenuSetup, [this] { return logic.Enabled(); });
  QGridLayout* setupGrid = SetupInfo(setup, LabelFpgaNum, LabelFpgaAddress);
  Caption(setupGrid, "Poke Register Number", 3, LabelPokeRegNum);
  Caption(setupGrid, "Peek Register Number", 4, LabelPeekRegNum);
  Caption(setupGrid, "Num Peek Locations", 5, LabelNumPeekLocs);
  QWidget* command = RightClickPanel(client, PopupMenuCmd, [this] { return logic.Enabled(); });
  QGridLayout* commandGrid = CommandArea(command, CheckBoxCmdHex);
  Caption(commandGrid, "Poke Value", 1, LabelPokeValue);
  Caption(commandGrid, "Peek Value 1", 2, LabelPeekValue);
  ButtonPoke = new QPushButton("Poke It");
  ButtonPeek = new QPushButton("Peek At It");
  commandGrid->addWidget(ButtonPoke, 3, 0);
  commandGrid->addWidget(ButtonPeek, 3, 1);
  layout->addWidget(setup);
  layout->addWidget(command);
  MemoPeekDump = DumpArea(client, layout, ButtonClearMemo, CheckBoxMemoHex);
  setCentralWidget(client);

  // Each menu item's prompt runs here; the rule takes the answer.
  connect(MenuFPGANumber, &QAction::triggered, this, [this] {
    // The FPGA number prompt may be absent, and then nothing is asked; the display is still
    // redrawn.
    std::optional<IntPrompt> prompt = logic.FpgaNumberPrompt();
    if (prompt && Ask(*prompt)) logic.SetFpgaNumber(prompt->value);
    UpdateDisplay();
  });
  connect(MenuRegisterNumber, &QAction::triggered, this, [this] {
    IntPrompt prompt = logic.RegisterPrompt();
    if (Ask(prompt)) logic.SetRegister(prompt.value);
    UpdateDisplay();
  });
  connect(MenuNumRegsToPeek, &QAction::triggered, this, [this] {
    IntPrompt prompt = logic.NumPeekPrompt();
    if (Ask(prompt)) logic.SetNumPeek(prompt.value);
    UpdateDisplay();
  });
  connect(MenuPokeValue, &QAction::triggered, this, [this] {
    UIntPrompt prompt = logic.PokeValuePrompt();
    if (Ask(prompt)) logic.SetPokeValue(prompt.value);
    UpdateDisplay();
  });
  connect(ButtonPoke, &QPushButton::clicked, this, [this] {
    logic.Poke();
    UpdateDisplay();
  });
  connect(ButtonPeek, &QPushButton::clicked, this, [this] {
    // The size before the peek marks where the new lines start, so only the lines the peek added
    // are appended to the memo.
    const size_t before = dump.size();
    logic.Peek(dump);
    AppendLines(MemoPeekDump, dump, before);
    UpdateDisplay();
  });
  connect(ButtonClearMemo, &QPushButton::clicked, this, [this] {
    ClearDump();
    UpdateDisplay();
  });
  connect(CheckBoxCmdHex, &QCheckBox::toggled, this, [this](bool checked) {
    // Ignored while labels are being redrawn and before the first show, when FirstShow sets the
    // box from logic.
    if (busy_ || !initialised_) return;
    logic.commandHex = checked;
    UpdateDisplay();
  });
  connect(CheckBoxMemoHex, &QCheckBox::toggled, this, [this](bool checked) {
    if (busy_ || !initialised_) return;
    logic.dumpHex = checked;
    // Changing the memo's base clears the dump, so the memo never mixes lines of both settings.
    ClearDump();
    UpdateDisplay();
  });
}

void TDbg_PeekPokeForm::FirstShow() {
  // The dump starts empty at the first show, and both boxes take their state from logic; their
  // handlers are still quiet at this point.
  ClearDump();
  CheckBoxCmdHex->setChecked(logic.commandHex);
  CheckBoxMemoHex->setChecked(logic.dumpHex);
}

void TDbg_PeekPokeForm::ClearDump() {
  dump.clear();
  MemoPeekDump->clear();
}

void TDbg_PeekPokeForm::UpdateDisplay() {
  // A hidden window is not redrawn, and busy_ stops a redraw from starting inside another one.
  if (!isVisible() || busy_) return;
  busy_ = true;
  const bool enabled = logic.Enabled();
  ButtonPoke->setEnabled(enabled);
  ButtonPeek->setEnabled(enabled);
  // The number of peek locations is clamped into 1 to kMaxPeekRegisters before it is shown.
  logic.numPeek = std::clamp(logic.numPeek, 1, kx24::kMaxPeekRegisters);
  LabelFpgaAddress->setText(Text(logic.FpgaAddressText()));
  LabelFpgaNum->setText(Text(logic.FpgaNumberText()));
  LabelPokeRegNum->setText(Text(logic.PokeRegisterText()));
  LabelPeekRegNum->setText(Text(logic.PeekRegisterText()));
  LabelNumPeekLocs->setText(Text(logic.NumPeekText()));
  LabelPokeValue->setText(Text(logic.PokeValueText()));
  LabelPeekValue->setText(Text(logic.PeekValueText()));
  busy_ = false;
  // The title is set after busy_ is cleared.
  setWindowTitle(Text(logic.Caption()));
}

// ---- File poke -----------------------------------------------------------------------------

TDbg_FilePokeForm::TDbg_FilePokeForm(kx24::kx24rtlmgrclass& manager, int card, WindowRecord& position,
                                     QWidget* owner)
    : FactoryWindow(manager, card, position, owner), logic(manager, card) {
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  PopupMenuSetup = new QMenu(this);
  MenuFPGANumber = PopupMenuSetup->addAction("FPGA Number");
  QWidget* setup = RightClickPanel(client, PopupMenuSetup, [this] { return logic.Enabled(); });
  SetupInfo(setup, LabelFpgaNum, LabelFpgaAddress);
  // The command panel is a plain frame with no right-click menu; only the setup panel has one.
  auto* command = new QFrame(client);
  command->setFrameStyle(QFrame::Panel | QFrame::Raised);
  QGridLayout* commandGrid = CommandArea(command, CheckBoxCmdHex);
  Caption(commandGrid, "Poke File", 1, LabelPokeFile);
  Caption(commandGrid, "Num Poke Locations", 2, LabelNumPokeLocs);
  ButtonPoke = new QPushButton("Poke It");
  ButtonReadFile = new QPushButton("Read File");
  commandGrid->addWidget(ButtonPoke, 3, 0);
  commandGrid->addWidget(ButtonReadFile, 3, 1);
  layout->addWidget(setup);
  layout->addWidget(command);
  MemoPokeDump = DumpArea(client, layout, ButtonClearMemo, CheckBoxMemoHex);
  setCentralWidget(client);

  connect(MenuFPGANumber, &QAction::triggered, this, [this] {
    std::optional<IntPrompt> prompt = logic.FpgaNumberPrompt();
    if (prompt && Ask(*prompt)) logic.SetFpgaNumber(prompt->value);
    UpdateDisplay();
  });
  connect(ButtonReadFile, &QPushButton::clicked, this, [this] {
    // ReadFile works on a copy of the dump, and the memo is rebuilt from the start only when the
    // lines have changed.
    std::vector<std::string> lines = dump;
    logic.ReadFile(this, CheckBoxCmdHex->isChecked(), CheckBoxMemoHex->isChecked(), lines);
    if (lines != dump) {
      dump = lines;
      MemoPokeDump->clear();
      AppendLines(MemoPokeDump, dump, 0);
    }
    UpdateDisplay();
  });
  // Poking does not redraw the window.
  connect(ButtonPoke, &QPushButton::clicked, this, [this] { logic.PokeAll(); });
  connect(ButtonClearMemo, &QPushButton::clicked, this, [this] {
    dump.clear();
    MemoPokeDump->clear();
    UpdateDisplay();
  });
}

void TDbg_FilePokeForm::FirstShow() {
  dump.clear();
  MemoPokeDump->clear();
  // The memo's Hex box is checked at the first show; the command box is left as built.
  CheckBoxMemoHex->setChecked(true);
}

void TDbg_FilePokeForm::UpdateDisplay() {
  if (!isVisible() || busy_) return;
  busy_ = true;
  const bool enabled = logic.Enabled();
  ButtonPoke->setEnabled(enabled);
  // The Poke button stays hidden while no entries have been read, and is disabled while the logic
  // reports disabled.
  ButtonPoke->setVisible(!logic.entries.empty());
  // The FPGA index is shown one-based: index 0 shows as 1.
  LabelFpgaNum->setText(QString::number(logic.fpga + 1));
  // The address text is fixed per FPGA: one text for index 0, another for every other index.
  LabelFpgaAddress->setText(logic.fpga == 0 ? "0xA0000" : "0x00000");
  LabelPokeFile->setText(Text(FileStem(logic.pokeFile)));
  LabelNumPokeLocs->setText(QString::number(logic.entries.size()));
  busy_ = false;
  setWindowTitle(Text(logic.Caption()));
}

// ---- FPGA information ----------------------------------------------------------------------

TDbg_FpgaInfoForm::TDbg_FpgaInfoForm(kx24::kx24rtlmgrclass& manager, int card, WindowRecord& position,
                                     QWidget* owner)
    : FactoryWindow(manager, card, position, owner) {
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  // The designed widths of the eight columns, in pixels.
  const int widths[8] = {54, 41, 42, 78, 73, 76, 76, 84};
  // Pointers to the member fields let the loop build both FPGAs' headers and grids in one pass.
  QLabel** notLoaded[2] = {&LabelNotLoaded1, &LabelNotLoaded2};
  QTableWidget** grids[2] = {&Grid1, &Grid2};
  for (int fpga = 0; fpga < 2; ++fpga) {
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QString("FPGA - %1").arg(fpga + 1)));
    *notLoaded[fpga] = new QLabel("Not Loaded");
    header->addWidget(*notLoaded[fpga]);
    header->addStretch(1);
    layout->addLayout(header);
    // The header row is the grid's own header, so that it stays in place and cannot be selected.
    auto* grid = new QTableWidget(0, 8, client);
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setFixedHeight(18);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (int column = 0; column < 8; ++column) {
      const QString title = kx24::TocHeaders()[column];
      grid->setHorizontalHeaderItem(column, new QTableWidgetItem(title));
      // The texts whole: at least the designed width, wider where a title needs it (the header
      // draws its text between two margins).
      const int margins = 2 * grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grid);
      // A header needs the title's advance plus both header margins plus 2; a 60-pixel title with
      // 3-pixel margins needs 68, which beats column 0's designed 54.
      const int needed = grid->horizontalHeader()->fontMetrics().horizontalAdvance(title) + margins + 2;
      grid->setColumnWidth(column, std::max(widths[column], needed));
    }
    *grids[fpga] = grid;
    layout->addWidget(grid, 1);
  }
  setCentralWidget(client);
}

void TDbg_FpgaInfoForm::FirstShow() {
  // With no card object both grids get no rows.
  const kx24::kx24cardclass* card = manager_.CardObject(card_);
  QTableWidget* grids[2] = {Grid1, Grid2};
  for (int fpga = 0; fpga < 2; ++fpga) {
    const int rows = card != nullptr ? kx24::TocRowCount(card->FpgaInfo[fpga]) : 0;
    grids[fpga]->setRowCount(rows);  // data rows 1..n; the header is row 0
    // Column 0 of each row shows its one-based number; the other cells stay empty until
    // UpdateDisplay.
    for (int row = 1; row <= rows; ++row)
      grids[fpga]->setItem(row - 1, 0, new QTableWidgetItem(QString::number(row)));
  }
}

void TDbg_FpgaInfoForm::UpdateDisplay() {
  if (!isVisible() || busy_) return;
  busy_ = true;
  const kx24::kx24cardclass* card = manager_.CardObject(card_);
  QTableWidget* grids[2] = {Grid1, Grid2};
  QLabel* notLoaded[2] = {LabelNotLoaded1, LabelNotLoaded2};
  // With no card object nothing in the grids or labels changes, and only the title is set.
  for (int fpga = 0; fpga < 2 && card != nullptr; ++fpga) {
    const kx24::FpgaInfoRecord& record = card->FpgaInfo[fpga];
    // "Not Loaded" is shown while the record's ready field is 0.
    notLoaded[fpga]->setVisible(record.ready == 0);
    // Row r shows slot r - 1: the table is filled from slot 0, and rows past the grid's rows
    // (set up at the first show) are not shown.
    const int rows = std::min(kx24::TocRowCount(record), grids[fpga]->rowCount());
    for (int row = 1; row <= rows; ++row) {
      // All eight cells of the row are read, so TocRowCells must return at least eight; with 10
      // slots and 8 grid rows, only slots 0 to 7 are drawn.
      const std::vector<std::string> cells = kx24::TocRowCells(record.toc[row - 1]);
      for (int column = 0; column < 8; ++column)
        grids[fpga]->setItem(row - 1, column, new QTableWidgetItem(Text(cells[column])));
    }
  }
  busy_ = false;
  setWindowTitle(QString("FPGA Info for Card %1").arg(card_ + 1));
}

// ---- Logging mask --------------------------------------------------------------------------

TDbg_RtlLogMaskDlg::TDbg_RtlLogMaskDlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle("RTL DLL LOGGING MASK");
  // No close button, so the dialog ends only through Accept or Cancel.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(QFont("Arial", 8));
  setMinimumWidth(320);  // room for the caption "RTL DLL LOGGING MASK Card n" in the title bar
  auto* layout = new QVBoxLayout(this);
  auto* total = new QHBoxLayout;
  total->addWidget(new QLabel("Total Mask"));
  LabelTotalMask = new QLabel;
  total->addWidget(LabelTotalMask);
  total->addStretch(1);
  layout->addLayout(total);
  auto* assigns = new QFrame(this);
  assigns->setObjectName("PanelAssigns");
  assigns->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* grid = new QGridLayout(assigns);
  grid->addWidget(new QLabel("Mask Selections"), 0, 0, 1, 2);
  for (int box = 0; box < 12; ++box) {
    CheckBox[box] = new QCheckBox(QString("CheckBox%1").arg(box + 1), assigns);
    // Twelve boxes in two columns of six: index 6 goes to row 1, column 1.
    grid->addWidget(CheckBox[box], 1 + box % 6, box / 6);
    // Any toggle recomposes the mask from all twelve boxes and shows it. ShowMask sets the boxes
    // again under refreshing_, so its own toggles do not come back here.
    connect(CheckBox[box], &QCheckBox::toggled, this, [this] {
      if (refreshing_) return;
      bool checked[12];
      for (int k = 0; k < 12; ++k) checked[k] = CheckBox[k]->isChecked();
      mask = kx24::ComposeLogMask(checked);
      ShowMask();
    });
  }
  layout->addWidget(assigns);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKBtn = new QPushButton("Accept");
  CancelBtn = new QPushButton("Cancel");
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, [this] { accept(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

bool TDbg_RtlLogMaskDlg::RunMaskDialog(int card) {
  setWindowTitle(QString("RTL DLL LOGGING MASK Card %1").arg(card + 1));
  // refreshing_ keeps the toggle handlers quiet while the labels are renamed and the boxes
  // cleared.
  refreshing_ = true;
  mask = kx24::kStartLogMask;
  for (int box = 0; box < 12; ++box) {
    CheckBox[box]->setText(kx24::LogClassName(box + 1));
    CheckBox[box]->setChecked(false);
  }
  refreshing_ = false;
  // The boxes are then checked from the starting mask's bits, and the total is shown.
  ShowMask();
  CentreDialogOnScreen(this);
  // Cancel returns false without composing the mask again.
  if (exec() != QDialog::Accepted) return false;
  bool checked[12];
  // On Accept the mask is composed from the boxes as the operator left them.
  for (int k = 0; k < 12; ++k) checked[k] = CheckBox[k]->isChecked();
  mask = kx24::ComposeLogMask(checked);
  return true;
}

void TDbg_RtlLogMaskDlg::ShowMask() {
  // Does nothing while a refresh is already running, which also covers the toggles it causes.
  if (refreshing_) return;
  refreshing_ = true;
  // Box k shows the bit of log class k + 1.
  for (int box = 0; box < 12; ++box) CheckBox[box]->setChecked((mask & kx24::LogClassBit(box + 1)) != 0);
  LabelTotalMask->setText(QString::fromStdString(HexText(static_cast<int32_t>(mask), 4, true)));
  refreshing_ = false;
}
