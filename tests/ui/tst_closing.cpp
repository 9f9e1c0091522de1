// A close request that arrives while a nested event loop runs (a prompt, a file dialog, a
// question, an operator dialog) is carried out from the program's own top-level loop once the
// nested loops were closed as Cancel: no crash, every line of the shutdown, every file saved.
// The operator interaction is the real Qt one, so the dialogs run real nested loops.
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include "app/app_modes.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "settings/options_store.h"
#include "station/station.h"
#include "test_support/pci_fixture.h"
#include "test_support/simulation.h"
#include "test_support/ui_test_support.h"
#include "ui/factory_windows.h"
#include "ui/main_form.h"
#include "ui/operator_dialogs.h"
#include "ui/qt_operator_interaction.h"
#include "ui/setup_channel_form.h"
#include "ui/setup_main_form.h"

using Opener = std::function<void(TKx24P2UdCvtrMainForm&)>;
// Lets rows of the data table carry an Opener through QFETCH.
Q_DECLARE_METATYPE(Opener)

namespace {

// Opens card 0's setup window; returns null if the window is not a TDG_SetupMainForm.
TDG_SetupMainForm* SetupWindow(TKx24P2UdCvtrMainForm& form) {
  form.Logic().OpenCardSetupWindow(0);
  return dynamic_cast<TDG_SetupMainForm*>(form.Logic().Window(CardWindow::CardSetup, 0));
}

// Opens the factory window of the given kind for card 0, cast to the expected class.
template <typename Window>
Window* FactoryWindowOf(TKx24P2UdCvtrMainForm& form, CardWindow kind) {
  form.Logic().OpenFactoryWindow(kind, 0);
  return dynamic_cast<Window*>(form.Logic().Window(kind, 0));
}

}  // namespace

class TestClosing : public QObject {
  Q_OBJECT

 private slots:
  // Installed once for every row, so each dialog runs a real nested loop.
  void initTestCase() { InstallOperatorInteraction(&qtOperator); }

  // Each opener enters a different nested loop and runs twice, once closed by SIGTERM and once by
  // the form's close, so 11 openers give 22 rows.
  void closeFromANestedLoop_data() {
    QTest::addColumn<Opener>("open");
    QTest::addColumn<bool>("bySignal");
    const std::pair<const char*, Opener> openers[] = {
        {"custom frequency prompt",
         [](TKx24P2UdCvtrMainForm& form) {
           SetupWindow(form)->ChannelPanel(0)->PresetMenu()->actions().at(0)->trigger();
         }},
        {"Save As dialog", [](TKx24P2UdCvtrMainForm& form) { SetupWindow(form)->MenuFileSaveAs->trigger(); }},
        {"Recall dialog", [](TKx24P2UdCvtrMainForm& form) { SetupWindow(form)->MenuFileRecall->trigger(); }},
        {"SAVE question",
         [](TKx24P2UdCvtrMainForm& form) {
           // With AlwaysSaveSetups off and a channel edited, Recall has an unsaved edit to ask
           // about.
           form.TheStation().Parts().OptionsMgr->Options.AlwaysSaveSetups = false;
           TDG_SetupMainForm* window = SetupWindow(form);
           window->ChannelPanel(0)->SpeedButtonModeUpConvert->click();  // edited
           window->MenuFileRecall->trigger();
         }},
        {"factory prompt",
         [](TKx24P2UdCvtrMainForm& form) {
           FactoryWindowOf<TDbg_PeekPokeForm>(form, CardWindow::PeekPoke)->MenuRegisterNumber->trigger();
         }},
        {"Read File dialog",
         [](TKx24P2UdCvtrMainForm& form) {
           FactoryWindowOf<TDbg_FilePokeForm>(form, CardWindow::FilePoke)->ButtonReadFile->click();
         }},
        {"System Options", [](TKx24P2UdCvtrMainForm& form) { form.MenuOptions->trigger(); }},
        {"colours inside System Options", [](TKx24P2UdCvtrMainForm& form) { form.MenuOptions->trigger(); }},
        {"hardware configuration",
         [](TKx24P2UdCvtrMainForm& form) { form.MenuHardwareConfiguration->trigger(); }},
        {"about box", [](TKx24P2UdCvtrMainForm& form) { form.MenuAbout->trigger(); }},
        {"Reload FPGA notice",
         [](TKx24P2UdCvtrMainForm& form) { SetupWindow(form)->ButtonReloadFpga->click(); }},
    };
    for (const auto& [name, open] : openers) {
      QTest::newRow((std::string(name) + ", SIGTERM").c_str()) << open << true;
      QTest::newRow((std::string(name) + ", close box").c_str()) << open << false;
    }
  }

  void closeFromANestedLoop() {
    QFETCH(Opener, open);
    QFETCH(bool, bySignal);
    // Each row gets its own folder with two simulated cards, so no row's saved files satisfy
    // another row's checks.
    ProgramSandbox sandbox;
    WriteSimulationFile(sandbox.folder, 2);
    sandbox.folder.Write("mzkvqrta629_hgwel4nb.atf", "");  // factory mode
    NoPower power;
    auto station = std::make_unique<Station>(power);
    auto form = std::make_unique<TKx24P2UdCvtrMainForm>(*station, &qtOperator);
    // Watching starts before the loop, so a raised SIGTERM becomes a close request instead of the
    // default end of the process.
    station->WatchTerminationSignals();
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->Logic().startUpComplete, 10000);
    // Card 0's first converter scale is set to 3.3, which must reappear as Scale=3.300000000 in
    // the last-state file.
    gRtlScale = &station->Parts().Rtl24Mgr->CardSetupOf(0)->UDConverter[0].Scale;
    *gRtlScale = 3.3;  // this run's state

    bool nested = false;
    // A zero timer opens the dialog once the loop runs, so its nested loop sits inside the
    // top-level one.
    QTimer::singleShot(0, form.get(), [&] { open(*form); });
    // Once the innermost dialog runs, the close request arrives inside it.
    QTimer poll;
    poll.setInterval(20);
    // Every 20 ms, waits for a modal dialog, then sends one close request; nested keeps it to one.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (QApplication::activeModalWidget() == nullptr || nested) return;
      // In the colours rows the options dialog is not yet the innermost. Its colour button is
      // clicked, and the next tick finds the colour dialog active instead.
      if (QString(QTest::currentDataTag()).startsWith("colours"))
        if (auto* options = qobject_cast<TKx24OptionEditDlg*>(QApplication::activeModalWidget())) {
          QTimer::singleShot(0, options->ButtonColors, &QPushButton::click);  // the colour dialog on top
          return;
        }
      nested = true;
      if (bySignal)
        raise(SIGTERM);
      else
        form->close();
    });
    poll.start();
    QTimer hang;  // a hang fails the row; the timer ends with it
    hang.setSingleShot(true);
    // Exit code 2 marks a hang; a proper shutdown must give 0.
    QObject::connect(&hang, &QTimer::timeout, [] { QApplication::exit(2); });
    hang.start(15000);
    const int result = QApplication::exec();
    poll.stop();
    QVERIFY(nested);
    QCOMPARE(result, 0);
    QVERIFY(station->Closed());
    // Form and station are destroyed before the files are read, so their shutdown output is
    // included.
    form.reset();
    station.reset();
    const std::string log = sandbox.folder.Read("SYSTEM/ERLOGS/Kx24UDCvt.Log");
    QVERIFY(log.find("   CloseStandAloneForms()") != std::string::npos);
    QVERIFY(log.find("   SaveOptionsToFile") != std::string::npos);
    QVERIFY(log.rfind("------------------PROGRAM END--------------------") != std::string::npos);
    // The 3.3 scale proves this run's shutdown wrote the last state.
    QVERIFY(
        sandbox.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last0").find("Scale=3.300000000") !=
        std::string::npos);
    // An empty read also covers a missing file, so this checks the file exists with content.
    QVERIFY(!sandbox.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos").empty());
  }

  // A close that arrives while the stand-in library loads a card's images (about a second) waits
  // for the load; the load's message processing starts no shutdown.
  void closeDuringAnFpgaLoad_data() {
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("SIGTERM") << true;
    QTest::newRow("close box") << false;
  }

  // The close comes either as SIGTERM from another thread or as the form's close from a poll tick
  // inside the load.
  void closeDuringAnFpgaLoad() {
    QFETCH(bool, bySignal);
    ProgramSandbox sandbox;
    // One fixture card; the copied library gets the fixture path and a per-byte load time in its
    // ini, which slows the load enough for the close to land inside it.
    PciFixture pci(sandbox.folder.File("pci"));
    pci.AddCards(1);
    std::filesystem::copy_file(STAND_IN_LIBRARY, sandbox.folder.File("rtQ90024P2.dll"));
    sandbox.folder.Write("rtQ90024P2.ini",
                         "[Emulator]\r\nPciPath=" + pci.root() +
                             "\r\nLoadMicrosecondsPerByte=61\r\n[Card0]\r\nImageLoaded=YES\r\n");
    // Both images go where the program looks for them, so the reload has files to load.
    for (const char* image : {"dtrdU1_UP_DN_Dual.mcs", "dtrdU1_UP_DN_Single.mcs"})
      std::filesystem::copy_file(
          std::string(SAMPLE_IMAGE_DIR) + "/" + image,
          sandbox.folder.File(std::string("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/") + image));
    NoPower power;
    auto station = std::make_unique<Station>(power, pci.root());
    auto form = std::make_unique<TKx24P2UdCvtrMainForm>(*station, &qtOperator);
    station->WatchTerminationSignals();
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->Logic().startUpComplete, 10000);

    // loading turns true once card 0's load is seen; done releases the sender when the loop ends.
    std::atomic<bool> loading{false};
    std::atomic<bool> done{false};
    // The signal comes from outside while the user-interface thread is inside the load.
    std::thread sender([&] {
      while (!done && !loading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // raise delivers the signal on this thread, not on the user-interface thread.
      if (loading && bySignal) raise(SIGTERM);
    });
    QTimer poll;  // runs inside the load's message processing too
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Waits until the manager exists and card 0's load has begun; only the first sighting acts.
      if (loading || !station->Parts().Rtl24Mgr || !station->Parts().Rtl24Mgr->FpgaLoading[0]) return;
      loading = true;
      if (!bySignal) form->close();
    });
    poll.start();
    // The reload starts from a zero timer once the loop runs.
    QTimer::singleShot(0, form.get(), [&] { SetupWindow(*form)->ButtonReloadFpga->click(); });
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, [] { QApplication::exit(2); });
    hang.start(20000);
    const int result = QApplication::exec();
    // Set before join, so the sender stops waiting even in a row that never saw the load.
    done = true;
    sender.join();
    poll.stop();
    QVERIFY(loading);
    QCOMPARE(result, 0);
    form.reset();
    station.reset();
    const std::string log = sandbox.folder.Read("SYSTEM/ERLOGS/Kx24UDCvt.Log");
    const size_t loadDone = log.find("Done Loading FPGA");
    const size_t closing = log.find("-----------   Begin CloseProgram()  ---------------");
    QVERIFY(loadDone != std::string::npos);
    QVERIFY(closing != std::string::npos);
    // The load's completion line must come before CloseProgram begins, showing that the close
    // waited.
    QVERIFY2(loadDone < closing, "the load finished before the close began");
    QVERIFY(log.rfind("------------------PROGRAM END--------------------") != std::string::npos);
  }

 private:
  // The real Qt operator, shared by every row.
  QtOperatorInteraction qtOperator;
  // Set in each row to card 0's converter scale.
  double* gRtlScale = nullptr;
};

QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
