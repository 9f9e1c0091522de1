#pragma once
// What the running program holds while it runs. Its owner (the station, or a test's fixture) makes
// it empty; the start-up fills it in its order and the close empties it again. Code that needs a
// part is handed it by reference rather than reaching for it.
#include <memory>

#include "app/app_modes.h"
#include "app/window_positions.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "settings/options_store.h"
#include "support/error_log.h"
#include "support/timers.h"

struct ProgramParts {
  std::unique_ptr<veskerrorlog> ErrorLog;
  // How the program was started: its command line and the modes of the marker files.
  AppModes App;
  // Set as the close begins: a master timer tick under way ends on it.
  bool Closing = false;
  // Where every window was and whether it was open, for the run and the position file.
  WindowPositions WindowRecords{};
  std::unique_ptr<kx24optionclass> OptionsMgr;
  std::unique_ptr<bormulttimerclass> HiresTimer;
  // Read by the start-up; the card manager reads them until it goes, so they are declared first.
  kx24::HardwareModes Modes;
  // The card runtime manager: made by the start-up's first stage, deleted by the close.
  std::unique_ptr<kx24::kx24rtlmgrclass> Rtl24Mgr;
};
