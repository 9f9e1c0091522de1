#include "ui/windowed_program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "app/app_modes.h"
#include "station/station_run.h"
#include "ui/application_font.h"
#include "ui/main_form.h"
#include "ui/qt_operator_interaction.h"
#include "ui/style_pixmap_cache.h"

namespace {

[[noreturn]] void NoDisplay(const std::string& why) {
  std::fprintf(stderr, "%s: %s: it needs a display, or --headless to run without one\n", kProgramName,
               why.c_str());
  std::fflush(stderr);
  _exit(kExitNoDisplay);
}

// The toolkit's window-system plugin ends the process with an abort and a misleading text when its
// display cannot be opened. Its messages are held while the application starts: a fatal one
// becomes the program's own line and exit code, the others are passed on once it has started.
// A message handler takes no context, so the held messages are the module's own.
std::vector<QString> gHeldMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg)
    NoDisplay("the display " + qEnvironmentVariable("DISPLAY").toStdString() + " could not be opened");
  gHeldMessages.push_back(qFormatLogMessage(type, context, message));
}

void PassHeldMessages() {
  qInstallMessageHandler(nullptr);
  for (const QString& message : gHeldMessages) std::fprintf(stderr, "%s\n", qPrintable(message));
  gHeldMessages.clear();
}

// The reason goes to standard error and into a box the operator closes.
void RunFail(bool critical, const char* text) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, text);
  QMessageBox box(critical ? QMessageBox::Critical : QMessageBox::NoIcon, "RUN FAIL",
                  QString::fromLocal8Bit(text), QMessageBox::Ok);
  box.exec();
}

}  // namespace

extern "C" int Kx24RunWindowedProgram(int argc, char** argv) {
  // Before the toolkit takes its own options out of the arguments.
  const AppModes modes = ReadCommandLine(argc, argv);
  qInstallMessageHandler(HoldStartMessage);
  GuardedApplication<QApplication> application(argc, argv);
  PassHeldMessages();
  QApplication::setApplicationName(kProgramName);
  ApplyApplicationFont();
  LimitStylePixmapCache();
  QtOperatorInteraction interaction;
  InstallOperatorInteraction(&interaction);
  CheckStationCanRun(RunFail, modes);
  return RunStation(application, application.station, modes, false, [&interaction](Station& station) {
    auto form = std::make_unique<TKx24P2UdCvtrMainForm>(station, &interaction);
    form->show();
    return form;
  });
}
