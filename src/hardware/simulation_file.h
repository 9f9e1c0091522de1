#pragma once
// The simulation file: its existence switches simulation on, its key carries the number of cards.
#include <cstdint>
#include <string>

#include "hardware/hardware_modes.h"

namespace kx24 {

inline constexpr const char* kSimulationFileName = "Kx24_Dll.SIM";

// Program folder + "\SYSTEM\HARDWARECONFIGURATION\" + FileStem(name) + ".SIM".
std::string SimFileName(const std::string& name = kSimulationFileName);
// Writes the file (text line, then the number) or deletes it.
void WriteSimFile(bool enable, int32_t number, const std::string& name);
// Sets the simulation and the number of simulated cards (limited to 1..6) from the file.
void ReadSimulationFile(HardwareModes& modes);
void LogHardwareConfiguration(const HardwareModes& modes);

}  // namespace kx24
