#include "test_support/program_globals.h"

#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"

void ResetProgramGlobals() {
  // The runtime manager first: its teardown logs, reads gForceFpgaLoad and unloads the library.
  delete kx24::gRtl24Mgr;
  kx24::gRtl24Mgr = nullptr;
  gSimulateHardware = gForceFpgaLoad = false;
  gNumSimulatedCards = 0;
}
