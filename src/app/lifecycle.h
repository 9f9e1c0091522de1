#pragma once
// The program's start-up in two stages, its orderly shutdown, the restart after a change of the
// simulation mode, and the reactions to the end of the session and to an uncaught exception.
#include <cstdint>
#include <string>

#include "app/main_window_logic.h"
#include "app/main_window_view.h"
#include "app/program_parts.h"

class ProgramLifecycle {
 public:
  // sysfsPath: where the PCI bus is read (tests give a fixture tree).
  ProgramLifecycle(MainWindowView& view, MainWindowLogic& logic, ProgramParts& parts, SystemPower& power,
                   std::string sysfsPath = "/sys/bus/pci");
  ~ProgramLifecycle();

  // First show of the main window: the caption, a repaint, then DoStartUp. The caller posts
  // MSG_START_UP afterwards.
  void OnFirstShow(void* mainWindowHandle);
  void DoStartUp(void* mainWindowHandle);
  void DoAfterStartUp();
  // Safe to run twice: what is gone already is skipped.
  void CloseProgram();
  // The operator closes the main window (or the process is asked to end).
  void OnCloseQuery();
  // MSG_RESTART: close, restart when both parameters are 0; the caller then quits.
  void OnRestart(intptr_t wParam, intptr_t lParam);
  bool RunRestartBatch();
  // The session manager asks for the state to be saved (a checkpoint, or the first step of the
  // session's end): everything is saved, nothing is closed.
  void OnSessionCheckpoint();
  // The session really ends: the end-of-session line, then the orderly close with every file
  // saved. Nothing powers the machine off.
  void OnEndSession();
  // An exception escaped an event handler (logged already): AbnormalTerminate's steps up to the
  // orderly close, so that the session's state is saved; the caller then ends the program.
  void OnEscapedFault();
  const AppModes& App() const { return parts_.App; }

 private:
  MainWindowView& view_;
  MainWindowLogic& logic_;
  ProgramParts& parts_;
  SystemPower& power_;
  std::string sysfsPath_;
};

// The process terminate handler: the error signal, a box, a log line, CloseProgram(), abort.
[[noreturn]] void AbnormalTerminate();

inline constexpr const char* kRestartScript = "Run24V2App.bat";
