/*
 * Program-wide copies of the start-up modes, all off by default.
 */
#include "hardware/hardware_modes.h"

bool gSimulateHardware = false;
int32_t gNumSimulatedCards = 0;
bool gForceFpgaLoad = false;
