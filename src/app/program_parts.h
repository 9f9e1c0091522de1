#pragma once
// What the running program holds while it runs. Its owner (the station, or a test's fixture) makes
// it empty; the start-up fills it in its order and the close empties it again. Code that needs a
// part is handed it by reference rather than reaching for it.
#include <memory>

#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"

struct ProgramParts {
  // Read by the start-up; the card manager reads them until it goes, so they are declared first.
  kx24::HardwareModes Modes;
  // The card runtime manager: made by the start-up's first stage, deleted by the close.
  std::unique_ptr<kx24::kx24rtlmgrclass> Rtl24Mgr;
};
