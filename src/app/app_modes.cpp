/*
 * Gathers the start modes in two passes. ReadCommandLine fills the joined command line, the
 * argument list and the setup-only flag. ReadGlobalModes then reads marker files from the start
 * folder, applies the simulation options from those same arguments and reads the simulation file
 * into the hardware modes, so the command line must be read first.
 */
#include "app/app_modes.h"

#include "app/simulation_option.h"
#include "hardware/hardware_modes.h"
#include "hardware/simulation_file.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"

namespace {

// True when the named file exists in the start folder; a found marker logs its text, followed by a
// line of 55 '>' characters.
bool MarkerPresent(const char* name, const char* logText) {
  const bool present = PathExists(platform::JoinPath(StartDir(), name));
  if (present) {
    ErrLogInfo(logText, 0, false);
    ErrLogInfo(std::string(55, '>'), 0, false);
  }
  return present;
}

}  // namespace

AppModes ReadCommandLine(int argc, char** argv) {
  AppModes modes;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) modes.CommandLine += ' ';
    modes.CommandLine += argv[i];
    if (i > 0) modes.Arguments.emplace_back(argv[i]);
  }
  modes.SetupOnlyMode = modes.CommandLineHas("ROAFIE");
  return modes;
}

bool AppModes::CommandLineHas(const std::string& word) const {
  std::string text;  // the arguments after the program path, joined by blanks
  for (size_t i = 0; i < Arguments.size(); ++i) text += (i > 0 ? " " : "") + Arguments[i];
  return text.find(word) != std::string::npos;
}

bool HeadlessRequested(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument == "--headless") return true;
  return false;
}

// Byte-exact: see docs/compatibility.md#log-texts
void ReadGlobalModes(AppModes& modes, kx24::HardwareModes& hardware) {
  modes.FactoryMode = MarkerPresent(kFactoryMarker, "DEBUG ->  FACTORY USE ONLY");
  modes.DebugMode = MarkerPresent(kDebugMarker, "DEBUG -> DEBUG MODE ACTIVE");
  modes.VeskeMode = MarkerPresent(kVeskeMarker, "DEBUG ->  VESKE MODE ACTIVE");
  ApplySimulationOption(modes.Arguments);
  kx24::ReadSimulationFile(hardware);
}
