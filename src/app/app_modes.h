#pragma once
// The modes the program starts in: from its command line and from marker files in the program
// folder. Set once at start-up.
#include <string>
#include <vector>

#include "hardware/hardware_modes.h"
#include "platform/version.h"

struct AppModes {
  // Case-sensitive search anywhere in the arguments after the program path: the path is the
  // installation's, not the operator's request, so a folder named "restart-tests" sets no mode.
  bool CommandLineHas(const std::string& word) const;

  // The whole command line, program path included, as one text.
  std::string CommandLine;
  // The arguments after the program path, one by one.
  std::vector<std::string> Arguments;
  bool SetupOnlyMode = false;
  bool FactoryMode = false;
  bool DebugMode = false;
  bool VeskeMode = false;
  // Stays false on this platform: the session manager lets the program save before the session
  // ends, so the end of a session closes like the operator's close, positions and options saved.
  bool WindowsShutdown = false;
};

// Byte-exact: see docs/compatibility.md#file-names
inline constexpr const char* kProgramName = "Kx24UDCvt";
inline constexpr const char* kProgramVersion = KX_VERSION_TEXT;
inline constexpr const char* kMainWindowClass = "TKx24P2UdCvtrMainForm";
inline constexpr const char* kFactoryMarker = "mzkvqrta629_hgwel4nb.atf";
inline constexpr const char* kDebugMarker = "ymjvaxyzjdxu.xim";
inline constexpr const char* kVeskeMarker = "vgrwflvnqjcw6.qfg";

// The command line as main() was handed it, and the setup-only mode it asks for (ROAFIE).
AppModes ReadCommandLine(int argc, char** argv);

// --headless: an unattended station, with no window and no operator.
bool HeadlessRequested(const std::vector<std::string>& arguments);
// The exit code of a start without a display and without --headless.
inline constexpr int kExitNoDisplay = 5;

// Marker files, then the simulation options of the command line and the simulation file (into
// hardware); each mode that is on is logged.
void ReadGlobalModes(AppModes& modes, kx24::HardwareModes& hardware);
