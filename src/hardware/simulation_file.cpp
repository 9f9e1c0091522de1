/*
 * Finds, writes and reads the simulation file in the program's hardware configuration folder: its
 * presence turns simulation on, and an ini key inside holds the number of simulated cards.
 */
#include "hardware/simulation_file.h"

#include <algorithm>
#include <cstdio>

#include "hardware/driver_records.h"
#include "hardware/hardware_modes.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"

namespace kx24 {
namespace {

// Byte-exact: see docs/compatibility.md#settings-files
constexpr const char* kSection = "SIMULATED STREAM INFO";
constexpr const char* kKey = "NumSimulatedCards";
constexpr const char* kExplanation =
    "The existance of this file will force the dll to simulate the hardware calls";

}  // namespace

std::string SimFileName(const std::string& name) {
  return platform::ResolvePath(
      platform::JoinPath(StartDir(), std::string(kHardwareConfigFolder) + FileStem(name) + ".SIM"));
}

void WriteSimFile(bool enable, int32_t number, const std::string& name) {
  const std::string path = SimFileName(name);
  if (!enable) {
    // Deleting the file is what turns simulation off.
    if (PathExists(path)) std::remove(path.c_str());
    return;
  }
  // "w+" truncates any earlier file, so the explanation line comes first and the ini write then
  // adds the section and key.
  if (std::FILE* file = std::fopen(path.c_str(), "w+")) {
    WriteTextLine(file, kExplanation);
    std::fclose(file);
  }
  WriteIniInt(path, kSection, kKey, number);
  CommitIniFile(path);
}

void ReadSimulationFile(HardwareModes& modes) {
  const std::string path = SimFileName();
  modes.SimulateHardware = PathExists(path);
  // The key is read only when the file exists, yet the count is clamped either way, so 0 becomes
  // 1.
  if (modes.SimulateHardware) ReadIniInt(path, kSection, kKey, modes.NumSimulatedCards);
  modes.NumSimulatedCards = std::clamp<int32_t>(modes.NumSimulatedCards, 1, kMaxCards);
}

// Byte-exact: see docs/compatibility.md#log-texts
void LogHardwareConfiguration(const HardwareModes& modes) {
  std::string text = "------HARDWARE CONFIGURATION ASSIGNED AS FOLLOWS-----\r\n";
  text += "  Simulating the following cards \r\n";
  text += modes.SimulateHardware ? "   KX-24\r\n   \r\n" : "   NONE\r\n\r\n";
  text += "------END HARDWARE CONFIGURATION ASSIGNED-----\r\n";
  ErrLogInfo(text, 0, false);
}

}  // namespace kx24
