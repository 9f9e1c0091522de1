/*
 * Drives the program from Qt's event loop: a 10 ms timer runs the logic's duties, drains the
 * beacon, publishes a web snapshot after each new poll and pings the service notifier. Program
 * messages travel as Qt events whose type is the message number. Start-up ends with a posted
 * start-up message that brings up the raw SCPI server and, once it listens, VXI-11, the web pages
 * and the DNS-SD announcement. Every way out goes through RequestClose, which keeps the first kind
 * asked for and retries from the event loop until no nested loop or FPGA load runs, then stops the
 * timer and transports, hands the close to the lifecycle and quits.
 */
#include "station/station.h"

#include <signal.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "app/app_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/clock.h"
#include "platform/service_notifier.h"
#include "platform/tcp_socket.h"
#include "remote/dns_sd.h"
#include "remote/portmapper.h"
#include "station/avahi_qt_poll.h"
#include "station/nested_loops.h"
#include "station/remote_server.h"
#include "station/termination_signals.h"
#include "station/vxi11_transport.h"
#include "station/web_loader.h"
#include "support/error_log.h"
#include "web/station_snapshot.h"

namespace {

// At 10 ms there are 100 ticks a second, so the beacon drain on every 100th tick comes about once
// a second.
constexpr int kMasterTimerMs = 10;
// How long TryCarryOutClose waits before it looks again whether the nested work has ended.
constexpr int kCloseRetryMs = 20;
// Another program (another station on the same port, the previous run in its last seconds) may
// hold the address: tried again this often until it is free.
constexpr int kListenRetryMs = 10000;

// A program message carried as a Qt event of the same number.
class ProgramMessage : public QEvent {
 public:
  // The event type is the message number itself, so event() recognises the message by casting the
  // type back; wParam and lParam pass through unchanged.
  ProgramMessage(uint32_t message, intptr_t w, intptr_t l)
      : QEvent(static_cast<QEvent::Type>(message)), wParam(w), lParam(l) {}
  intptr_t wParam;
  intptr_t lParam;
};

}  // namespace

Station::Station(SystemPower& power, const std::string& sysfsPath)
    : logic_(view_, parts_, *this),
      lifecycle_(view_, logic_, parts_, power, sysfsPath),
      beacon_(kMainWindowClass),
      startTime_(kx24::web::ProcessStartTime()) {
  MasterTimer = new QTimer(this);
  MasterTimer->setObjectName("MasterTimer");
  MasterTimer->setInterval(kMasterTimerMs);
  connect(MasterTimer, &QTimer::timeout, this, &Station::OnMasterTimer);
  MasterTimer->start();
}

// The announcement goes first. VXI-11 goes before remote_, because VXI-11's client limit calls
// remote_->Clients.
Station::~Station() {
  announcer_.reset();
  web_.reset();
  vxi11_.reset();
  remote_.reset();
}

void Station::AttachView(MainWindowView& view, NestedLoops& loops) {
  view_.Attach(&view);
  loops_ = &loops;
}

void Station::DetachView() {
  // The window factories are dropped while the view is still attached.
  logic_.DropWindowFactories();
  view_.Attach(nullptr);
  loops_ = nullptr;
}

void Station::Start(void* mainWindowHandle) {
  // started_ makes any second call do nothing.
  if (started_) return;
  started_ = true;
  // The second half of start-up runs from the message loop, after the window has been painted.
  QTimer::singleShot(0, this, [this, mainWindowHandle] {
    lifecycle_.OnFirstShow(mainWindowHandle);
    Post(MSG_START_UP, 0, 0);
  });
}

void Station::WatchTerminationSignals() {
  if (signals_ == nullptr) signals_ = new TerminationSignals([this](int number) { OnSignal(number); }, this);
}

// Byte-exact texts stay where they are; this line is the station's own.
void Station::OnSignal(int number) {
  // Only an unattended station ignores SIGHUP; every other watched signal, and SIGHUP on an
  // attended one, closes as the operator does.
  if (number == SIGHUP && unattended_) {
    ErrLogInfo("Hang-up signal ignored: an unattended station ends on SIGTERM or SIGINT", 0, false);
    return;
  }
  RequestClose(CloseKind::Operator);
}

void Station::StartRemoteControl() {
  kx24::remote::RemoteSettings settings = kx24::remote::ReadRemoteSettings();
  bool given = false;
  std::string problem;
  // ApplyRemoteOption merges the command line into the settings read from the file. On a bad
  // option remote control stays off, and the file is left as it was.
  if (!kx24::remote::ApplyRemoteOption(parts_.App.Arguments, settings, given, problem)) {
    ErrLogError(problem, 255, false);
    return;
  }
  if (given) kx24::remote::WriteRemoteSettings(settings);  // the file holds what is in force
  // An unattended station serves even when the file says disabled, and the stored settings then
  // say enabled.
  if (!settings.enabled && !unattended_) return;
  settings.enabled = true;
  remoteSettings_ = settings;
  // One busy function, kept as a member, goes to both transports: lines wait while a close is
  // requested or done, or while nested work runs.
  remoteBusy_ = [this] { return closed_ || closeRequest_ || InsideNestedWork(); };
  remote_ = std::make_unique<RemoteServer>(*this, remoteBusy_);
  // The raw server counts VXI-11's clients through this, which gives 0 while vxi11_ is null.
  remote_->ShareWith(remoteLock_, remoteIds_, [this](const std::string& address) {
    return vxi11_ ? vxi11_->Clients(address) : size_t(0);
  });
  if (remote_->Start(settings)) {
    StartRemoteServices();
    return;
  }
  const std::string where = settings.address + ":" + std::to_string(settings.port);
  if (!platform::IsNumericAddress(settings.address)) {  // a setting to correct: no try can mend it
    remoteStatus_ = "remote control cannot listen: " + remote_->Problem();
    return;
  }
  remoteStatus_ = "remote control cannot listen on " + where + " (" + remote_->Problem() +
                  "), trying again every " + std::to_string(kListenRetryMs / 1000) + " s";
  // The first failure is counted here, so the recovery log includes it. A failed start, then one
  // failed retry, then a success logs "after 2 failed tries".
  failedListens_ = 1;
  listenRetry_ = new QTimer(this);
  listenRetry_->setInterval(kListenRetryMs);
  connect(listenRetry_, &QTimer::timeout, this, &Station::RetryListening);
  listenRetry_->start();
}

void Station::RetryListening() {
  // Once a close is asked for, the retries do nothing.
  if (closed_ || closeRequest_ || !remote_) return;
  if (!remote_->Start(remoteSettings_, true)) {  // the first failure said why; the tries say nothing
    ++failedListens_;
    return;
  }
  listenRetry_->stop();
  ErrLogInfo("Remote control recovered after " + std::to_string(failedListens_) +
                 (failedListens_ == 1 ? " failed try" : " failed tries") + " to listen",
             0, false);
  StartRemoteServices();
  // The service manager's status turns from the listen failure to the address and port.
  if (notifier_ != nullptr) notifier_->Status(ServiceStatus());
}

void Station::StartRemoteServices() {
  const kx24::remote::RemoteSettings& settings = remoteSettings_;
  // The port is taken from the listening server, not from the settings.
  remoteStatus_ = "remote control on " + settings.address + ":" + std::to_string(remote_->Port());
  if (settings.vxi11) StartVxi11(settings, remoteBusy_);
  StartWeb(settings);
  // Nothing is announced on a loopback-only address. VXI-11 is announced, on the portmapper port,
  // only when it is running.
  if (settings.announce && !kx24::remote::LoopbackOnly(settings.address)) {
    std::vector<kx24::remote::DnsSdService> services = {{"_scpi-raw._tcp", remote_->Port()}};
    if (vxi11_ && vxi11_->Running()) services.push_back({"_vxi-11._tcp", kx24::remote::kPortmapperPort});
    if (web_)
      for (kx24::remote::DnsSdService& service : web_->Services(kx24::remote::kIdentity))
        services.push_back(service);
    announcer_ = std::make_unique<kx24::remote::DnsSdAnnouncer>(QtAvahiPoll());
    announcer_->Start("Kx24UDCvt", settings.address, services,
                      kx24::remote::LxiTxtRecords(kx24::remote::kIdentity));
  }
}

void Station::StartVxi11(const kx24::remote::RemoteSettings& settings, const std::function<bool()>& busy) {
  kx24::remote::Vxi11Environment environment;
  environment.host = this;
  environment.lock = &remoteLock_;
  environment.ids = &remoteIds_;
  environment.busy = busy;
  const size_t maxClients = static_cast<size_t>(settings.maxClients);
  const size_t maxPerAddress = static_cast<size_t>(settings.maxClientsPerAddress);
  // Both limits count the raw and the VXI-11 clients together. With maxClientsPerAddress 2 and one
  // raw plus one VXI-11 client from an address, clients(address) is 2, not below 2, so a third is
  // refused.
  environment.mayAddClient = [this, maxClients, maxPerAddress](const std::string& address) {
    auto clients = [this](const std::string& from) {
      return remote_->Clients(from) + (vxi11_ ? vxi11_->Clients(from) : 0);
    };
    return clients("") < maxClients && clients(address) < maxPerAddress;
  };
  std::string problem;
  vxi11_ = LoadVxi11Transport(std::move(environment), &problem);
  // When VXI-11 cannot load, the error is logged and vxi11_ stays null; the raw server keeps
  // running and the web pages still start.
  if (!vxi11_) {
    ErrLogError("Remote control: VXI-11 cannot start: " + problem, 255, false);
    return;
  }
  vxi11_->Start(settings);
}

void Station::StartWeb(const kx24::remote::RemoteSettings& settings) {
  if (!settings.http) return;
  std::string problem;
  web_ = LoadWebTransport(&problem);
  if (!web_) {
    ErrLogError("Web interface cannot start: " + problem, 255, false);
    return;
  }
  web_->Start(settings);
  // Published at once, so the pages have a snapshot before the first poll.
  PublishWebSnapshot();
}

// On this thread, after a poll: the web server's thread reads the copy only.
void Station::PublishWebSnapshot() {
  // The snapshot gathers the peers of both transports and is built with the previous one,
  // web_->Last(); its time is the monotonic clock in seconds.
  if (!web_ || !web_->Running()) return;
  kx24::web::SnapshotSources sources;
  sources.manager = parts_.Rtl24Mgr.get();
  sources.options = parts_.OptionsMgr.get();
  sources.lock = &remoteLock_;
  sources.ids = &remoteIds_;
  sources.log = parts_.ErrorLog.get();
  if (remote_) {
    sources.clients = remote_->Peers();
    sources.remoteRefusals = remote_->Refusals();
    sources.scpiPort = remote_->Port();
  }
  if (vxi11_) {
    for (std::string& peer : vxi11_->Peers()) sources.clients.push_back(std::move(peer));
    sources.vxi11 = vxi11_->Running();
  }
  sources.settingsApplied = settingsApplied_;
  sources.startTime = startTime_;
  web_->Publish(kx24::web::TakeSnapshot(sources, web_->Last()),
                static_cast<double>(platform::MonotonicNanoseconds()) / 1e9);
}

// The announcement is withdrawn before the channels close.
void Station::StopRemoteControl() {
  // Stopping the retry timer keeps it from reopening the listener after Stop.
  if (listenRetry_ != nullptr) listenRetry_->stop();
  announcer_.reset();
  web_.reset();
  if (vxi11_) vxi11_->Stop();
  if (remote_) remote_->Stop();
}

std::string Station::ServiceStatus() const {
  const int cards = parts_.Rtl24Mgr ? parts_.Rtl24Mgr->CardCount : 0;
  // With one card and no remote control this gives "1 card, remote control off".
  return std::to_string(cards) + (cards == 1 ? " card, " : " cards, ") + remoteStatus_;
}

void Station::SetupChanged(int32_t card, bool edited) {
  if (StandAloneWindow* window = logic_.Window(CardWindow::CardSetup, card)) window->ShowSetupChange(edited);
}

bool Station::NestedLoopRunning() const { return loops_ != nullptr && loops_->Running(); }

// Nested work is an open nested loop or any card's FPGA load still running.
bool Station::InsideNestedWork() const {
  if (NestedLoopRunning()) return true;
  if (!parts_.Rtl24Mgr) return false;
  for (bool loading : parts_.Rtl24Mgr->FpgaLoading)
    if (loading) return true;
  return false;
}

void Station::OnMasterTimer() {
  // Other instances' searches queue on the beacon; once a second is soon enough to drop them.
  if (++ticks_ % 100 == 0) beacon_.Drain();
  logic_.MasterTimerTimer();
  // lastFastDuty changes only when the logic polls the cards, so a snapshot is published once per
  // poll, not on every tick.
  if (web_ && logic_.lastFastDuty != lastPublishedPoll_) {  // the cards were polled in this tick
    lastPublishedPoll_ = logic_.lastFastDuty;
    PublishWebSnapshot();
  }
  // The pings come from this thread's timer: a thread stuck anywhere stops them, and the service
  // manager restarts the program once its watchdog interval has passed.
  if (notifier_ != nullptr) notifier_->Alive(static_cast<double>(platform::MonotonicNanoseconds()) / 1e9);
}

void Station::RequestClose(CloseKind kind, intptr_t wParam, intptr_t lParam) {
  // After the close is carried out, further requests are ignored.
  if (closed_) return;
  if (!closeRequest_) {  // the first request decides how the program ends
    closeRequest_ = kind;
    restartW_ = wParam;
    restartL_ = lParam;
  }
  // The close is tried from the event loop, never inside the caller's handler.
  QTimer::singleShot(0, this, &Station::TryCarryOutClose);
}

void Station::CloseAndWait() {
  RequestClose(CloseKind::Operator);
  // The close runs from the event loop once no nested loop is open; this loop carries it.
  while (!closed_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Station::ReportEscapedException(const std::string& text) {
  ErrLogError("Exception in an event handler: " + text, 255, false);
  RequestClose(CloseKind::Fault);
}

void Station::TryCarryOutClose() {
  if (closed_ || !closeRequest_) return;
  // Each try cancels the innermost nested loop, so stacked loops unwind one per 20 ms try until
  // none is left.
  if (InsideNestedWork()) {
    if (loops_ != nullptr) loops_->CancelInnermost();
    QTimer::singleShot(kCloseRetryMs, this, &Station::TryCarryOutClose);
    return;
  }
  CarryOutClose();
}

void Station::CarryOutClose() {
  // closed_ is set first, so RequestClose, the retries and the listen retry all return from now
  // on.
  closed_ = true;
  if (notifier_ != nullptr) notifier_->Stopping();
  MasterTimer->stop();
  StopRemoteControl();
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
  // Only a Fault close returns 1; RunStation puts it in place of a zero exec() result.
  exitCode_ = *closeRequest_ == CloseKind::Fault ? 1 : 0;
  // quit(), not exit(): outside the application's own loop (tests) it must leave no stop mark
  // that would end the next dialog's loop at once.
  QCoreApplication::quit();
}

bool Station::event(QEvent* event) {
  const auto type = static_cast<uint32_t>(event->type());
  // Any other event type goes to QObject::event untouched.
  if (type != MSG_START_UP && type != MSG_RESTART && type != MSG_FPGA_LOAD && type != MSG_COLORS_CHANGED)
    return QObject::event(event);
  const auto* message = static_cast<ProgramMessage*>(event);
  switch (type) {
    case MSG_START_UP:
      lifecycle_.DoAfterStartUp();
      // Remote control starts only after the lifecycle's start-up has finished. The service
      // manager then hears readiness, with a status that already shows the listen result.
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

void Station::Send(uint32_t message, intptr_t wParam, intptr_t lParam) {
  // Send delivers synchronously to an event on the stack; Post gives a heap event to Qt's queue,
  // which deletes it after delivery.
  ProgramMessage event(message, wParam, lParam);
  QCoreApplication::sendEvent(this, &event);
}

void Station::Post(uint32_t message, intptr_t wParam, intptr_t lParam) {
  QCoreApplication::postEvent(this, new ProgramMessage(message, wParam, lParam));
}
