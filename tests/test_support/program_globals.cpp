/*
 * Deletes gOptionsMgr and gHiresTimer and nulls both, so a second reset is harmless. It also
 * clears the mode flags and gClosing and sets the command line to none.
 */
#include "test_support/program_globals.h"

#include "app/app_modes.h"
#include "settings/options_store.h"
#include "support/error_log.h"
#include "support/timers.h"

void ResetProgramGlobals() {
  delete gOptionsMgr;
  gOptionsMgr = nullptr;
  delete gHiresTimer;
  gHiresTimer = nullptr;
  gSetupOnlyMode = gFactoryMode = gDebugMode = gVeskeMode = gWindowsShutdown = false;
  gClosing = false;
  SetCommandLine(0, nullptr);
}
