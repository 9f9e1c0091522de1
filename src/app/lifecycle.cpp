/*
 * Drives the program from its first show to its exit. OnFirstShow paints the loading caption and
 * runs DoStartUp, which opens the error log, reads modes, window records and options, and builds
 * the card manager. DoAfterStartUp, run later, opens the cards, restores the last setup and
 * reopens windows. CloseProgram, reached from a close, a restart, the end of the session or a
 * fault, saves the state files and releases the managers; gProgram lets the terminate handler
 * reach the running instance.
 */
#include "app/lifecycle.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "app/app_modes.h"
#include "app/window_positions.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "hardware/simulation_file.h"
#include "platform/paths.h"
#include "platform/window_beacon.h"
#include "settings/options_store.h"
#include "setup/setup_files.h"
#include "support/error_log.h"
#include "support/formatting.h"
#include "support/operator_interaction.h"
#include "support/pc_info.h"
#include "support/process_control.h"
#include "support/speaker.h"
#include "support/timers.h"

namespace {

// Upper bound on attempts to take the FPGA command lock at close; after 20 failures the close goes
// on without it.
constexpr int kCloseLockTries = 20;

// The pauses of start-up and shutdown, as long as they have always been, so that a start or a stop
// takes the time that stations know and their logs show. Here the master timer and the driver
// calls run on this same thread, so no tick can be in flight while they last; what each waited
// for is named.
constexpr int kPaintPauseMs = 100;           // the window manager shows the window with its caption
constexpr int kLoadingCaptionPauseMs = 100;  // the second half of start-up shows its caption
constexpr int kCardsSettlePauseMs = 100;     // the cards settle on the setups just sent
constexpr int kClosingFlagPauseMs = 100;     // a timer tick under way ends on Closing
constexpr int kHardwareQuietPauseMs = 1000;  // the driver library and the cards finish their last
                                             // commands before the windows and cards close
constexpr int kRestartSearchPauseMs = 200;   // the restarted program's window appears

// The running program, for the terminate handler.
ProgramLifecycle* gProgram = nullptr;

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void Step(const char* text) { ErrLogInfo(text, 0, false); }

}  // namespace

ProgramLifecycle::ProgramLifecycle(MainWindowView& view, MainWindowLogic& logic, ProgramParts& parts,
                                   SystemPower& power, std::string sysfsPath)
    : view_(view), logic_(logic), parts_(parts), power_(power), sysfsPath_(std::move(sysfsPath)) {}

// Clears the global only if it still points here, so destroying an older instance does not unhook
// a newer one from AbnormalTerminate.
ProgramLifecycle::~ProgramLifecycle() {
  if (gProgram == this) gProgram = nullptr;
}

void ProgramLifecycle::OnFirstShow(void* mainWindowHandle) {
  // running is set by DoAfterStartUp, so a show after start-up has finished does not start the
  // program again.
  if (logic_.running) return;
  view_.SetStatusCaption(kLoadingCaption);
  Operator().ProcessPendingMessages();  // paints the caption before start-up blocks the thread
  Sleep(kPaintPauseMs);
  DoStartUp(mainWindowHandle);
}

// Byte-exact: see docs/compatibility.md#log-texts
void ProgramLifecycle::DoStartUp(void* mainWindowHandle) {
  parts_.ErrorLog = ErrLogStart(false, kProgramVersion, mainWindowHandle, std::string(kProgramName),
                                std::string("\\SYSTEM\\ERLOGS\\"), std::string(kProgramName));
  parts_.Closing = false;
  // From here on AbnormalTerminate can close this instance; the handler is installed only after
  // the log and gProgram exist.
  gProgram = this;
  view_.SetTooltipHideDelay(5000);
  LogPcInfo();
  RestoreStartDir();
  std::set_terminate(AbnormalTerminate);
  Step("Startup - DoWsaStartUp()");
  parts_.HiresTimer = std::make_unique<bormulttimerclass>();
  Step("Startup - AssignUserTools()");
  logic_.AssignUserTools();
  ReadGlobalModes(parts_.App, parts_.Modes);
  view_.SetFactoryMenuVisible(parts_.App.FactoryMode);
  Step("Startup - LoadGlobalPositionInfo()");
  // Defaults are set first and saved records loaded over them, and only then is the main window
  // placed from the result.
  SetDefaultPositions(parts_.WindowRecords);
  LoadGlobalPositionInfo(parts_.WindowRecords);
  view_.PlaceMainWindow(parts_.WindowRecords[kMainWindowRecord]);
  parts_.Modes.ForceFpgaLoad = false;
  Step("Startup - Get Options Mgr");
  parts_.OptionsMgr = std::make_unique<kx24optionclass>();
  ApplyCpuUsage(parts_.OptionsMgr->Options.CpuUsage);
  Step("Startup - SetSpkrUserSilence");
  SetSpeakerOn(!parts_.OptionsMgr->Options.DisableSpeaker);
  Step("Startup - AssignStatusPanelArray");
  Step("Startup - Get gRtl24Mgr");
  // The manager takes the hardware modes just read, simulation file included, and the PCI path
  // given to the constructor.
  parts_.Rtl24Mgr = std::make_unique<kx24::kx24rtlmgrclass>(parts_.Modes, logic_.Messages(), sysfsPath_);
  Step("Startup - gRtl24Mgr->DoAfterRtlMgrLoaded()");
  parts_.Rtl24Mgr->DoAfterRtlMgrLoaded();
  Step("Startup - CreateMenus()");
  logic_.CreateMenus();
  view_.SetHardwareConfigurationVisible(true);
  kx24::LogHardwareConfiguration(parts_.Modes);
  Step("Startup - Init Complete");
}

void ProgramLifecycle::DoAfterStartUp() {
  logic_.running = true;
  // Setup-only mode hides the main window; ReopenWindows later opens every card's setup window for
  // that mode.
  if (parts_.App.SetupOnlyMode) view_.HideMainWindow();
  view_.SetStatusCaption(kLoadingCaption);
  Sleep(kLoadingCaptionPauseMs);
  parts_.OptionsMgr->ReadFudgeFactors();
  kx24::kx24rtlmgrclass& manager = *parts_.Rtl24Mgr;
  manager.OpenCards();
  logic_.BuildFactoryMenus();
  logic_.SetCardSetupVisibility();
  // Either the last setup file or the last state file is restored, as the options choose; each
  // card is then loaded with that setup.
  if (parts_.OptionsMgr->Options.LoadLastSetupFile)
    kx24::LoadLastSetupFile(manager);
  else
    kx24::LoadLastSetupStateFile(manager);
  for (int card = 0; card < manager.CardCount; ++card) manager.LoadCardAndSetup(card);
  Sleep(kCardsSettlePauseMs);
  logic_.ReopenWindows();
  logic_.polling = true;
  logic_.ApplyColors();
  logic_.SetCardSetupCaptions();
  logic_.SetMainCaption();
  logic_.startUpComplete = true;
  logic_.SetCardSetupVisibility();
  Step("---------------START UP COMPLETE------------------");
}

// Byte-exact: see docs/compatibility.md#log-texts
void ProgramLifecycle::CloseProgram() {
  Step("-----------   Begin CloseProgram()  ---------------");
  // Closing makes MasterTimerTimer, OnEndSession and OnSessionCheckpoint return at once; the pause
  // lets a tick in progress finish.
  parts_.Closing = true;
  Sleep(kClosingFlagPauseMs);
  Step("   delete gHiresTimer");
  parts_.HiresTimer.reset();
  Step("   gRtl24Mgr->FpgaCmdLock()");
  int failedTries = 0;
  // Without a manager no lock is tried and the log reports 0 tries; if all 20 fail it reports 20.
  if (parts_.Rtl24Mgr)
    while (failedTries < kCloseLockTries && !parts_.Rtl24Mgr->FpgaCmdLock()) ++failedTries;
  ErrLogInfo("   Took " + FixedText(16, 0, failedTries) + " tries to gRtl24Mgr->FpgaCmdLock()", 0, false);
  Sleep(kHardwareQuietPauseMs);
  Step("   UpdateSizePosInfo()");
  logic_.UpdateSizePosInfo();
  Step("   CloseStandAloneApps()");
  logic_.CloseStandAloneApps();
  Step("   CloseStandAloneForms()");
  logic_.CloseStandAloneForms();
  Step("   SaveLastSetupFile");
  logic_.StopKeepingState();
  if (parts_.Rtl24Mgr) kx24::SaveLastSetupFile(*parts_.Rtl24Mgr);
  // Window positions and options are saved only when WindowsShutdown is false, which AppModes
  // leaves as its default.
  if (!parts_.App.WindowsShutdown) {
    Step("   SaveGlobalPositionInfo");
    SaveGlobalPositionInfo(parts_.WindowRecords);
    Step("   SaveOptionsToFile");
    if (parts_.OptionsMgr) parts_.OptionsMgr->SaveOptionsToFile(parts_.OptionsMgr->Options);
  }
  Step("   CloseHwCfgStuff");
  logic_.CloseHwCfgStuff();
  Step("----DELETING MANAGERS------");
  Step("   gRtl24Mgr");
  // The manager is released after CloseHwCfgStuff has closed the cards, and the log is ended last
  // so that every Step above is written.
  parts_.Rtl24Mgr.reset();
  Step("   WsaCleanUp");
  parts_.OptionsMgr.reset();
  ErrLogEnd(false);
  parts_.ErrorLog.reset();
}

void ProgramLifecycle::OnCloseQuery() {
  ErrLogInfo("at FormCloseQuery", 0, false);
  CloseProgram();
}

void ProgramLifecycle::OnRestart(intptr_t wParam, intptr_t lParam) {
  CloseProgram();
  if (wParam == 0 && lParam == 0) RunRestartBatch();
}

bool ProgramLifecycle::RunRestartBatch() {
  RestoreStartDir();
  const std::string script = platform::ResolvePath(platform::JoinPath(StartDir(), kRestartScript));
  ProcessHandle process = 0;
  if (!StartProgram(script, "", false, process)) {
    ErrLogError(std::string("FAILED TO EXECUTE ") + kRestartScript, errno, true);
    return false;
  }
  // Up to 10 looks for a window of the main class, 200 ms apart, so about 2 s pass before it gives
  // up and returns false.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (platform::FindWindowOfClass(kMainWindowClass)) return true;
    Sleep(kRestartSearchPauseMs);
  }
  return false;
}

void ProgramLifecycle::OnSessionCheckpoint() {
  // Nothing is saved while closing, since CloseProgram does its own saves, or before DoStartUp has
  // made the manager.
  if (parts_.Closing || !parts_.Rtl24Mgr) return;
  logic_.UpdateSizePosInfo();
  kx24::SaveLastSetupFile(*parts_.Rtl24Mgr);
  SaveGlobalPositionInfo(parts_.WindowRecords);
  if (parts_.OptionsMgr) parts_.OptionsMgr->SaveOptionsToFile(parts_.OptionsMgr->Options);
}

// Byte-exact: see docs/compatibility.md#log-texts
void ProgramLifecycle::OnEndSession() {
  // A session end that arrives during a close is ignored rather than closing twice.
  if (parts_.Closing) return;
  SpeakerError();
  ErrLogInfo("Windows Shutting Down without the User Closing The Application...BAD FORM", 255, false);
  CloseProgram();
}

// Byte-exact: see docs/compatibility.md#box-texts
void ProgramLifecycle::OnEscapedFault() {
  SpeakerError();
  Operator().ShowMessage("", "ABNORMAL PROGRAM TERMINATE", BoxIcon::Error);
  ErrLogLine("Abnormal Program Termination", 5000);
  CloseProgram();
}

void AbnormalTerminate() {
  // With gProgram set and WindowsShutdown true the handler aborts at once; without gProgram it
  // still signals and logs but has nothing to close.
  if (gProgram == nullptr || !gProgram->App().WindowsShutdown) {
    SpeakerError();
    Operator().ShowMessage("", "ABNORMAL PROGRAM TERMINATE", BoxIcon::Error);
    ErrLogLine("Abnormal Program Termination", 5000);
    if (gProgram != nullptr) gProgram->CloseProgram();
  }
  std::abort();
}
