#pragma once
// What every run of the program does around its station, with windows or headless: the checks
// before anything is touched, then the station's life in the application's event loop.
#include <functional>
#include <memory>

#include <QObject>

#include "app/app_modes.h"
#include "station/guarded_application.h"

class QCoreApplication;

// Shows why the program cannot run: standard error, and a box where there is an operator.
using RunFailure = std::function<void(bool critical, const char* text)>;

// The journal echo under systemd, then the private folder for the locks (exit 4 without one) and
// the single-instance guard (exit 3 when another instance runs), both at once, with no log.
void CheckStationCanRun(const RunFailure& fail, const AppModes& modes);

// Creates the station, lets the windows attach to it (makeView returns what must live as long as
// the loop runs; nothing for a headless station), runs the loop and returns the exit code.
// The caller has installed the operator interaction; it is taken down before the return.
// modes: what the command line asked for, handed to the station's parts.
int RunStation(QCoreApplication& application, Station*& guardedStation, const AppModes& modes, bool headless,
               const std::function<std::unique_ptr<QObject>(Station&)>& makeView);
