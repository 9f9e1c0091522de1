#pragma once
// The start-up modes that decide how the hardware is reached.
#include <cstdint>
#include <string>

// The simulation file exists: cards are simulated, the driver library is never bound.
extern bool gSimulateHardware;
// 1..6 while simulating.
extern int32_t gNumSimulatedCards;
// "Force FPGA Load at Startup" was chosen in this run: the next start forces every card's load.
extern bool gForceFpgaLoad;

// Byte-exact: see docs/compatibility.md#file-names
// The folder of the simulation file, window positions, last setups and the FPGA images, relative
// to the program folder.
inline constexpr const char* kHardwareConfigFolder = "\\SYSTEM\\HARDWARECONFIGURATION\\";
inline constexpr const char* kFpgaImageFolder = "\\SYSTEM\\HARDWARECONFIGURATION\\KX24_BIN\\";
// Remembers gForceFpgaLoad from one run to the next.
inline constexpr const char* kForceLoadMarker = "Kx24ForceFpgaLoad.flag";
