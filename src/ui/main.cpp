// The program Kx24UDCvt: the operator's program for KX-24 converter cards.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "app/app_modes.h"
#include "app/single_instance.h"
#include "hardware/driver_library_file.h"
#include "hardware/driver_records.h"
#include "platform/runtime_folder.h"
#include "platform/service_notifier.h"
#include "support/automatic_answers.h"
#include "support/error_log.h"
#include "ui/application_font.h"
#include "ui/main_form.h"
#include "ui/qt_operator_interaction.h"
#include "ui/style_pixmap_cache.h"

namespace {

// The program never powers the machine off: the end of the session is the session manager's.
class NoPowerOff final : public SystemPower {
 public:
  bool PowerOff() override { return false; }
};

// An exception that escapes an event handler is logged and ends the program in order, with the
// session's state saved, instead of leaving through main.
class Kx24Application : public QApplication {
 public:
  using QApplication::QApplication;
  TKx24P2UdCvtrMainForm* mainForm = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& fault) {
      Report(fault.what());
    } catch (...) {
      Report("unknown exception");
    }
    return false;
  }

 private:
  void Report(const std::string& text) {
    if (mainForm != nullptr) mainForm->ReportEscapedException(text);
  }
};

bool EnvironmentHas(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

[[noreturn]] void NoDisplay(const std::string& why) {
  std::fprintf(stderr, "%s: %s: it needs a display, or --headless to run without one\n", kProgramName,
               why.c_str());
  std::fflush(stderr);
  _exit(kExitNoDisplay);
}

// The toolkit's window-system plugin ends the process with an abort and a misleading text when its
// display cannot be opened. Its messages are held while the application starts: a fatal one
// becomes the program's own line and exit code, the others are passed on once it has started.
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

// Without an operator's screen nothing can press a box's button: the reason goes to standard
// error only.
void RunFail(bool headless, QMessageBox::Icon icon, const char* text) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, text);
  if (headless) return;
  QMessageBox box(icon, "RUN FAIL", QString::fromLocal8Bit(text), QMessageBox::Ok);
  box.exec();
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--check-driver-library") return CheckDriverLibrary(argv[2]);
  SetCommandLine(argc, argv);
  const bool headless = HeadlessRequested(CommandLineArguments());
  if (headless)
    qputenv("QT_QPA_PLATFORM", "offscreen");
  else if (!EnvironmentHas("QT_QPA_PLATFORM") && !EnvironmentHas("DISPLAY") &&
           !EnvironmentHas("WAYLAND_DISPLAY"))
    NoDisplay("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
  qInstallMessageHandler(HoldStartMessage);
  Kx24Application application(argc, argv);
  PassHeldMessages();
  QApplication::setApplicationName(kProgramName);
  ApplyApplicationFont();
  LimitStylePixmapCache();
  QtOperatorInteraction toolkitInteraction;
  AutomaticAnswers automaticAnswers(toolkitInteraction);
  InstallOperatorInteraction(headless ? static_cast<OperatorInteraction*>(&automaticAnswers)
                                      : &toolkitInteraction);
  // Under systemd the journal gets every log line with its priority; the file log is unchanged.
  if (platform::StartedAsService()) ErrLogEchoTo(STDERR_FILENO);
  platform::ServiceNotifier notifier;

  // Without a private folder the single-instance guard and the FPGA command lock cannot work.
  std::string problem;
  if (platform::RuntimeFolder(&problem).empty()) {
    RunFail(headless, QMessageBox::Critical,
            ("NO PRIVATE FOLDER FOR THE PROGRAM'S LOCKS.  " + problem).c_str());
    _exit(4);
  }
  // Byte-exact: see docs/compatibility.md#box-texts
  if (AlreadyRunning()) {
    RunFail(headless, QMessageBox::NoIcon, "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!");
    _exit(3);  // at once: no shutdown sequence, no log
  }
  gSetupOnlyMode = CommandLineHas("ROAFIE");

  try {
    NoPowerOff power;
    TKx24P2UdCvtrMainForm mainForm(power);
    application.mainForm = &mainForm;
    if (headless) mainForm.ForceRemoteControl();
    mainForm.SetServiceNotifier(&notifier);
    mainForm.WatchTerminationSignals();
    mainForm.show();
    const int result = application.exec();
    application.mainForm = nullptr;
    if (result == 0 && mainForm.ExitCode() != 0) {
      InstallOperatorInteraction(nullptr);
      return mainForm.ExitCode();
    }
    InstallOperatorInteraction(nullptr);
    return result;
  } catch (const std::exception& fault) {
    // The window could not be built or torn down: the caller (the launcher, the restart script,
    // systemd) must see a failed run.
    Operator().ShowMessage(kProgramName, fault.what(), BoxIcon::Error);
    return EXIT_FAILURE;
  } catch (...) {
    Operator().ShowMessage(kProgramName, "unknown exception", BoxIcon::Error);
    return EXIT_FAILURE;
  }
}
