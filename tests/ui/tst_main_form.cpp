// The main window offscreen, over two simulated cards.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/working_directory.h"
#include "station/station.h"
#include "support/error_log.h"
#include "support/operator_interaction.h"
#include "support/window_messages.h"
#include "test_support/simulation.h"
#include "test_support/temp_folder.h"
#include "test_support/ui_test_support.h"
#include "ui/main_form.h"
#include "ui/main_status_bar_form.h"
#include "ui/operator_dialogs.h"
#include "ui/qt_operator_interaction.h"

namespace {

// Counts power-off requests and reports success without switching anything off, so a test can
// check how many were made.
class RecordingPower : public SystemPower {
 public:
  bool PowerOff() override {
    ++requests;
    return true;
  }
  int requests = 0;
};

// Keeps only visible actions, in menu order, so hidden items drop out of the comparison; a menu
// with no visible actions gives an empty list.
QStringList VisibleTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions())
    if (action->isVisible()) texts << action->text();
  return texts;
}

}  // namespace

class TestMainForm : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets a fresh sandbox with a simulation file for two cards, so later checks can
  // expect two status bars, two converter items and a "Card 2" entry.
  void init() {
    sandbox = std::make_unique<ProgramSandbox>();
    folder = &sandbox->folder;
    WriteSimulationFile(*folder, 2);
  }

  // The station closes while the form still exists, then the form goes before the station it was
  // built over, and the sandbox goes last because the files live in it; a test that never called
  // StartUp has no form and skips the close.
  void cleanup() {
    if (form) station->CloseAndWait();  // the shutdown ends the log, as every run of the program does
    form.reset();
    station.reset();
    sandbox.reset();
  }

  // Thirty-four tool files are written, yet the Tools menu is expected to hold 32 entries starting
  // with tool100.
  void startsUpWithTwoCards() {
    for (int tool = 0; tool < 34; ++tool)
      folder->Write("USERTOOLS/tool" + std::to_string(100 + tool) + ".exe", "");
    StartUp();
    // Two cards: a status area of 10 + 2 x 22 pixels.
    QCOMPARE(form->PanelMainStatus->height(), 54);
    // The 59 pixels are the 54-pixel status area plus 5 more of client area.
    QCOMPARE(form->height() - form->menuBar()->height(), 59);  // the client area
    QCOMPARE(VisibleTexts(form->MenuSimplifiedSetup), QStringList({"UD Converter 1", "UD Converter 2"}));
    QCOMPARE(form->MenuTools->actions().size(), 32);
    QCOMPARE(form->MenuTools->actions().front()->text(), QString("tool100"));
    QVERIFY(!form->MenuFactory->menuAction()->isVisible());
    QVERIFY(form->MenuHardwareConfiguration->isVisible());
    // The bars are named from zero, so MAIN_DG_STATUS_1 belongs to the second card, and with two
    // cards no bar numbered 2 exists.
    auto* bar = form->findChild<TDG_MainStatusBarForm*>("MAIN_DG_STATUS_1");
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->PanelDesignation->text(), QString("  UD Converter 2"));
    QCOMPARE(bar->LabelWarning->text(), QString("Notice:: HW Simulated "));
    QVERIFY(form->findChild<TDG_MainStatusBarForm*>("MAIN_DG_STATUS_2") == nullptr);
    // Only the prefix is compared, and it is polled, because the title is not final when start-up
    // completes.
    QTRY_VERIFY(form->windowTitle().startsWith("Kx24UDCvt  Ver 2.12 SIMULATED      "));
  }

  void fpgaLoadMessagesStopAndRestartPolling() {
    StartUp();
    // Each effect is checked right after Send returns. A last argument of 1 stops polling and
    // shows the wait caption, and 0 starts polling again.
    station->Send(MSG_FPGA_LOAD, 0, 1);
    QVERIFY(!form->Logic().polling);
    QCOMPARE(form->PanelMainStatusCaption->text(), QString("Please wait...Loading System Firmware"));
    station->Send(MSG_FPGA_LOAD, 0, 0);
    QVERIFY(form->Logic().polling);
  }

  // The options dialog's default colours reach the main window while the dialog is still open:
  // the dialog tells the station, which recolours its windows.
  void optionsColoursRecolourTheOpenWindows() {
    StartUp();
    // zv holds default scheme 2 as the expected colours. The first check shows the window does not
    // already have that background, so the later match proves a recolouring.
    ColorScheme zv;
    SetDefaultColors(2, zv);
    QVERIFY(form->palette().color(QPalette::Window) != ToQColor(zv.Color[kAppMainBackground]));
    QColor whileOpen;
    // The options dialog runs modally inside trigger, so its clicks come from a timer firing in
    // its loop. The colour is read before OK to show the change lands while the dialog is open. If
    // no modal dialog is found, whileOpen stays invalid and the final comparison fails.
    QTimer::singleShot(50, [this, &whileOpen] {
      auto* dialog = qobject_cast<TKx24OptionEditDlg*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog->RadioDefaultColorsZv->click();
      dialog->ButtonDefaultColors->click();
      whileOpen = form->palette().color(QPalette::Window);
      dialog->OKBtn->click();
    });
    form->MenuOptions->trigger();
    QCOMPARE(whileOpen, ToQColor(zv.Color[kAppMainBackground]));
  }

  void forceLoadItemTogglesItsMark() {
    StartUp();
    // Each trigger flips both the mode flag and the item's check mark.
    form->MenuForceFPGALoadatStartup->trigger();
    QVERIFY(station->Parts().Modes.ForceFpgaLoad);
    QVERIFY(form->MenuForceFPGALoadatStartup->isChecked());
    form->MenuForceFPGALoadatStartup->trigger();
    QVERIFY(!station->Parts().Modes.ForceFpgaLoad);
  }

  void factoryMarkerShowsTheFactoryMenu() {
    // This empty file, written before start-up, makes the factory menu visible (it stays hidden
    // without it) and adds F to the title.
    folder->Write("mzkvqrta629_hgwel4nb.atf", "");
    StartUp();
    QVERIFY(form->MenuFactory->menuAction()->isVisible());
    QCOMPARE(form->MenuPeekPoke->actions().size(), 2);
    QCOMPARE(form->MenuSetRTLLogMask->actions().at(1)->text(), QString("Card 2"));
    QTRY_VERIFY(form->windowTitle().startsWith("Kx24UDCvt  Ver 2.12 F SIMULATED"));
  }

  void closingRunsTheShutdown() {
    StartUp();
    station->CloseAndWait();
    const std::string log = folder->Read("SYSTEM/ERLOGS/Kx24UDCvt.Log");
    const size_t query = log.find("at FormCloseQuery");
    QVERIFY(query != std::string::npos);
    // The search starts where FormCloseQuery was found, so the close must begin after the close
    // query in the log.
    QVERIFY(log.find("-----------   Begin CloseProgram()  ---------------", query) != std::string::npos);
    QVERIFY(log.find("------------------PROGRAM END--------------------") != std::string::npos);
    QVERIFY(!folder->Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos").empty());
  }

  void aMissingRestartScriptIsReported() {
    StartUp();
    QueuedAnswers answers;
    // The scripted answers catch the message in place of a real box. There is no restart script in
    // the sandbox, so the call fails, shows one message and logs it.
    InstallOperatorInteraction(&answers);
    QVERIFY(!station->Lifecycle().RunRestartBatch());
    InstallOperatorInteraction(nullptr);
    QCOMPARE(answers.shown, std::vector<std::string>{"FAILED TO EXECUTE Run24V2App.bat"});
    QVERIFY(folder->Read("SYSTEM/ERLOGS/Kx24UDCvt.Log").find("FAILED TO EXECUTE Run24V2App.bat") !=
            std::string::npos);
  }

  // A session checkpoint saves the state and closes nothing; the session's real end (the quit
  // request the session manager sends) runs the whole close with every file saved. Nothing ever
  // asks for a power-off.
  void sessionCheckpointAndEnd() {
    StartUp();
    // The checkpoint must save this change; the state file writes the scale with nine decimals.
    station->Parts().Rtl24Mgr->CardSetupOf(0)->UDConverter[0].Scale = 3.5;
    station->Lifecycle().OnSessionCheckpoint();
    QVERIFY(form->isVisible());
    QVERIFY(!station->Closed());
    QVERIFY(folder->Read("SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last0").find("Scale=3.500000000") !=
            std::string::npos);
    QVERIFY(!folder->Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos").empty());
    QVERIFY(folder->Read("SYSTEM/ERLOGS/Kx24UDCvt.Log").find("BAD FORM") == std::string::npos);

    QEvent quit(QEvent::Quit);
    // sendEvent delivers the quit at once, but the close can finish later, so Closed is polled for
    // up to ten seconds.
    QCoreApplication::sendEvent(qApp, &quit);  // as the session manager's "die" arrives
    QTRY_VERIFY_WITH_TIMEOUT(station->Closed(), 10000);
    const std::string log = folder->Read("SYSTEM/ERLOGS/Kx24UDCvt.Log");
    QVERIFY(log.find("000255  ") != std::string::npos);
    QVERIFY(log.find("Windows Shutting Down without the User Closing The Application...BAD FORM") !=
            std::string::npos);
    QVERIFY(log.find("   SaveGlobalPositionInfo") != std::string::npos);
    QVERIFY(log.find("   SaveOptionsToFile") != std::string::npos);
    QVERIFY(log.find("------------------PROGRAM END--------------------") != std::string::npos);
    QCOMPARE(power.requests, 0);
  }

  // An exception that escaped a handler is logged with its text and ends the program in order.
  void escapedExceptionClosesInOrder() {
    StartUp();
    QueuedAnswers answers;
    InstallOperatorInteraction(&answers);
    // The close runs after the report returns, so it is polled. The operator is shown one message
    // while the log gets the exception text.
    station->ReportEscapedException("bad_alloc");
    QTRY_VERIFY_WITH_TIMEOUT(station->Closed(), 10000);
    InstallOperatorInteraction(nullptr);
    const std::string log = folder->Read("SYSTEM/ERLOGS/Kx24UDCvt.Log");
    QVERIFY(log.find("000255  ") != std::string::npos);
    QVERIFY(log.find("Exception in an event handler: bad_alloc") != std::string::npos);
    QVERIFY(log.find("Abnormal Program Termination") != std::string::npos);
    QVERIFY(log.find("------------------PROGRAM END--------------------") != std::string::npos);
    QCOMPARE(answers.shown, std::vector<std::string>{"ABNORMAL PROGRAM TERMINATE"});
  }

 private:
  // Start-up goes on after show, so the test waits up to ten seconds for startUpComplete before
  // any check.
  void StartUp() {
    station = std::make_unique<Station>(power);
    form = std::make_unique<TKx24P2UdCvtrMainForm>(*station);
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->Logic().startUpComplete, 10000);
  }

  std::unique_ptr<ProgramSandbox> sandbox;
  // Points into the sandbox and is valid only while the sandbox lives.
  TempFolder* folder = nullptr;
  RecordingPower power;
  std::unique_ptr<Station> station;
  std::unique_ptr<TKx24P2UdCvtrMainForm> form;
};

QTEST_MAIN(TestMainForm)
#include "tst_main_form.moc"
