// Switching simulation on through the hardware configuration dialog restarts the installed
// program: the main window closes the program, runs Run24V2App.bat, and the new instance comes up
// simulating the cards chosen.
#include <unistd.h>

#include <csignal>
#include <deque>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include "platform/working_directory.h"
#include "station/station.h"
#include "support/operator_interaction.h"
#include "test_support/temp_folder.h"
#include "test_support/ui_test_support.h"
#include "ui/main_form.h"
#include "ui/operator_dialogs.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

class TestRestart : public QObject {
  Q_OBJECT

 private slots:
  void simulationChangeRestartsTheProgram() {
    // Whatever happens, no restarted program outlives the test.
    struct KillChildren {
      ~KillChildren() {
        const std::string command = "pkill -KILL -P " + std::to_string(getpid()) + " Kx24UDCvt";
        [[maybe_unused]] const int ignored = std::system(command.c_str());
      }
    } killChildren;
    TempFolder runtime, scratch;
    qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
    const std::string folder = scratch.File("program");
    const std::string install =
        "cmake --install \"" KX_BUILD_DIR "\" --prefix \"" + folder + "\" > /dev/null";
    QCOMPARE(std::system(install.c_str()), 0);
    QVERIFY(platform::ChangeDirectory(folder));
    QueuedAnswers answers;
    answers.texts = {"3"};
    InstallOperatorInteraction(&answers);
    NoPower power;
    auto station = std::make_unique<Station>(power, scratch.File("no-pci"));
    auto form = std::make_unique<TKx24P2UdCvtrMainForm>(*station);
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->Logic().startUpComplete, 10000);

    // The operator ticks "Sim", sets three cards and accepts.
    QTimer::singleShot(100, [] {
      auto* dialog = qobject_cast<TKx24HwCfgMgrEditorDlg*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog->CheckBoxKx24Sim->click();
      dialog->MenuNumKX24CardstoSimulate->trigger();
      dialog->OKBtn->click();
    });
    form->MenuHardwareConfiguration->trigger();
    QCOMPARE(
        answers.shown.back(),
        std::string(
            "You have changed the simulation mode of the KX-24.\r\nYou must restart the application now."));

    // MSG_RESTART: this instance closes and starts the restart script.
    const std::string log = folder + "/SYSTEM/ERLOGS/Kx24UDCvt.Log";
    QTRY_VERIFY_WITH_TIMEOUT(
        Read(log).find("------------------PROGRAM END--------------------") != std::string::npos, 20000);
    form.reset();
    station.reset();
    InstallOperatorInteraction(nullptr);
    // The new instance waited for this one ("restart") and came up with three simulated cards.
    QTRY_VERIFY_WITH_TIMEOUT(Read(log).find("Opening KX-24 Card 3") != std::string::npos &&
                                 Read(log).find("START UP COMPLETE") != std::string::npos,
                             30000);
    const std::string restarted = Read(log);
    QVERIFY(restarted.find("   KX-24\r\n") != std::string::npos);
    QVERIFY(restarted.find("PROGRAM END") == std::string::npos);
    // The restart script ran as this process's child and became the new program.
    const std::string stop = "pkill -TERM -P " + std::to_string(getpid()) + " Kx24UDCvt";
    QCOMPARE(std::system(stop.c_str()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Read(log).find("PROGRAM END") != std::string::npos, 30000);
    platform::ChangeDirectory("/");
  }
};

QTEST_MAIN(TestRestart)
#include "tst_restart.moc"
