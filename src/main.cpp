// The program Kx24UDCvt: the operator's program for KX-24 converter cards, or with --headless an
// unattended station. The windows are a module loaded only when they are wanted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

#include "app/app_modes.h"
#include "hardware/driver_library_file.h"
#include "hardware/driver_records.h"
#include "platform/loaded_library.h"
#include "platform/paths.h"
#include "station/automatic_station_answers.h"
#include "station/station_run.h"
#include "ui/windowed_program.h"

namespace {

bool EnvironmentHas(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// "--check-driver-library PATH": whether a file can serve as the driver library, for the launcher
// that installs one. Runs without a display and touches no file.
int CheckDriverLibrary(const char* path) {
  const kx24::DriverLibraryFileCheck check = kx24::CheckDriverLibraryFile(path);
  if (!check.usable) {
    std::fprintf(stderr, "%s %s\n", path, check.problem.c_str());
    return 1;
  }
  std::printf("%s: a driver library exporting %d of the %d entry points\n", path, check.entryPoints,
              kx24::kEntryPointCount);
  return 0;
}

// Without an operator's screen nothing can press a box's button: the reason goes to standard
// error only.
void RunFailHeadless(bool, const char* text) { std::fprintf(stderr, "%s: %s\n", kProgramName, text); }

int RunHeadless(int argc, char** argv, const AppModes& modes) {
  GuardedApplication<QCoreApplication> application(argc, argv);
  QCoreApplication::setApplicationName(kProgramName);
  AutomaticStationAnswers answers;
  InstallOperatorInteraction(&answers.automatic);
  CheckStationCanRun(RunFailHeadless, modes);
  return RunStation(application, application.station, modes, true,
                    [&answers](Station& station) -> std::unique_ptr<QObject> {
                      answers.Watch(station);
                      return nullptr;
                    });
}

int RunWindowed(int argc, char** argv) {
  if (!EnvironmentHas("QT_QPA_PLATFORM") && !EnvironmentHas("DISPLAY") &&
      !EnvironmentHas("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "%s: no display (DISPLAY and WAYLAND_DISPLAY are not set): it needs a display, or "
                 "--headless to run without one\n",
                 kProgramName);
    return kExitNoDisplay;
  }
  platform::LoadedLibrary windows;
  std::string problem;
  int (*run)(int, char**) = nullptr;
  if (!windows.Open((platform::ExecutableFolder() + kWindowedProgramModule).c_str(), &problem) ||
      !windows.Bind(run, kWindowedProgramEntry)) {
    std::fprintf(stderr, "%s: the windows cannot be loaded: %s\n", kProgramName,
                 problem.empty() ? "no entry point" : problem.c_str());
    return EXIT_FAILURE;
  }
  // The toolkit's own exit handlers run after main returns: the module stays mapped until then.
  windows.KeepLoaded();
  return run(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--check-driver-library") return CheckDriverLibrary(argv[2]);
  const AppModes modes = ReadCommandLine(argc, argv);
  if (HeadlessRequested(modes.Arguments)) return RunHeadless(argc, argv, modes);
  return RunWindowed(argc, argv);
}
