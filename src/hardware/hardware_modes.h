#pragma once
// The start-up modes that decide how the hardware is reached.
#include <cstdint>
#include <string>

namespace kx24 {

// Read once at start-up (the simulation file); the force-load choice may change while the
// program runs. The program's parts hold them and hand them to what reads them.
struct HardwareModes {
  // The simulation file exists: cards are simulated, the driver library is never bound.
  bool SimulateHardware = false;
  // 1..6 while simulating.
  int32_t NumSimulatedCards = 0;
  // "Force FPGA Load at Startup" was chosen in this run: the next start forces every card's load.
  bool ForceFpgaLoad = false;
};

}  // namespace kx24

// Byte-exact: see docs/compatibility.md#file-names
// The folder of the simulation file, window positions, last setups and the FPGA images, relative
// to the program folder.
inline constexpr const char* kHardwareConfigFolder = "\\SYSTEM\\HARDWARECONFIGURATION\\";
inline constexpr const char* kFpgaImageFolder = "\\SYSTEM\\HARDWARECONFIGURATION\\KX24_BIN\\";
// Remembers HardwareModes::ForceFpgaLoad from one run to the next.
inline constexpr const char* kForceLoadMarker = "Kx24ForceFpgaLoad.flag";
