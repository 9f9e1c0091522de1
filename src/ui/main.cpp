// The program Kx24UDCvt: the operator's program for KX-24 converter cards.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QApplication>
#include <QMessageBox>

#include "app/app_modes.h"
#include "app/single_instance.h"
#include "platform/runtime_folder.h"
#include "ui/main_form.h"
#include "ui/qt_operator_interaction.h"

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

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  Kx24Application application(argc, argv);
  QApplication::setApplicationName(kProgramName);
  QtOperatorInteraction operatorInteraction;
  InstallOperatorInteraction(&operatorInteraction);

  // Without a private folder the single-instance guard and the FPGA command lock cannot work.
  std::string problem;
  if (platform::RuntimeFolder(&problem).empty()) {
    QMessageBox box(
        QMessageBox::Critical, "RUN FAIL",
        QString::fromLocal8Bit(("NO PRIVATE FOLDER FOR THE PROGRAM'S LOCKS.  " + problem).c_str()),
        QMessageBox::Ok);
    std::fprintf(stderr, "%s: no private folder for the program's locks: %s\n", kProgramName,
                 problem.c_str());
    box.exec();
    _exit(4);
  }
  if (AlreadyRunning()) {
    QMessageBox box(QMessageBox::NoIcon, "RUN FAIL", "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!",
                    QMessageBox::Ok);
    box.exec();
    _exit(3);  // at once: no shutdown sequence, no log
  }
  gSetupOnlyMode = CommandLineHas("ROAFIE");

  try {
    NoPowerOff power;
    TKx24P2UdCvtrMainForm mainForm(power);
    application.mainForm = &mainForm;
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
    QMessageBox::critical(nullptr, kProgramName, fault.what());
    return 0;
  }
}
