/*
 * A card's setup window. The constructor builds the File menu, the status strip with Reset and
 * Reload FPGA, and two channel areas. FirstShow creates the channel panels and fixes the window's
 * size. Every action goes to logic_, a kx24::SetupWindow, and then calls Refresh, which passes
 * down to the panels and resets the caption. An operator's close only hides the window.
 * RecordPositionAndClose saves, deletes the panels and really closes.
 */
#include "ui/setup_main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "app/app_modes.h"
#include "app/main_window_logic.h"
#include "app/window_positions.h"
#include "settings/options_store.h"
#include "ui/frame_placement.h"
#include "ui/qt_text.h"
#include "ui/setup_channel_form.h"
#include "ui/widget_paint.h"

namespace {

// The fixed width FirstShow gives the window.
constexpr int kWindowWidth = 381;

QFrame* ChannelArea(QWidget* parent, int left, int top, int width, int height) {
  auto* area = new QFrame(parent);
  area->setGeometry(left, top, width, height);
  area->setFrameStyle(QFrame::Panel | QFrame::Raised);
  area->setLineWidth(2);
  return area;
}

}  // namespace

TDG_SetupMainForm::TDG_SetupMainForm(kx24::kx24rtlmgrclass& manager, int card, const kx24optionclass& options,
                                     bool setupOnlyMode, WindowRecord& position)
    : QMainWindow(nullptr),
      manager_(manager),
      card_(card),
      options_(options),
      position_(position),
      logic_(manager, card, &options) {
  setObjectName(QString("TDG_SetupMainForm%1").arg(card));
  setWindowTitle(QString("KX-24 Card %1 Setup").arg(card + 1));
  setFont(QFont("Arial", 8));
  // A tool window whose title bar shows only what the flags add.
  Qt::WindowFlags flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (!setupOnlyMode)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;  // setup-only: no close box
  setWindowFlags(flags);

  QMenu* file = menuBar()->addMenu("File");
  MenuFileSave = file->addAction("Save");
  MenuFileSaveAs = file->addAction("Save As");
  MenuFileRecall = file->addAction("Recall");

  auto* client = new QWidget(this);
  client->setAutoFillBackground(true);
  setCentralWidget(client);
  PanelMsgStatus = new QFrame(client);
  PanelMsgStatus->setGeometry(0, 0, 371, 20);
  PanelStatusWarning = new QFrame(PanelMsgStatus);
  PanelStatusWarning->setGeometry(0, 0, 218, 20);
  PanelStatusWarning->setAutoFillBackground(true);
  LabelWarning = new QLabel(PanelStatusWarning);
  LabelWarning->setObjectName("LabelWarning");
  LabelWarning->setFont(QFont("Arial", 8));
  LabelWarning->setGeometry(2, 0, 214, 20);
  ButtonReset = new QPushButton("Reset", PanelMsgStatus);
  ButtonReset->setGeometry(222, 2, 58, 16);
  ButtonReloadFpga = new QPushButton("Reload FPGA", PanelMsgStatus);
  ButtonReloadFpga->setGeometry(286, 1, 80, 19);
  PanelCh1 = ChannelArea(client, 2, 25, 365, 156);
  PanelCh2 = ChannelArea(client, 2, 186, 367, 156);
  // Shown by FirstShow only when the card has two channels.
  PanelCh2->hide();

  // Each action refreshes afterwards, so the caption shows the new edit state.
  connect(MenuFileSave, &QAction::triggered, this, [this] {
    logic_.Save(this);
    Refresh();
  });
  connect(MenuFileSaveAs, &QAction::triggered, this, [this] {
    logic_.SaveAs(this);
    Refresh();
  });
  connect(MenuFileRecall, &QAction::triggered, this, [this] {
    logic_.Recall(this);
    Refresh();
  });
  connect(ButtonReset, &QPushButton::clicked, this, [this] {
    logic_.Reset();
    Refresh();
  });
  connect(ButtonReloadFpga, &QPushButton::clicked, this, [this] {
    logic_.ReloadFpga();
    Refresh();
  });
  ApplyColors();
}

TDG_SetupMainForm::~TDG_SetupMainForm() = default;

void TDG_SetupMainForm::ShowAndRaise() {
  show();
  raise();
  activateWindow();
}

void TDG_SetupMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Panels are built once. After RecordPositionAndClose nulls them, logic_.shown stays true, so a
  // later show does not rebuild them.
  if (!logic_.shown && panels_[0] == nullptr) FirstShow();
}

void TDG_SetupMainForm::FirstShow() {
  // A copy, since RecordPosition writes position_.
  const WindowRecord record = position_;
  placedFrame_.Place(
      this, QRect(QPoint(record.left, record.top), QSize()),
      [this, record](const QMargins& frame) { MoveFrameTo(this, frame, record.left, record.top); });
  // A panel's change marks the setup edited; the window's own refresh (caption, channel 2's
  // visibility) follows once the panel has finished its event.
  auto edited = [this] {
    logic_.MarkEdited();
    // With this as context, the deferred Refresh is skipped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { Refresh(); });
  };
  panels_[0] = new TDG_SetupChannelForm(PanelCh1, manager_, 0, card_, options_, edited);
  panels_[0]->show();
  // QRect::bottom() is top + height - 1, hence the + 1. PanelCh1 at 25 with height 156 gives 181
  // below the menu bar. A second channel adds 156 + 5, reaching 342, PanelCh2's bottom edge.
  int height = menuBar()->sizeHint().height() + PanelCh1->geometry().bottom() + 1;
  if (logic_.DualChannel()) {
    panels_[1] = new TDG_SetupChannelForm(PanelCh2, manager_, 1, card_, options_, edited);
    PanelCh2->show();
    panels_[1]->show();
    height += PanelCh2->height() + 5;
  }
  setFixedSize(kWindowWidth, height);
  // shown must be set before Refresh, which returns early otherwise. Clearing edited makes the new
  // window start unedited.
  logic_.shown = true;
  logic_.edited = false;
  Refresh();
}

void TDG_SetupMainForm::Refresh() {
  if (refreshing_ || !logic_.shown) return;
  refreshing_ = true;
  // Only a dual-channel card has PanelCh2 to show or hide.
  if (panels_[1] != nullptr) PanelCh2->setVisible(logic_.ChannelOneVisible());
  for (TDG_SetupChannelForm* panel : panels_)
    if (panel != nullptr) panel->Refresh();
  RefreshStatusText();
  refreshing_ = false;
  // The title is set after the guard is released.
  setWindowTitle(Text(logic_.Caption()));
}

void TDG_SetupMainForm::RefreshStatus() {
  if (!logic_.shown) return;
  for (TDG_SetupChannelForm* panel : panels_)
    if (panel != nullptr) panel->RefreshStatus();
}

void TDG_SetupMainForm::RefreshStatusText() {
  const CardStatus status = CardStatusText(manager_.Modes(), &manager_, card_);
  LabelWarning->setText(Text(status.text));
  Paint(PanelStatusWarning, QPalette::Window, status.color);
  // An empty status text hides the whole warning strip.
  PanelStatusWarning->setVisible(!status.text.empty());
}

void TDG_SetupMainForm::ApplyColors() {
  const int32_t* color = options_.Options.Colors.Color;
  Paint(centralWidget(), QPalette::Window, color[kAppSetupBackground]);
  Paint(ButtonReloadFpga, QPalette::ButtonText, color[kAppSetupLabel]);
  Paint(ButtonReset, QPalette::ButtonText, color[kAppSetupLabel]);
}

void TDG_SetupMainForm::RecordPosition() {
  const QRect frame = placedFrame_.Recorded(this);
  // Stores the placed frame's rectangle and whether the window is visible.
  position_ = {frame.left(), frame.top(), frame.width(), frame.height(), isVisible()};
}

void TDG_SetupMainForm::SaveWhenAlwaysSaving() { logic_.SaveWhenAlwaysSaving(this); }

void TDG_SetupMainForm::closeEvent(QCloseEvent* event) {
  // closing_ is set only by RecordPositionAndClose, whose close() must go through.
  if (closing_) {
    event->accept();
    return;
  }
  // The operator's close only hides the window; it keeps its panels and its table entry.
  event->ignore();
  hide();
  RecordPosition();
  SaveWhenAlwaysSaving();
  Refresh();
}

// Records the position and saves while the panels still exist. The panels are then deleted and
// nulled so ChannelPanel and Refresh skip them. closing_ is set last so the close is accepted.
void TDG_SetupMainForm::RecordPositionAndClose() {
  RecordPosition();
  SaveWhenAlwaysSaving();
  for (TDG_SetupChannelForm*& panel : panels_) {
    delete panel;
    panel = nullptr;
  }
  closing_ = true;
  close();
}

void TDG_SetupMainForm::ShowSetupChange(bool edited) {
  logic_.edited = edited;
  Refresh();
}
