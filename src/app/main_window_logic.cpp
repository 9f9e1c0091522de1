/*
 * Holds the main window's behaviour apart from its widgets: it talks to the view through
 * MainWindowView and to the hardware through the card manager in ProgramParts. windows_ keeps at
 * most one stand-alone window per kind and card, made on demand by the factory registered for that
 * kind. MasterTimerTimer runs the once-a-second and five-times-a-second duties under the FPGA
 * command lock, gated by running and polling, which dialogs, FPGA loads and the
 * hardware-configuration close clear. It also starts user tools and the log viewer and stops them
 * at shutdown.
 */
#include "app/main_window_logic.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app_modes.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/paths.h"
#include "platform/working_directory.h"
#include "settings/options_store.h"
#include "settings_file/settings_file.h"
#include "setup/setup_files.h"
#include "support/calendar.h"
#include "support/error_log.h"
#include "support/operator_interaction.h"
#include "support/speaker.h"
#include "support/timers.h"
#include "support/window_messages.h"

namespace {

// Byte-exact: see docs/compatibility.md#file-names
constexpr const char* kToolFolder = "\\USERTOOLS\\";
constexpr const char* kToolExtension = "Exe";

// The main window's pauses, as long as they have always been. The timer ticks run on this same
// thread here, so none is under way while they last; each names what it left time for.
constexpr int kFpgaLoadPauseMs = 100;       // a status poll under way ends before the load starts
constexpr int kDialogPauseMs = 10;          // a timer tick under way ends before a dialog opens
constexpr int kRestartNoticePauseMs = 100;  // the notice box has gone before the restart
constexpr int kPollingStopPauseMs = 100;    // a status poll under way ends before the cards close

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Converts a window kind into its row of windows_ and factories_.
int Index(CardWindow kind) { return static_cast<int>(kind); }

// The open log's own path when there is one, otherwise the log file name under the start folder.
std::string LogFileForViewer(const veskerrorlog* log) {
  if (log != nullptr) return platform::ResolvePath(log->Path());
  return platform::ResolvePath(platform::JoinPath(StartDir(), "\\SYSTEM\\ERLOGS\\Kx24UDCvt.LOG"));
}

}  // namespace

// Builds the notice text from simulation and the card's loading flag; an out-of-range card or a
// missing manager only drops the loading notice. For example, simulated and loading gives
// "Notice:: HW Simulated   FPGA LOADING", and neither leaves the text empty.
CardStatus CardStatusText(const kx24::HardwareModes& modes, const kx24::kx24rtlmgrclass* manager, int card) {
  std::string notices;
  if (modes.SimulateHardware) notices += " HW Simulated ";
  if (manager != nullptr && card >= 0 && card < kx24::kMaxCards && manager->FpgaLoading[card])
    notices += "  FPGA LOADING";
  CardStatus status;
  if (!notices.empty()) status.text = "Notice::" + notices;
  return status;
}

// Byte-exact: see docs/compatibility.md#box-texts
std::string MainCaptionText(const AppModes& app, const kx24::HardwareModes& modes, double now,
                            int cardCount) {
  // Flags are appended in a fixed order: factory and debug together give " FD", and debug alone
  // gives "D" with no blank.
  std::string caption = std::string(kProgramName) + "  Ver " + kProgramVersion;
  if (app.FactoryMode) caption += " F";
  if (app.DebugMode) caption += "D";
  if (app.VeskeMode) caption += "(vm)";
  if (modes.SimulateHardware) caption += " SIMULATED";
  caption += "      " + SecondsOfYearText(now);
  // Zero or fewer cards adds the no-cards notice after the time text.
  if (cardCount <= 0) caption += "       NO KX-24 CARDS FOUND ";
  return caption;
}

MainWindowLogic::MainWindowLogic(MainWindowView& view, ProgramParts& parts, WindowMessages& messages)
    : view_(view), parts_(parts), messages_(messages) {
  const char* stateAtChange = std::getenv("KX24_STATE_AT_CHANGE");
  // State is kept at each change unless the variable holds exactly "NO"; unset, empty or any other
  // value keeps it.
  keepStateAtChange_ = stateAtChange == nullptr || std::strcmp(stateAtChange, "NO") != 0;
}

MainWindowLogic::~MainWindowLogic() = default;

int MainWindowLogic::CardCount() const { return parts_.Rtl24Mgr ? parts_.Rtl24Mgr->CardCount : 0; }

void MainWindowLogic::SetWindowFactory(CardWindow kind, WindowFactory factory) {
  factories_[Index(kind)] = std::move(factory);
}

StandAloneWindow* MainWindowLogic::Window(CardWindow kind, int card) const {
  // Cards outside 0..kMaxCards-1 give null instead of indexing past the array.
  return (card >= 0 && card < kx24::kMaxCards) ? windows_[Index(kind)][card].get() : nullptr;
}

void MainWindowLogic::MasterTimerTimer() {
  if (parts_.Closing || !running || !parts_.HiresTimer) return;
  const double now = parts_.HiresTimer->GetTime();
  // lastReading is taken before the polling check, so SetMainCaption called from elsewhere shows a
  // recent time.
  lastReading = now;
  if (!polling || !parts_.Rtl24Mgr) return;
  // The lock is taken for the duties only. Most ticks have none due, and on those an FPGA load
  // that holds the lock must not stall the window.
  const bool secondDue = now - lastSecondDuty >= 1.0;
  // Example: with lastSecondDuty 10.0, lastFastDuty 10.9 and now 11.05, only the second duty is
  // due (1.05 against 0.15). If the lock is busy neither duty runs and their times stay unchanged,
  // so they fall due again on the next tick.
  const bool fastDue = now - lastFastDuty >= 0.2;
  if (!secondDue && !fastDue) return;
  if (!parts_.Rtl24Mgr->FpgaCmdLock()) return;
  if (secondDue) SecondDuty(now);
  if (fastDue) FastDuty(now);
  parts_.Rtl24Mgr->FpgaCmdUnlock();
}

void MainWindowLogic::SecondDuty(double now) {
  lastSecondDuty = now;
  for (auto& window : windows_[Index(CardWindow::CardSetup)])
    if (window) window->Refresh();
  UpdateSizePosInfo();
}

void MainWindowLogic::FastDuty(double now) {
  lastFastDuty = now;
  parts_.Rtl24Mgr->PollCardStatus();
  // A copy of a few hundred bytes; the files are written on the keeper's thread, at most once a
  // second each, so a change is on the disk about a second after it was made.
  if (keepStateAtChange_) stateKeeper_.Offer(kx24::TakeLastStateSnapshot(*parts_.Rtl24Mgr));
  for (auto& window : windows_[Index(CardWindow::CardSetup)])
    if (window && window->IsShown()) window->RefreshStatus();
  view_.RefreshStatusBars();
  SetMainCaption();
}

void MainWindowLogic::SetMainCaption() {
  view_.SetCaption(MainCaptionText(parts_.App, parts_.Modes, lastReading, CardCount()));
}

void MainWindowLogic::AssignUserTools() {
  // Every slot is cleared first, so tools removed from the folder lose their slot and path.
  for (Tool& tool : tools_) tool = Tool{};
  const std::string folder = platform::ResolvePath(platform::JoinPath(StartDir(), kToolFolder));
  std::vector<std::string> captions;
  for (const std::string& name : platform::ListMatching(folder, std::string("*.") + kToolExtension)) {
    if (captions.size() == static_cast<size_t>(kToolSlots)) break;  // more tools than slots stay out
    // Slots are filled in listing order, so slot i matches caption i handed to the view.
    tools_[captions.size()].path = std::string(folder).append("/").append(name);
    captions.push_back(FileStem(name));
  }
  view_.SetToolItems(captions);
}

void MainWindowLogic::RunTool(int slot) {
  if (slot < 0 || slot >= kToolSlots || tools_[slot].path.empty()) return;
  Tool& tool = tools_[slot];
  // The tool's previous process is passed to StopProgram before a new start.
  StopProgram(tool.process);
  // The tool runs from its own folder; the start folder is restored afterwards whether the start
  // worked or not.
  platform::ChangeDirectory(platform::FolderOf(tool.path));
  if (!StartProgram(tool.path, "", true, tool.process)) {
    SpeakerError();
    ErrLogInfo("Could Not Find " + tool.path + ".  Cannot Use This Tool.", 1, false);
  }
  RestoreStartDir();
}

void MainWindowLogic::ViewErrorLogs() { StartLogViewer(LogFileForViewer(parts_.ErrorLog.get()), viewer_); }

void MainWindowLogic::CreateMenus() { view_.CreateCardSetupItems(); }

void MainWindowLogic::SetCardSetupVisibility() {
  for (int card = 0; card < kx24::kMaxCards; ++card) view_.SetCardSetupItemVisible(card, card < CardCount());
}

void MainWindowLogic::SetCardSetupCaptions() {
  for (int card = 0; card < CardCount(); ++card) {
    if (parts_.Rtl24Mgr->CardObject(card) == nullptr) continue;
    std::string caption = kx24::CardDesignation(*parts_.Rtl24Mgr, card);
    // An empty designation falls back to a one-based name: card 0 becomes "Card 1".
    if (caption.empty()) caption = "Card " + std::to_string(card + 1);
    if (!view_.SetCardSetupItemCaption(card, caption)) SpeakerClick();
  }
}

void MainWindowLogic::BuildFactoryMenus() {
  std::vector<bool> open;
  for (int card = 0; card < CardCount(); ++card) {
    const kx24::kx24cardclass* object = parts_.Rtl24Mgr->CardObject(card);
    // One entry per counted card, true only when the card object exists and reports itself opened.
    open.push_back(object != nullptr && object->IsOpened);
  }
  view_.BuildFactoryMenus(open);
}

void MainWindowLogic::OpenFactoryWindow(CardWindow kind, int card) {
  const kx24::kx24cardclass* object = parts_.Rtl24Mgr ? parts_.Rtl24Mgr->CardObject(card) : nullptr;
  // With real hardware the card must report its first FPGA ready; in simulation the window opens
  // regardless.
  const bool loaded = object != nullptr && object->FpgaInfo[0].ready != 0;
  if (!parts_.Modes.SimulateHardware && !loaded) {
    ErrLogWarning("NO FPGA LOADED..LOAD AN FPGA FIRST", card + 1, true);
    return;
  }
  auto& window = windows_[Index(kind)][card];
  // Windows are made once and kept; a kind with no factory, or a factory returning null, opens
  // nothing.
  if (!window && factories_[Index(kind)]) window = factories_[Index(kind)](card);
  if (!window) return;
  window->ShowAndRaise();
  window->Refresh();
}

void MainWindowLogic::OpenCardSetupWindow(int card) {
  if (card < 0 || card >= kx24::kMaxCards) return;
  auto& window = windows_[Index(CardWindow::CardSetup)][card];
  if (!window && factories_[Index(CardWindow::CardSetup)])
    window = factories_[Index(CardWindow::CardSetup)](card);
  if (window) window->ShowAndRaise();
}

void MainWindowLogic::SetLoggingMask(int card, uint32_t mask) {
  kx24::kx24cardclass* object = parts_.Rtl24Mgr ? parts_.Rtl24Mgr->CardObject(card) : nullptr;
  if (object == nullptr) return;
  object->SetLoggingMask(0, mask);
  object->SetLoggingMask(1, mask);
}

void MainWindowLogic::ReopenWindows() {
  // Each factory kind is paired with the function giving its window record index for a card.
  const std::pair<CardWindow, int (*)(int)> factoryKinds[] = {{CardWindow::PeekPoke, PeekPokeRecord},
                                                              {CardWindow::FilePoke, FilePokeRecord},
                                                              {CardWindow::FpgaInfo, TocRecord}};
  for (int card = 0; card < CardCount(); ++card) {
    for (const auto& [kind, record] : factoryKinds) {
      // Only windows recorded as visible are recreated.
      if (!parts_.WindowRecords[record(card)].WasVisible || !factories_[Index(kind)]) continue;
      auto& window = windows_[Index(kind)][card];
      if (!window) window = factories_[Index(kind)](card);
      if (!window) continue;
      window->ShowAndRaise();
      window->Refresh();
    }
    // Setup-only mode opens each card's setup window even when it was not visible before.
    if (parts_.WindowRecords[SetupRecord(card)].WasVisible || parts_.App.SetupOnlyMode)
      OpenCardSetupWindow(card);
  }
  CreateStatusBars();
}

void MainWindowLogic::CreateStatusBars() { view_.CreateStatusBars(CardCount()); }

void MainWindowLogic::ApplyColors() {
  if (parts_.OptionsMgr) view_.ApplyColors(parts_.OptionsMgr->Options.Colors);
  for (int card = 0; card < CardCount() && card < kx24::kMaxCards; ++card)
    if (auto& window = windows_[Index(CardWindow::CardSetup)][card]) window->ApplyColors();
}

void MainWindowLogic::OnFpgaLoad(int card, intptr_t loading) {
  // Before start-up completes, a load notice only stops polling and returns.
  if (!startUpComplete) {
    polling = false;
    return;
  }
  // Zero or negative marks the load's end: polling resumes and the card's setup is sent again. A
  // positive value marks its start, stopping polling with a pause for a poll in progress.
  if (loading <= 0) {
    polling = true;
    if (card >= 0 && card < CardCount()) parts_.Rtl24Mgr->SendCardSetup(card);
  } else {
    polling = false;
    Sleep(kFpgaLoadPauseMs);
  }
  view_.SetStatusCaption(kLoadingCaption);
  view_.RefreshStatusBars();
  for (int index = 0; index < CardCount(); ++index)
    if (auto& window = windows_[Index(CardWindow::CardSetup)][index]) window->RefreshStatusText();
  Operator().ProcessPendingMessages();  // the status texts show while the load blocks the thread
}

void MainWindowLogic::ToggleForceLoad() {
  parts_.Modes.ForceFpgaLoad = !parts_.Modes.ForceFpgaLoad;
  view_.SetForceLoadChecked(parts_.Modes.ForceFpgaLoad);
}

void MainWindowLogic::RunOptions(const std::function<void()>& editOptions) {
  // Clearing running makes MasterTimerTimer return at once while the dialog is open.
  running = false;
  Sleep(kDialogPauseMs);
  editOptions();
  // After editing, the options are saved and their speaker and CPU settings applied again before
  // the timer resumes.
  if (parts_.OptionsMgr) {
    kx24optionclass& options = *parts_.OptionsMgr;
    options.SaveOptionsToFile(options.Options);
    SetSpeakerOn(!options.Options.DisableSpeaker);
    ApplyCpuUsage(options.Options.CpuUsage);
  }
  SetCardSetupVisibility();
  ApplyColors();
  running = true;
}

void MainWindowLogic::RunHardwareConfiguration(const std::function<bool()>& runDialog) {
  running = false;
  Sleep(kDialogPauseMs);
  // A dialog reporting no change restores running and leaves everything as it was.
  if (!runDialog()) {
    running = true;
    return;
  }
  // After a change the windows, status bars and cards are closed before the operator is told to
  // restart.
  CloseHwCfgStuff();
  SetCardSetupCaptions();
  SpeakerWarning();
  SpeakerWarning();
  Operator().ShowPlainMessage(
      "You have changed the simulation mode of the KX-24.\r\nYou must restart the application now.");
  Sleep(kRestartNoticePauseMs);
  messages_.Post(MSG_RESTART, 0, 0);  // the running flag stays clear until the end
}

void MainWindowLogic::UpdateSizePosInfo() {
  if (view_.IsMaximised()) return;
  WindowRecord& main = parts_.WindowRecords[kMainWindowRecord];
  const WindowRecord now = view_.Geometry();
  main.left = now.left;
  main.top = now.top;
  main.width = now.width;
  main.height = now.height;
  for (auto& window : windows_[Index(CardWindow::CardSetup)])
    if (window) window->RecordPosition();
}

void MainWindowLogic::CloseStandAloneApps() {
  StopProgram(viewer_);
  for (Tool& tool : tools_) StopProgram(tool.process);
}

void MainWindowLogic::DestroyWindow(CardWindow kind, int card) {
  auto& window = windows_[Index(kind)][card];
  if (!window) return;
  window->RecordPositionAndClose();
  window.reset();
}

void MainWindowLogic::DropWindowFactories() {
  for (auto& kind : windows_)
    for (auto& window : kind) window.reset();
  for (auto& factory : factories_) factory = nullptr;
}

void MainWindowLogic::CloseStandAloneForms() {
  for (int card = 0; card < kx24::kMaxCards; ++card)
    for (CardWindow kind :
         {CardWindow::PeekPoke, CardWindow::FilePoke, CardWindow::FpgaInfo, CardWindow::CardSetup})
      DestroyWindow(kind, card);
}

void MainWindowLogic::CloseHwCfgStuff() {
  // Polling stops and a pause passes before the windows and cards go, so no status poll touches a
  // closing card.
  polling = false;
  Sleep(kPollingStopPauseMs);
  CloseStandAloneForms();
  view_.DestroyStatusBars();
  if (parts_.Rtl24Mgr) parts_.Rtl24Mgr->CloseCards();
}
