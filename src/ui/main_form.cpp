#include "ui/main_form.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include "app/app_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/service_notifier.h"
#include "remote/dns_sd.h"
#include "remote/portmapper.h"
#include "settings/options_store.h"
#include "support/error_log.h"
#include "ui/avahi_qt_poll.h"
#include "ui/factory_windows.h"
#include "ui/frame_placement.h"
#include "ui/main_status_bar_form.h"
#include "ui/operator_dialogs.h"
#include "ui/qt_operator_interaction.h"
#include "ui/qt_text.h"
#include "ui/remote_server.h"
#include "ui/setup_main_form.h"
#include "ui/vxi11_server.h"

namespace {

constexpr int kDesignClientHeight = 219;
constexpr int kStatusPanelHeight = 22;
constexpr int kMasterTimerMs = 10;

// A program message carried as a Qt event of the same number.
class ProgramMessage : public QEvent {
 public:
  ProgramMessage(uint32_t message, intptr_t w, intptr_t l)
      : QEvent(static_cast<QEvent::Type>(message)), wParam(w), lParam(l) {}
  intptr_t wParam;
  intptr_t lParam;
};

int gSignalPipe[2] = {-1, -1};

void ForwardSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
}

}  // namespace

TKx24P2UdCvtrMainForm::TKx24P2UdCvtrMainForm(SystemPower& power, const std::string& sysfsPath)
    : logic_(*this), lifecycle_(*this, logic_, power, sysfsPath), beacon_(kMainWindowClass) {
  setObjectName(kMainWindowClass);
  setWindowTitle("Please wait...Loading System Firmware");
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
    PanelDg[card]->setGeometry(4, 5 + kStatusPanelHeight * card, clientWidth_ - 8, kStatusPanelHeight);
    PanelDg[card]->hide();
  }
  setCentralWidget(PanelMainStatus);
  BuildMenus();
  SetClientHeight(kDesignClientHeight);

  MasterTimer = new QTimer(this);
  MasterTimer->setObjectName("MasterTimer");
  MasterTimer->setInterval(kMasterTimerMs);
  connect(MasterTimer, &QTimer::timeout, this, &TKx24P2UdCvtrMainForm::OnMasterTimer);
  MasterTimer->start();

  // A session manager asks for the state at checkpoints as well as before the session ends: it is
  // saved, nothing closes. The real end arrives as the application's quit request (below).
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { lifecycle_.OnSessionCheckpoint(); });
  connect(qApp, &QGuiApplication::saveStateRequest, this,
          [this](QSessionManager&) { lifecycle_.OnSessionCheckpoint(); });
  qApp->installEventFilter(this);
  // The program ends through its own close only: the last window closing (in setup-only mode the
  // main window is hidden) is no reason to quit.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallMainWindowMessages(this);
  logic_.SetWindowFactory(CardWindow::CardSetup,
                          [](int card) { return std::make_unique<TDG_SetupMainForm>(card); });
  logic_.SetWindowFactory(CardWindow::PeekPoke,
                          [this](int card) { return std::make_unique<TDbg_PeekPokeForm>(card, this); });
  logic_.SetWindowFactory(CardWindow::FilePoke,
                          [this](int card) { return std::make_unique<TDbg_FilePokeForm>(card, this); });
  logic_.SetWindowFactory(CardWindow::FpgaInfo,
                          [this](int card) { return std::make_unique<TDbg_FpgaInfoForm>(card, this); });
}

TKx24P2UdCvtrMainForm::~TKx24P2UdCvtrMainForm() {
  announcer_.reset();
  vxi11_.reset();
  remote_.reset();
  InstallMainWindowMessages(nullptr);
}

void TKx24P2UdCvtrMainForm::StartRemoteControl() {
  kx24::remote::RemoteSettings settings = kx24::remote::ReadRemoteSettings();
  bool given = false;
  std::string problem;
  if (!kx24::remote::ApplyRemoteOption(CommandLineArguments(), settings, given, problem)) {
    ErrLogError(problem, 255, false);
    return;
  }
  if (given) kx24::remote::WriteRemoteSettings(settings);  // the file holds what is in force
  if (!settings.enabled && !remoteForced_) return;
  settings.enabled = true;
  auto busy = [this] { return closed_ || closeRequest_ || InsideNestedWork(); };
  remote_ = std::make_unique<RemoteServer>(*this, busy);
  remote_->ShareWith(remoteLock_, remoteIds_, [this] { return vxi11_ ? vxi11_->Clients() : size_t(0); });
  if (!remote_->Start(settings)) {
    remoteStatus_ = "remote control could not listen on " + settings.address;
    return;
  }
  remoteStatus_ = "remote control on " + settings.address + ":" + std::to_string(remote_->Port());
  if (settings.vxi11) StartVxi11(settings, busy);
  if (settings.announce && !kx24::remote::LoopbackOnly(settings.address)) {
    std::vector<kx24::remote::DnsSdService> services = {{"_scpi-raw._tcp", remote_->Port()}};
    if (vxi11_ && vxi11_->Running()) services.push_back({"_vxi-11._tcp", kx24::remote::kPortmapperPort});
    announcer_ = std::make_unique<kx24::remote::DnsSdAnnouncer>(QtAvahiPoll());
    announcer_->Start("Kx24UDCvt", settings.address, services,
                      kx24::remote::LxiTxtRecords(kx24::remote::kIdentity));
  }
}

void TKx24P2UdCvtrMainForm::StartVxi11(const kx24::remote::RemoteSettings& settings,
                                       const std::function<bool()>& busy) {
  kx24::remote::Vxi11Environment environment;
  environment.host = this;
  environment.lock = &remoteLock_;
  environment.ids = &remoteIds_;
  environment.busy = busy;
  const size_t maxClients = static_cast<size_t>(settings.maxClients);
  environment.mayAddClient = [this, maxClients] {
    return remote_->Connections() + (vxi11_ ? vxi11_->Clients() : 0) < maxClients;
  };
  vxi11_ = std::make_unique<Vxi11Server>(std::move(environment));
  vxi11_->Start(settings);
}

std::string TKx24P2UdCvtrMainForm::ServiceStatus() const {
  const int cards = kx24::gRtl24Mgr != nullptr ? kx24::gRtl24Mgr->CardCount : 0;
  return std::to_string(cards) + (cards == 1 ? " card, " : " cards, ") + remoteStatus_;
}

void TKx24P2UdCvtrMainForm::SetupChanged(int32_t card, bool edited) {
  auto* window = dynamic_cast<TDG_SetupMainForm*>(logic_.Window(CardWindow::CardSetup, card));
  if (window == nullptr) return;
  window->Logic().edited = edited;
  window->Refresh();
}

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
  connect(MenuForceFPGALoadatStartup, &QAction::triggered, this, [this] { logic_.ToggleForceLoad(); });
  MenuSystem->addSeparator();
  connect(MenuOptions, &QAction::triggered, this, [this] {
    logic_.RunOptions([this] {
      TKx24OptionEditDlg dialog(this);
      dialog.EditOptions(gOptionsMgr->Options);
    });
  });
  MenuHardwareConfiguration = MenuSystem->addAction("Hardware Configuration");
  connect(MenuHardwareConfiguration, &QAction::triggered, this, [this] {
    logic_.RunHardwareConfiguration([this] {
      TKx24HwCfgMgrEditorDlg dialog(this);
      return dialog.Execute();
    });
  });
  MenuHardwareConfiguration->setVisible(false);
  AddSpacer();
  AddSpacer();
  MenuView = menuBar()->addMenu("View");
  MenuErrorLogs = MenuView->addAction("Error Logs");
  connect(MenuErrorLogs, &QAction::triggered, this, [this] { logic_.ViewErrorLogs(); });
  AddSpacer();
  MenuiSetup = menuBar()->addMenu("Setup");
  MenuSimplifiedSetup = MenuiSetup->addMenu("Card Setup");
  AddSpacer();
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
  MenuFactory->menuAction()->setVisible(false);
}

std::string TKx24P2UdCvtrMainForm::LogFolder() {
  const std::string folder = platform::ResolvePath(platform::JoinPath(gStartDir, "\\SYSTEM\\ERLOGS\\"));
  return platform::IsFolder(folder) ? folder : gStartDir;
}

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

void TKx24P2UdCvtrMainForm::OnMasterTimer() {
  // Other instances' searches queue on the beacon; once a second is soon enough to drop them.
  if (++ticks_ % 100 == 0) beacon_.Drain();
  logic_.MasterTimerTimer();
  // The pings come from this thread's timer: a thread stuck anywhere stops them, and the service
  // manager restarts the program once its watchdog interval has passed.
  if (notifier_ != nullptr) notifier_->Alive(static_cast<double>(platform::MonotonicNanoseconds()) / 1e9);
}

void TKx24P2UdCvtrMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The second half of start-up runs from the message loop, after the window has been painted.
  QTimer::singleShot(0, this, [this] {
    lifecycle_.OnFirstShow(this);
    Post(MSG_START_UP, 0, 0);
  });
}

void TKx24P2UdCvtrMainForm::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  event->ignore();
  RequestClose(CloseKind::Operator);
}

void TKx24P2UdCvtrMainForm::RequestClose(CloseKind kind, intptr_t wParam, intptr_t lParam) {
  if (closed_) return;
  if (!closeRequest_) {  // the first request decides how the program ends
    closeRequest_ = kind;
    restartW_ = wParam;
    restartL_ = lParam;
  }
  QTimer::singleShot(0, this, &TKx24P2UdCvtrMainForm::TryCarryOutClose);
}

void TKx24P2UdCvtrMainForm::CloseAndWait() {
  close();
  // The close runs from the event loop once no nested loop is open; this loop carries it.
  while (!closed_) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TKx24P2UdCvtrMainForm::ReportEscapedException(const std::string& text) {
  ErrLogError("Exception in an event handler: " + text, 255, false);
  RequestClose(CloseKind::Fault);
}

bool TKx24P2UdCvtrMainForm::NestedLoopRunning() const {
  // Every nested loop of the program runs a modal dialog, a popup menu or a pending-message pass.
  return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
         QtOperatorInteraction::ProcessingPendingMessages();
}

bool TKx24P2UdCvtrMainForm::InsideNestedWork() const {
  if (NestedLoopRunning()) return true;
  if (kx24::gRtl24Mgr == nullptr) return false;
  for (bool loading : kx24::gRtl24Mgr->FpgaLoading)
    if (loading) return true;
  return false;
}

// The innermost loop first; the next attempt closes the one below it.
void TKx24P2UdCvtrMainForm::CancelNestedLoops() {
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

void TKx24P2UdCvtrMainForm::TryCarryOutClose() {
  if (closed_ || !closeRequest_) return;
  if (InsideNestedWork()) {
    CancelNestedLoops();
    QTimer::singleShot(20, this, &TKx24P2UdCvtrMainForm::TryCarryOutClose);
    return;
  }
  CarryOutClose();
}

void TKx24P2UdCvtrMainForm::CarryOutClose() {
  closed_ = true;
  if (notifier_ != nullptr) notifier_->Stopping();
  MasterTimer->stop();
  announcer_.reset();  // withdrawn before the channels close
  if (vxi11_) vxi11_->Stop();
  if (remote_) remote_->Stop();
  switch (*closeRequest_) {
    case CloseKind::Operator:
      lifecycle_.OnCloseQuery();
      break;
    case CloseKind::Restart:
      lifecycle_.OnRestart(restartW_, restartL_);
      break;
    case CloseKind::SessionEnd:
      lifecycle_.OnEndSession();
      break;
    case CloseKind::Fault:
      lifecycle_.OnEscapedFault();
      break;
  }
  exitCode_ = *closeRequest_ == CloseKind::Fault ? 1 : 0;
  // quit(), not exit(): outside the application's own loop (tests) it must leave no stop mark
  // that would end the next dialog's loop at once.
  QApplication::quit();
}

bool TKx24P2UdCvtrMainForm::event(QEvent* event) {
  const auto type = static_cast<uint32_t>(event->type());
  if (type != MSG_START_UP && type != MSG_RESTART && type != MSG_FPGA_LOAD && type != MSG_COLORS_CHANGED)
    return QMainWindow::event(event);
  const auto* message = static_cast<ProgramMessage*>(event);
  switch (type) {
    case MSG_START_UP:
      lifecycle_.DoAfterStartUp();
      StartRemoteControl();
      if (notifier_ != nullptr) notifier_->Ready(ServiceStatus());
      break;
    case MSG_RESTART:
      RequestClose(CloseKind::Restart, message->wParam, message->lParam);
      break;
    case MSG_FPGA_LOAD:
      logic_.OnFpgaLoad(static_cast<int>(message->wParam), message->lParam);
      break;
    case MSG_COLORS_CHANGED:
      logic_.ApplyColors();
      break;
  }
  return true;
}

void TKx24P2UdCvtrMainForm::Send(uint32_t message, intptr_t wParam, intptr_t lParam) {
  ProgramMessage event(message, wParam, lParam);
  QCoreApplication::sendEvent(this, &event);
}

void TKx24P2UdCvtrMainForm::Post(uint32_t message, intptr_t wParam, intptr_t lParam) {
  QCoreApplication::postEvent(this, new ProgramMessage(message, wParam, lParam));
}

void TKx24P2UdCvtrMainForm::WatchTerminationSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  signalNotifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    char byte;
    [[maybe_unused]] const ssize_t got = read(gSignalPipe[0], &byte, 1);
    close();
  });
  struct sigaction action {};
  action.sa_handler = ForwardSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void TKx24P2UdCvtrMainForm::SetCaption(const std::string& caption) { setWindowTitle(Text(caption)); }

void TKx24P2UdCvtrMainForm::SetStatusCaption(const std::string& caption) {
  PanelMainStatusCaption->setText(Text(caption));
  PanelMainStatus->repaint();
}

void TKx24P2UdCvtrMainForm::HideMainWindow() { hide(); }

// All four numbers are the outer frame's; the height then follows the cards (SetClientHeight).
void TKx24P2UdCvtrMainForm::PlaceMainWindow(const WindowRecord& record) {
  new FramePlacement(this, [this, record](const QMargins& frame) {
    clientWidth_ = std::max(1, record.width - frame.left() - frame.right());
    const int recorded = record.height - frame.top() - frame.bottom() - menuBar()->sizeHint().height() - 5;
    SetClientHeight(statusBarsMade_ ? clientHeight_ : std::max(1, recorded));
    MoveFrameTo(this, frame, record.left, record.top);
  });
}

bool TKx24P2UdCvtrMainForm::IsMaximised() const { return isMaximized(); }

WindowRecord TKx24P2UdCvtrMainForm::Geometry() const {
  const QRect frame = frameGeometry();
  return WindowRecord{frame.left(), frame.top(), frame.width(), frame.height(), isVisible()};
}

void TKx24P2UdCvtrMainForm::SetTooltipHideDelay(int milliseconds) { tooltipHideDelayMs_ = milliseconds; }

bool TKx24P2UdCvtrMainForm::eventFilter(QObject* watched, QEvent* event) {
  // A quit that the program did not ask for comes from the session manager: the session ends.
  if (event->type() == QEvent::Quit && watched == qApp && !closed_) {
    RequestClose(CloseKind::SessionEnd);
    event->ignore();
    return true;
  }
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

void TKx24P2UdCvtrMainForm::SetToolItems(const std::vector<std::string>& captions) {
  MenuTools->clear();
  for (size_t slot = 0; slot < captions.size(); ++slot) {
    QAction* item = MenuTools->addAction(Text(captions[slot]));
    item->setObjectName(QString("SubMenuUserTools%1").arg(slot));
    item->setData(static_cast<int>(slot));
    connect(item, &QAction::triggered, this, [this, slot] { logic_.RunTool(static_cast<int>(slot)); });
  }
}

void TKx24P2UdCvtrMainForm::CreateCardSetupItems() {
  MenuSimplifiedSetup->clear();
  for (int card = 0; card < kx24::kMaxCards; ++card) {
    QAction* item = MenuSimplifiedSetup->addAction(QString("KX-24 Group %1").arg(card + 1));
    item->setObjectName(QString("SubMenuMenuSimplifiedSetupPage%1").arg(card));
    item->setData(card);
    connect(item, &QAction::triggered, this, [this, card] { logic_.OpenCardSetupWindow(card); });
    cardSetupItems_[card] = item;
  }
}

void TKx24P2UdCvtrMainForm::SetCardSetupItemVisible(int card, bool visible) {
  if (card >= 0 && card < kx24::kMaxCards && cardSetupItems_[card] != nullptr)
    cardSetupItems_[card]->setVisible(visible);
}

bool TKx24P2UdCvtrMainForm::SetCardSetupItemCaption(int card, const std::string& caption) {
  if (card < 0 || card >= kx24::kMaxCards || cardSetupItems_[card] == nullptr) return false;
  cardSetupItems_[card]->setText(Text(caption));
  return true;
}

void TKx24P2UdCvtrMainForm::BuildFactoryMenus(const std::vector<bool>& cardOpen) {
  const std::pair<QMenu*, CardWindow> windowMenus[] = {{MenuPeekPoke, CardWindow::PeekPoke},
                                                       {MenuFilePoke, CardWindow::FilePoke},
                                                       {MenuTOC, CardWindow::FpgaInfo}};
  const char* prefixes[] = {"SubMenuPeekPoke", "SubMenuFilePoke", "SubMenuTOC", "SubMenuSetRTLLogMask"};
  QMenu* menus[] = {MenuPeekPoke, MenuFilePoke, MenuTOC, MenuSetRTLLogMask};
  for (int m = 0; m < 4; ++m) {
    menus[m]->clear();
    for (size_t card = 0; card < cardOpen.size(); ++card) {
      QAction* item = menus[m]->addAction(QString("Card %1").arg(card + 1));
      item->setObjectName(QString("%1%2").arg(prefixes[m]).arg(card));
      item->setData(static_cast<int>(card));
      item->setEnabled(cardOpen[card]);
      if (m < 3) {
        const CardWindow kind = windowMenus[m].second;
        connect(item, &QAction::triggered, this,
                [this, kind, card] { logic_.OpenFactoryWindow(kind, static_cast<int>(card)); });
      } else {
        connect(item, &QAction::triggered, this, [this, card] {
          TDbg_RtlLogMaskDlg dialog(this);
          if (dialog.RunMaskDialog(static_cast<int>(card)))
            logic_.SetLoggingMask(static_cast<int>(card), dialog.mask);
        });
      }
    }
  }
}

void TKx24P2UdCvtrMainForm::CreateStatusBars(int count) {
  statusBarsMade_ = true;
  int height = 10;
  for (int card = 0; card < count && card < kx24::kMaxCards; ++card) {
    PanelDg[card]->show();
    PanelDg[card]->repaint();
    statusBars_[card] = new TDG_MainStatusBarForm(card, PanelDg[card]);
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
  PanelMainStatus->setPalette(palette);
  for (TDG_MainStatusBarForm* bar : statusBars_)
    if (bar != nullptr) bar->ApplyColors();
}

void TKx24P2UdCvtrMainForm::Quit() { QApplication::quit(); }
