#include "station/station_run.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include <QCoreApplication>

#include "app/app_modes.h"
#include "app/single_instance.h"
#include "platform/runtime_folder.h"
#include "platform/service_notifier.h"
#include "support/error_log.h"
#include "support/operator_interaction.h"

namespace {

// The program never powers the machine off: the end of the session is the session manager's.
class NoPowerOff final : public SystemPower {
 public:
  bool PowerOff() override { return false; }
};

}  // namespace

void CheckStationCanRun(const RunFailure& fail, const AppModes& modes) {
  // Under systemd the journal gets every log line with its priority; the file log is unchanged.
  if (platform::StartedAsService()) ErrLogEchoTo(STDERR_FILENO);
  // Without a private folder the single-instance guard and the FPGA command lock cannot work.
  std::string problem;
  if (platform::RuntimeFolder(&problem).empty()) {
    fail(true, ("NO PRIVATE FOLDER FOR THE PROGRAM'S LOCKS.  " + problem).c_str());
    _exit(4);
  }
  // Byte-exact: see docs/compatibility.md#box-texts
  if (AlreadyRunning(modes.CommandLineHas("restart"))) {
    fail(false, "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!");
    _exit(3);  // at once: no shutdown sequence, no log
  }
}

int RunStation(QCoreApplication& application, Station*& guardedStation, const AppModes& modes, bool headless,
               const std::function<std::unique_ptr<QObject>(Station&)>& makeView) {
  platform::ServiceNotifier notifier;
  int result = EXIT_FAILURE;
  try {
    NoPowerOff power;
    Station station(power);
    station.Parts().App = modes;
    guardedStation = &station;
    if (headless) station.MakeUnattended();
    station.SetServiceNotifier(&notifier);
    station.WatchTerminationSignals();
    std::unique_ptr<QObject> view = makeView(station);
    if (!view) station.Start(nullptr);
    result = application.exec();
    guardedStation = nullptr;
    if (result == 0 && station.ExitCode() != 0) result = station.ExitCode();
    view.reset();
  } catch (const std::exception& fault) {
    // The station could not be built or torn down: the caller (the launcher, the restart script,
    // systemd) must see a failed run.
    guardedStation = nullptr;
    Operator().ShowMessage(kProgramName, fault.what(), BoxIcon::Error);
  } catch (...) {
    guardedStation = nullptr;
    Operator().ShowMessage(kProgramName, "unknown exception", BoxIcon::Error);
  }
  InstallOperatorInteraction(nullptr);
  return result;
}
