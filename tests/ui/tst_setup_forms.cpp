// The card setup windows offscreen: over simulated cards, and over a dual-channel card behind the
// stand-in driver library on a fixture PCI tree.
#include <deque>
#include <filesystem>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "app/app_modes.h"
#include "app/window_positions.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/working_directory.h"
#include "settings/options_store.h"
#include "station/station.h"
#include "support/operator_interaction.h"
#include "test_support/pci_fixture.h"
#include "test_support/simulation.h"
#include "test_support/temp_folder.h"
#include "test_support/ui_test_support.h"
#include "ui/main_form.h"
#include "ui/setup_channel_form.h"
#include "ui/setup_main_form.h"

namespace {

// Answers the file prompts and questions of the windows from queues.

}  // namespace

// Each test gets a fresh sandboxed program folder from init, builds a Station and main form
// through Simulate or Start, and cleanup takes them down; one object runs every slot, so state a
// test sets must be reset there.
class TestSetupForms : public QObject {
  Q_OBJECT

 private slots:
  // folder points into the new sandbox and is stale once cleanup resets it; setupOnlyMode is
  // cleared because setupOnlyModeHasNoCloseBox sets it on the shared object.
  void init() {
    sandbox = std::make_unique<ProgramSandbox>();
    folder = &sandbox->folder;
    setupOnlyMode = false;
    InstallOperatorInteraction(&answers);
  }

  // The program is closed only if a form was built, and the form goes before the station it was
  // given; answers are emptied so queued files and recorded titles don't carry into the next test.
  void cleanup() {
    if (form) station->CloseAndWait();
    form.reset();
    station.reset();
    InstallOperatorInteraction(nullptr);
    sandbox.reset();
    answers = QueuedAnswers();
  }

  void firstShowPlacesAndSizesTheWindow() {
    Simulate(1);
    TDG_SetupMainForm* window = OpenSetup(0);
    QCOMPARE(window->width(), 381);
    QCOMPARE(window->pos(), QPoint(60, 200));
    QVERIFY(window->ChannelPanel(0) != nullptr);
    QVERIFY(window->ChannelPanel(1) == nullptr);
    QCOMPARE(window->windowTitle(), QString("   UD Converter 1::  Setup File -> "));
    QCOMPARE(window->LabelWarning->text(), QString("Notice:: HW Simulated "));
    QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
  }

  // With AlwaysSaveSetups off, Save opens the Save File prompt and the empty file queue cancels
  // it; with it on, Save writes A_DEFAULT without a prompt.
  void saveFollowsAlwaysSaveSetups() {
    Simulate(1);
    TDG_SetupMainForm* window = OpenSetup(0);
    station->Parts().OptionsMgr->Options.AlwaysSaveSetups = false;
    window->MenuFileSave->trigger();  // asks for a name; cancelled
    QCOMPARE(answers.titles, std::vector<std::string>{"Save File"});
    QVERIFY(!std::filesystem::exists(folder->File("USER/SETUPFILES/A_DEFAULT.Kx24")));
    station->Parts().OptionsMgr->Options.AlwaysSaveSetups = true;
    window->MenuFileSave->trigger();
    QVERIFY(std::filesystem::exists(folder->File("USER/SETUPFILES/A_DEFAULT.Kx24")));
    QCOMPARE(window->windowTitle(), QString("   UD Converter 1::  Setup File -> A_DEFAULT"));
  }

  // Close hides the window, keeps it in the logic's table, writes the setup file and clears
  // WasVisible in the card's record.
  void closingHidesAndSaves() {
    Simulate(1);
    TDG_SetupMainForm* window = OpenSetup(0);
    window->close();
    QVERIFY(!window->isVisible());
    QCOMPARE(form->Logic().Window(CardWindow::CardSetup, 0),
             static_cast<StandAloneWindow*>(window));  // kept in the table
    QVERIFY(std::filesystem::exists(folder->File("USER/SETUPFILES/A_DEFAULT.Kx24")));
    QVERIFY(!station->Parts().WindowRecords[SetupRecord(0)].WasVisible);
  }

  // The prompt returns a lower-case name, yet the card records MYSETUP.KX24 and the title shows
  // MYSETUP; CarrierOutHz 4800000 shows as 4800.0.
  void recallRecordsTheFileNameInUpperCase() {
    Simulate(1);
    TDG_SetupMainForm* window = OpenSetup(0);
    station->Parts().OptionsMgr->Options.AlwaysSaveSetups = false;
    folder->Write("USER/SETUPFILES/mysetup.Kx24",
                  "[UDConverter1_CARD_0]\r\nFreqSelType=14\r\nCarrierOutHz=4800000\r\n");
    // The panel changes the setup: the edited mark makes Recall ask first (answered Yes: Save As,
    // cancelled).
    window->ChannelPanel(0)->ScrollBarScale->setValue(30);
    QTRY_VERIFY(window->windowTitle().startsWith("* "));
    // A click in the trough moves one step.
    window->ChannelPanel(0)->ScrollBarScale->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(window->ChannelPanel(0)->ScrollBarScale->value(), 31);
    answers.answer = BoxAnswer::Yes;
    // The Yes leads to Save As, which the first answer, nullopt, cancels; the second is the file
    // Recall opens.
    answers.files = {std::nullopt, folder->File("USER/SETUPFILES/mysetup.kx24")};
    window->MenuFileRecall->trigger();
    QCOMPARE(answers.shown.front(), std::string("Setup Edited Without Saving.  Save First?"));
    QCOMPARE(station->Parts().Rtl24Mgr->SetupFileNames[0], folder->File("USER/SETUPFILES/MYSETUP.KX24"));
    QCOMPARE(window->windowTitle(), QString("   UD Converter 1::  Setup File -> MYSETUP"));
    QCOMPARE(window->ChannelPanel(0)->PanelInOutFreq->text(), QString("4800.0"));
  }

  // Set before Simulate, because Start copies it into App.SetupOnlyMode before the form is built;
  // card 2's window is found without OpenSetup.
  void setupOnlyModeHasNoCloseBox() {
    setupOnlyMode = true;
    Simulate(2);
    auto* window = static_cast<TDG_SetupMainForm*>(form->Logic().Window(CardWindow::CardSetup, 1));
    QVERIFY(window != nullptr);  // every card's window opens at start-up
    QVERIFY(window->isVisible());
    QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!form->isVisible());
  }

  void aDualCardFollowsTheWindowAndComesBackAfterARestart() {
    PciFixture pci(folder->File("pci"));
    pci.AddCards(1);
    std::filesystem::copy_file(STAND_IN_LIBRARY, folder->File("rtQ90024P2.dll"));
    for (const char* image : {"dtrdU1_UP_DN_Dual.mcs", "dtrdU1_UP_DN_Single.mcs"})
      std::filesystem::copy_file(std::string(SAMPLE_IMAGE_DIR) + "/" + image,
                                 folder->File(std::string("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/") + image));
    folder->Write("rtQ90024P2.ini", "[Emulator]\r\nPciPath=" + pci.root() +
                                        "\r\nLoadMicrosecondsPerByte=0.1\r\n[Card0]\r\nDual=YES\r\n");
    Start(pci.root());
    TDG_SetupMainForm* window = OpenSetup(0);
    QVERIFY(window->ChannelPanel(1) != nullptr);
    QVERIFY(window->PanelCh2->isVisible());
    const auto presets = window->ChannelPanel(1)->PresetMenu()->actions();
    presets.at(14)->trigger();  // "4.8 MHz" on channel 2
    QVERIFY(presets.at(14)->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(window->ChannelPanel(1)->LabelStatusCarrierOut->text(), QString("4800.0"),
                              1000);
    // While channel 1 up-converts, the second channel's panel is hidden; the next click brings it
    // back.
    window->ChannelPanel(0)->SpeedButtonModeUpConvert->click();  // channel 1 up-converts
    QTRY_VERIFY(!window->PanelCh2->isVisible());
    window->ChannelPanel(0)->SpeedButtonModeUpConvert->click();
    QTRY_VERIFY(window->PanelCh2->isVisible());

    // Same order as cleanup, so the last state is saved before the second Start builds a new
    // station over the same PCI tree.
    station->CloseAndWait();  // the last state is saved
    form.reset();
    station.reset();
    Start(pci.root());  // the card's images load again; the last state comes back to the card
    QCOMPARE(station->Parts().Rtl24Mgr->CardSetupOf(0)->UDConverter[1].CarrierOutHz, 4800000.0);
    // The setup value is checked at once, while the card's status value is polled until it reads
    // 4800000.
    QTRY_COMPARE_WITH_TIMEOUT(station->Parts().Rtl24Mgr->StatusValues[0][1].value[0], 4800000.0, 1000);
  }

 private:
  // Cards come from the simulation file; the PCI tree path given to the station does not exist.
  void Simulate(int cards) {
    WriteSimulationFile(*folder, cards);
    Start("/nonexistent");
  }

  void Start(const std::string& sysfs) {
    station = std::make_unique<Station>(power, sysfs);
    station->Parts().App.SetupOnlyMode = setupOnlyMode;
    form = std::make_unique<TKx24P2UdCvtrMainForm>(*station);
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->Logic().startUpComplete, 10000);
  }

  // The window is cast without a check, and an unexposed window only logs a warning, so the test's
  // own checks report.
  TDG_SetupMainForm* OpenSetup(int card) {
    form->Logic().OpenCardSetupWindow(card);
    auto* window = static_cast<TDG_SetupMainForm*>(form->Logic().Window(CardWindow::CardSetup, card));
    if (window != nullptr && !QTest::qWaitForWindowExposed(window)) qWarning("setup window not exposed");
    return window;
  }

  // Members are destroyed in reverse order, so form goes before station and station before power.
  std::unique_ptr<ProgramSandbox> sandbox;
  TempFolder* folder = nullptr;
  NoPower power;
  QueuedAnswers answers;
  std::unique_ptr<Station> station;
  bool setupOnlyMode = false;
  std::unique_ptr<TKx24P2UdCvtrMainForm> form;
};

QTEST_MAIN(TestSetupForms)
#include "tst_setup_forms.moc"
