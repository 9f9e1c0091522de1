#include "app/app_modes.h"

#include "app/simulation_option.h"
#include "hardware/hardware_modes.h"
#include "hardware/simulation_file.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"

bool gSetupOnlyMode = false;
bool gFactoryMode = false;
bool gDebugMode = false;
bool gVeskeMode = false;
bool gWindowsShutdown = false;

namespace {

std::string gCommandLine;
std::string gArgumentText;  // the arguments after the program path, joined by blanks
std::vector<std::string> gArguments;

bool MarkerPresent(const char* name, const char* logText) {
  const bool present = PathExists(platform::JoinPath(gStartDir, name));
  if (present) {
    ErrLogInfo(logText, 0, false);
    ErrLogInfo(std::string(55, '>'), 0, false);
  }
  return present;
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  gCommandLine.clear();
  gArgumentText.clear();
  gArguments.clear();
  for (int i = 0; i < argc; ++i) {
    if (i > 0) gCommandLine += ' ';
    gCommandLine += argv[i];
    if (i == 0) continue;
    if (i > 1) gArgumentText += ' ';
    gArgumentText += argv[i];
    gArguments.emplace_back(argv[i]);
  }
}

const std::vector<std::string>& CommandLineArguments() { return gArguments; }

const std::string& CommandLine() { return gCommandLine; }

bool CommandLineHas(const std::string& word) { return gArgumentText.find(word) != std::string::npos; }

bool HeadlessRequested(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument == "--headless") return true;
  return false;
}

// Byte-exact: see docs/compatibility.md#log-texts
void ReadGlobalModes(kx24::HardwareModes& hardware) {
  gFactoryMode = MarkerPresent(kFactoryMarker, "DEBUG ->  FACTORY USE ONLY");
  gDebugMode = MarkerPresent(kDebugMarker, "DEBUG -> DEBUG MODE ACTIVE");
  gVeskeMode = MarkerPresent(kVeskeMarker, "DEBUG ->  VESKE MODE ACTIVE");
  ApplySimulationOption(gArguments);
  kx24::ReadSimulationFile(hardware);
}
