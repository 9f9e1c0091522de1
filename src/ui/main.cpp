// The program Kx24UDCvt: the operator's program for KX-24 converter cards.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <exception>

#include "app/app_modes.h"
#include "app/single_instance.h"
#include "ui/main_form.h"
#include "ui/qt_operator_interaction.h"

namespace {

// Power-off through the system's service manager; reached only when the desktop session ends.
class LinuxPower final : public SystemPower {
 public:
  bool PowerOff() override { return std::system("systemctl poweroff") == 0; }
};

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  QApplication application(argc, argv);
  QApplication::setApplicationName(kProgramName);
  QtOperatorInteraction operatorInteraction;
  InstallOperatorInteraction(&operatorInteraction);

  if (AlreadyRunning()) {
    QMessageBox box(QMessageBox::NoIcon, "RUN FAIL", "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!",
                    QMessageBox::Ok);
    box.exec();
    _exit(3);  // at once: no shutdown sequence, no log
  }
  gSetupOnlyMode = CommandLineHas("ROAFIE");

  try {
    LinuxPower power;
    TKx24P2UdCvtrMainForm mainForm(power);
    mainForm.WatchTerminationSignals();
    mainForm.show();
    const int result = application.exec();
    InstallOperatorInteraction(nullptr);
    return result;
  } catch (const std::exception& fault) {
    QMessageBox::critical(nullptr, kProgramName, fault.what());
    return 0;
  }
}
