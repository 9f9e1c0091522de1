/*
 * The operator program's main window is a fixed-size frame with a menu bar over a sunken status
 * panel that holds one raised slot per possible card, and it fills those slots with per-card
 * status bars once the card count is known. It serves as the view the station drives: the
 * constructor attaches it and registers factories that build the per-card setup and factory
 * windows on demand, while menu actions forward to the station's logic. Start-up begins at the
 * first show. Operator closes and session-manager quits become close requests to the station, and
 * a close is accepted only once the station reports itself closed. Geometry follows the
 * outer-frame convention through PlacedFrame, with the client height following the cards.
 */
#include "ui/main_form.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QSessionManager>
#include <QTimer>

#include "app/app_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/paths.h"
#include "settings/options_store.h"
#include "station/event_loop_interaction.h"
#include "station/station.h"
#include "support/error_log.h"
#include "ui/factory_windows.h"
#include "ui/frame_placement.h"
#include "ui/main_status_bar_form.h"
#include "ui/operator_dialogs.h"
#include "ui/qt_operator_interaction.h"
#include "ui/qt_text.h"
#include "ui/setup_main_form.h"

namespace {

// Client-area height used until a placement or the status bars set another one.
constexpr int kDesignClientHeight = 219;
// Height of one card's slot; CreateStatusBars adds it per card to a base of 10, so three cards
// give 10 + 3 × 22 = 76.
constexpr int kStatusPanelHeight = 22;

}  // namespace

// pending may be null; Running then looks only at modal and popup widgets.
TKx24P2UdCvtrMainForm::TKx24P2UdCvtrMainForm(Station& station, const EventLoopInteraction* pending)
    : station_(station), pending_(pending) {
  setObjectName(kMainWindowClass);
  setWindowTitle("Please wait...Loading System Firmware");
  // Title, system menu and close button only: no minimise or maximise button is offered.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(QFont("Arial", 8));

  PanelMainStatus = new QFrame(this);
  PanelMainStatus->setObjectName("PanelMainStatus");
  PanelMainStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PanelMainStatus->setLineWidth(2);
  PanelMainStatus->setAutoFillBackground(true);
  PanelMainStatusCaption = new QLabel("Please wait...Loading System Firmware", PanelMainStatus);
  PanelMainStatusCaption->setAlignment(Qt::AlignCenter);
  for (int card = 0; card < kx24::kMaxCards; ++card) {
    PanelDg[card] = new QFrame(PanelMainStatus);
    PanelDg[card]->setObjectName(QString("PanelDg%1").arg(card + 1));
    PanelDg[card]->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Slots stack 22 pixels apart from y 5, inset 4 pixels on each side; each stays hidden until
    // CreateStatusBars shows it.
    PanelDg[card]->setGeometry(4, 5 + kStatusPanelHeight * card, clientWidth_ - 8, kStatusPanelHeight);
    PanelDg[card]->hide();
  }
  setCentralWidget(PanelMainStatus);
  BuildMenus();
  // SetClientHeight also fixes the window's whole size, so the window is never resizable by hand.
  SetClientHeight(kDesignClientHeight);

  // A session manager asks for the state at checkpoints as well as before the session ends: it is
  // saved, nothing closes. The real end arrives as the application's quit request (below).
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { station_.Lifecycle().OnSessionCheckpoint(); });
  connect(qApp, &QGuiApplication::saveStateRequest, this,
          [this](QSessionManager&) { station_.Lifecycle().OnSessionCheckpoint(); });
  // Filtering the whole application lets eventFilter see the application's Quit event and every
  // widget's tooltip event.
  qApp->installEventFilter(this);
  // The program ends through its own close only: the last window closing (in setup-only mode the
  // main window is hidden) is no reason to quit.
  QApplication::setQuitOnLastWindowClosed(false);
  // The window is handed over as both of the views the station calls back; the destructor detaches
  // it.
  station_.AttachView(*this, *this);
  MainWindowLogic& logic = station_.Logic();
  // The windows are made while the card manager is there: after start-up, before the close.
  logic.SetWindowFactory(CardWindow::CardSetup, [this](int card) {
    ProgramParts& parts = station_.Parts();
    if (!parts.OptionsMgr) return std::unique_ptr<TDG_SetupMainForm>();  // before start-up or after the close
    return std::make_unique<TDG_SetupMainForm>(Rtl24Mgr(), card, *parts.OptionsMgr, parts.App.SetupOnlyMode,
                                               parts.WindowRecords[SetupRecord(card)]);
  });
  // Captured by reference, so each factory looks up the record in the station's parts at the
  // moment it builds a window.
  WindowPositions& records = station_.Parts().WindowRecords;
  logic.SetWindowFactory(CardWindow::PeekPoke, [this, &records](int card) {
    return std::make_unique<TDbg_PeekPokeForm>(Rtl24Mgr(), card, records[PeekPokeRecord(card)], this);
  });
  logic.SetWindowFactory(CardWindow::FilePoke, [this, &records](int card) {
    return std::make_unique<TDbg_FilePokeForm>(Rtl24Mgr(), card, records[FilePokeRecord(card)], this);
  });
  logic.SetWindowFactory(CardWindow::FpgaInfo, [this, &records](int card) {
    return std::make_unique<TDbg_FpgaInfoForm>(Rtl24Mgr(), card, records[TocRecord(card)], this);
  });
}

// The per-card windows the factories made are children of this window: they go first.
TKx24P2UdCvtrMainForm::~TKx24P2UdCvtrMainForm() { station_.DetachView(); }

MainWindowLogic& TKx24P2UdCvtrMainForm::Logic() { return station_.Logic(); }

kx24::kx24rtlmgrclass& TKx24P2UdCvtrMainForm::Rtl24Mgr() { return *station_.Parts().Rtl24Mgr; }

// A disabled, blank menu-bar entry whose only job is to widen the gap between menus.
void TKx24P2UdCvtrMainForm::AddSpacer() {
  QAction* spacer = menuBar()->addAction("   ");
  spacer->setEnabled(false);
}

void TKx24P2UdCvtrMainForm::BuildMenus() {
  MenuSystem = menuBar()->addMenu("System");
  MenuOptions = MenuSystem->addAction("Options");
  MenuSystem->addSeparator();
  MenuForceFPGALoadatStartup = MenuSystem->addAction("Force FPGA Load at Startup");
  MenuForceFPGALoadatStartup->setCheckable(true);
  connect(MenuForceFPGALoadatStartup, &QAction::triggered, this,
          [this] { station_.Logic().ToggleForceLoad(); });
  MenuSystem->addSeparator();
  connect(MenuOptions, &QAction::triggered, this, [this] {
    // The dialog is built inside a callback handed to the logic, which decides whether and when it
    // runs.
    station_.Logic().RunOptions([this] {
      ProgramParts& parts = station_.Parts();
      if (!parts.OptionsMgr) return;  // before start-up or after the close
      TKx24OptionEditDlg dialog(this);
      dialog.EditOptions(*parts.OptionsMgr, parts.App.FactoryMode, station_);
    });
  });
  MenuHardwareConfiguration = MenuSystem->addAction("Hardware Configuration");
  connect(MenuHardwareConfiguration, &QAction::triggered, this, [this] {
    station_.Logic().RunHardwareConfiguration([this] {
      TKx24HwCfgMgrEditorDlg dialog(this);
      const kx24::kx24rtlmgrclass* manager = station_.Parts().Rtl24Mgr.get();
      // Without a card manager, the editor is told there are no PCI cards.
      return dialog.Execute(station_.Parts().Modes, manager != nullptr ? manager->PciCardCount : 0);
    });
  });
  // Stays hidden until SetHardwareConfigurationVisible shows it.
  MenuHardwareConfiguration->setVisible(false);
  AddSpacer();
  AddSpacer();
  MenuView = menuBar()->addMenu("View");
  MenuErrorLogs = MenuView->addAction("Error Logs");
  connect(MenuErrorLogs, &QAction::triggered, this, [this] { station_.Logic().ViewErrorLogs(); });
  AddSpacer();
  MenuiSetup = menuBar()->addMenu("Setup");
  MenuSimplifiedSetup = MenuiSetup->addMenu("Card Setup");
  AddSpacer();
  // An empty disabled entry makes another gap.
  menuBar()->addAction("")->setEnabled(false);
  MenuTools = menuBar()->addMenu("Tools");
  AddSpacer();
  menuBar()->addAction("")->setEnabled(false);
  MenuAbout = menuBar()->addAction("About");
  connect(MenuAbout, &QAction::triggered, this, [this] {
    TVeskBorAboutBoxForm box(this);
    box.ShowAboutBox(kProgramName, kProgramVersion, kProgramName, LogFolder(), "No Notes");
  });
  AddSpacer();
  MenuFactory = menuBar()->addMenu("Factory");
  MenuPeekPoke = MenuFactory->addMenu("Peek / Poke");
  MenuFilePoke = MenuFactory->addMenu("File Poke");
  MenuTOC = MenuFactory->addMenu("TOC");
  MenuFactory->addSeparator();
  MenuSetRTLLogMask = MenuFactory->addMenu("Set RTL Log Mask");
  // The whole Factory menu stays hidden until SetFactoryMenuVisible; BuildFactoryMenus fills its
  // four submenus.
  MenuFactory->menuAction()->setVisible(false);
}

std::string TKx24P2UdCvtrMainForm::LogFolder() {
  // Points at the error-log folder under the start folder, and falls back to the start folder
  // itself when that folder does not exist.
  const std::string folder = platform::ResolvePath(platform::JoinPath(StartDir(), "\\SYSTEM\\ERLOGS\\"));
  return platform::IsFolder(folder) ? folder : StartDir();
}

// Every card slot is widened to the client width less 8, and each status bar is refitted to its
// slot; the window is then fixed at the client width by the menu-bar height + height + 5, e.g. 22
// + 76 + 5 = 103.
void TKx24P2UdCvtrMainForm::SetClientHeight(int height) {
  clientHeight_ = height;
  PanelMainStatus->setFixedHeight(height);
  PanelMainStatusCaption->setGeometry(0, 0, clientWidth_, height);
  for (int card = 0; card < kx24::kMaxCards; ++card) {
    PanelDg[card]->resize(clientWidth_ - 8, PanelDg[card]->height());
    if (statusBars_[card] != nullptr) statusBars_[card]->setGeometry(PanelDg[card]->contentsRect());
  }
  setFixedSize(clientWidth_, menuBar()->sizeHint().height() + height + 5);
}

void TKx24P2UdCvtrMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The station is started only at the first show; later shows after a hide do nothing.
  if (shown_) return;
  shown_ = true;
  station_.Start(this);
}

void TKx24P2UdCvtrMainForm::closeEvent(QCloseEvent* event) {
  // The close is accepted only after the station has finished closing. Until then it is refused
  // and turned into an operator close request.
  if (station_.Closed()) {
    event->accept();
    return;
  }
  event->ignore();
  station_.RequestClose(Station::CloseKind::Operator);
}

// Every nested loop of the program runs a modal dialog, a popup menu or a pending-message pass.
bool TKx24P2UdCvtrMainForm::Running() const {
  return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
         (pending_ != nullptr && pending_->ProcessingPendingMessages());
}

// An open popup is taken as the innermost loop and closed first. Otherwise a modal dialog is
// rejected, so its exec returns as cancelled, and any other modal widget is closed.
void TKx24P2UdCvtrMainForm::CancelInnermost() {
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
}

void TKx24P2UdCvtrMainForm::SetCaption(const std::string& caption) { setWindowTitle(Text(caption)); }

void TKx24P2UdCvtrMainForm::SetStatusCaption(const std::string& caption) {
  PanelMainStatusCaption->setText(Text(caption));
  // repaint draws at once rather than waiting for the event loop, so the caption shows even while
  // the caller keeps control.
  PanelMainStatus->repaint();
}

void TKx24P2UdCvtrMainForm::HideMainWindow() { hide(); }

// All four numbers are the outer frame's; the height then follows the cards (SetClientHeight).
// Until the window manager has framed it, the window records where it was placed (its size is its
// own, as the height follows the cards).
void TKx24P2UdCvtrMainForm::PlaceMainWindow(const WindowRecord& record) {
  // The zero size in the rect makes Recorded report the window's own size while the placement
  // waits.
  placedFrame_.Place(this, QRect(record.left, record.top, 0, 0), [this, record](const QMargins& frame) {
    // Client width is the recorded frame width less the side margins, at least 1: for example 400
    // − 4 − 4 = 392.
    clientWidth_ = std::max(1, record.width - frame.left() - frame.right());
    // For example, a recorded height of 150 with margins of 30 on top and 4 at the bottom and a
    // 22-pixel menu bar gives 150 − 30 − 4 − 22 − 5 = 89.
    const int recorded = record.height - frame.top() - frame.bottom() - menuBar()->sizeHint().height() - 5;
    // Once the status bars exist, the cards set the height and the recorded height is ignored.
    SetClientHeight(statusBarsMade_ ? clientHeight_ : std::max(1, recorded));
    MoveFrameTo(this, frame, record.left, record.top);
  });
}

bool TKx24P2UdCvtrMainForm::IsMaximised() const { return isMaximized(); }

WindowRecord TKx24P2UdCvtrMainForm::Geometry() const {
  // While the placement waits, this is the corner the window was placed at, not where the toolkit
  // currently has it.
  const QRect frame = placedFrame_.Recorded(this);
  return WindowRecord{frame.left(), frame.top(), frame.width(), frame.height(), isVisible()};
}

void TKx24P2UdCvtrMainForm::SetTooltipHideDelay(int milliseconds) { tooltipHideDelayMs_ = milliseconds; }

bool TKx24P2UdCvtrMainForm::eventFilter(QObject* watched, QEvent* event) {
  // A quit that the program did not ask for comes from the session manager: the session ends.
  if (event->type() == QEvent::Quit && watched == qApp && !station_.Closed()) {
    station_.RequestClose(Station::CloseKind::SessionEnd);
    event->ignore();
    return true;
  }
  // A negative delay leaves tooltip durations alone. The duration is set as the tooltip event
  // passes this filter, before the widget shows the tip.
  if (event->type() == QEvent::ToolTip && watched->isWidgetType() && tooltipHideDelayMs_ >= 0)
    static_cast<QWidget*>(watched)->setToolTipDuration(tooltipHideDelayMs_);
  return QMainWindow::eventFilter(watched, event);
}

void TKx24P2UdCvtrMainForm::SetFactoryMenuVisible(bool visible) {
  MenuFactory->menuAction()->setVisible(visible);
}

void TKx24P2UdCvtrMainForm::SetHardwareConfigurationVisible(bool visible) {
  MenuHardwareConfiguration->setVisible(visible);
}

void TKx24P2UdCvtrMainForm::SetForceLoadChecked(bool checked) {
  MenuForceFPGALoadatStartup->setChecked(checked);
}

// Each tool item carries its slot index, which is passed on to RunTool when the item is triggered.
void TKx24P2UdCvtrMainForm::SetToolItems(const std::vector<std::string>& captions) {
  MenuTools->clear();
  for (size_t slot = 0; slot < captions.size(); ++slot) {
    QAction* item = MenuTools->addAction(Text(captions[slot]));
    item->setObjectName(QString("SubMenuUserTools%1").arg(slot));
    item->setData(static_cast<int>(slot));
    connect(item, &QAction::triggered, this,
            [this, slot] { station_.Logic().RunTool(static_cast<int>(slot)); });
  }
}

// One item is made per possible card, whether or not that card is present; SetCardSetupItemVisible
// then shows or hides each one.
void TKx24P2UdCvtrMainForm::CreateCardSetupItems() {
  MenuSimplifiedSetup->clear();
  for (int card = 0; card < kx24::kMaxCards; ++card) {
    QAction* item = MenuSimplifiedSetup->addAction(QString("KX-24 Group %1").arg(card + 1));
    item->setObjectName(QString("SubMenuMenuSimplifiedSetupPage%1").arg(card));
    item->setData(card);
    connect(item, &QAction::triggered, this, [this, card] { station_.Logic().OpenCardSetupWindow(card); });
    cardSetupItems_[card] = item;
  }
}

// Cards out of range, or cards asked for before CreateCardSetupItems has run, are ignored.
void TKx24P2UdCvtrMainForm::SetCardSetupItemVisible(int card, bool visible) {
  if (card >= 0 && card < kx24::kMaxCards && cardSetupItems_[card] != nullptr)
    cardSetupItems_[card]->setVisible(visible);
}

bool TKx24P2UdCvtrMainForm::SetCardSetupItemCaption(int card, const std::string& caption) {
  // Returns false in the same cases, so the caller can tell that the caption was not set.
  if (card < 0 || card >= kx24::kMaxCards || cardSetupItems_[card] == nullptr) return false;
  cardSetupItems_[card]->setText(Text(caption));
  return true;
}

// Each of the four submenus gets one item per entry of cardOpen, disabled for cards that are not
// open. The first three open factory windows through the logic; the fourth runs the log-mask
// dialog and passes the mask on only when the dialog is accepted.
void TKx24P2UdCvtrMainForm::BuildFactoryMenus(const std::vector<bool>& cardOpen) {
  const std::pair<QMenu*, CardWindow> windowMenus[] = {{MenuPeekPoke, CardWindow::PeekPoke},
                                                       {MenuFilePoke, CardWindow::FilePoke},
                                                       {MenuTOC, CardWindow::FpgaInfo}};
  const char* prefixes[] = {"SubMenuPeekPoke", "SubMenuFilePoke", "SubMenuTOC", "SubMenuSetRTLLogMask"};
  QMenu* menus[] = {MenuPeekPoke, MenuFilePoke, MenuTOC, MenuSetRTLLogMask};
  // m indexes prefixes and menus in step; windowMenus is read only for m below 3.
  for (int m = 0; m < 4; ++m) {
    menus[m]->clear();
    for (size_t card = 0; card < cardOpen.size(); ++card) {
      QAction* item = menus[m]->addAction(QString("Card %1").arg(card + 1));
      // The name joins the prefix and the card index, e.g. "SubMenuTOC2" for the third card.
      item->setObjectName(QString("%1%2").arg(prefixes[m]).arg(card));
      item->setData(static_cast<int>(card));
      item->setEnabled(cardOpen[card]);
      if (m < 3) {
        const CardWindow kind = windowMenus[m].second;
        connect(item, &QAction::triggered, this,
                [this, kind, card] { station_.Logic().OpenFactoryWindow(kind, static_cast<int>(card)); });
      } else {
        connect(item, &QAction::triggered, this, [this, card] {
          TDbg_RtlLogMaskDlg dialog(this);
          if (dialog.RunMaskDialog(static_cast<int>(card)))
            station_.Logic().SetLoggingMask(static_cast<int>(card), dialog.mask);
        });
      }
    }
  }
}

void TKx24P2UdCvtrMainForm::CreateStatusBars(int count) {
  // Set first, so that a later placement keeps the height the cards give.
  statusBarsMade_ = true;
  int height = 10;
  // count is capped at kMaxCards, the number of slots.
  for (int card = 0; card < count && card < kx24::kMaxCards; ++card) {
    PanelDg[card]->show();
    PanelDg[card]->repaint();
    statusBars_[card] =
        new TDG_MainStatusBarForm(Rtl24Mgr(), card, *station_.Parts().OptionsMgr, PanelDg[card]);
    statusBars_[card]->setGeometry(PanelDg[card]->contentsRect());
    statusBars_[card]->show();
    height += kStatusPanelHeight;
  }
  SetClientHeight(height);
}

void TKx24P2UdCvtrMainForm::RefreshStatusBars() {
  for (TDG_MainStatusBarForm* bar : statusBars_)
    if (bar != nullptr) bar->Refresh();
}

void TKx24P2UdCvtrMainForm::DestroyStatusBars() {
  for (int card = 0; card < kx24::kMaxCards; ++card) {
    // Pointers are nulled so that Refresh, ApplyColors and SetClientHeight skip the removed bars.
    delete statusBars_[card];
    statusBars_[card] = nullptr;
    PanelDg[card]->hide();
  }
}

void TKx24P2UdCvtrMainForm::ApplyColors(const ColorScheme& colors) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(colors.Color[kAppMainBackground]));
  palette.setColor(QPalette::WindowText, ToQColor(colors.Color[kAppMainLabel]));
  setPalette(palette);
  // The panel gets the palette explicitly; each status bar applies its own colours.
  PanelMainStatus->setPalette(palette);
  for (TDG_MainStatusBarForm* bar : statusBars_)
    if (bar != nullptr) bar->ApplyColors();
}

// Ends the application's event loop; main then returns the main form's exit code when it is
// nonzero.
void TKx24P2UdCvtrMainForm::Quit() { QApplication::quit(); }
