// The operator dialogs offscreen, driven as an operator would: clicks while the dialog runs.
#include <deque>
#include <memory>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

#include "app/app_modes.h"
#include "hardware/hardware_modes.h"
#include "hardware/simulation_file.h"
#include "platform/working_directory.h"
#include "settings/options_store.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"
#include "support/operator_interaction.h"
#include "support/window_messages.h"
#include "test_support/temp_folder.h"
#include "test_support/ui_test_support.h"
#include "ui/operator_dialogs.h"
#include "ui/qt_operator_interaction.h"

namespace {

// Counts MSG_COLORS_CHANGED sends only (the bool adds 1 on a match) and drops every post, so a
// test can see how often the dialogs asked for recolouring.
class ColorMessages : public WindowMessages {
 public:
  void Send(uint32_t message, intptr_t, intptr_t) override { colors += message == MSG_COLORS_CHANGED; }
  void Post(uint32_t, intptr_t, intptr_t) override {}
  int colors = 0;
};

// Runs the steps once the modal dialog's loop has started; a step that fails leaves the dialog
// open, so it is closed afterwards in any case.
void WhenShown(QDialog* dialog, std::function<void()> steps) {
  // The timer is started before the dialog's exec and fires inside its modal loop. A failing
  // QVERIFY or QCOMPARE returns from steps only, not from the test.
  QTimer::singleShot(50, [dialog, steps = std::move(steps)] {
    steps();
    if (dialog->isVisible()) dialog->reject();
  });
}

}  // namespace

class TestOperatorDialogs : public QObject {
  Q_OBJECT

 private slots:
  // The temp folder becomes the working directory before the log starts and the options store is
  // made, so SYSTEM paths resolve inside it; the three subfolders exist first for the log, options
  // and images.
  void init() {
    folder = std::make_unique<TempFolder>();
    for (const char* sub : {"SYSTEM/ERLOGS", "SYSTEM/OPTIONS", "SYSTEM/HARDWARECONFIGURATION/KX24_BIN"})
      folder->MakeFolder(sub);
    QVERIFY(platform::ChangeDirectory(folder->path()));
    errorLog = ErrLogStart(false, "2.12", nullptr, std::string("Kx24UDCvt"),
                           std::string("\\SYSTEM\\ERLOGS\\"), std::string("Kx24UDCvt"));
    InstallOperatorInteraction(&answers);
    store = std::make_unique<kx24optionclass>();
  }

  // The directory moves off the temp folder before the next init replaces it. The scripted answers
  // and the message count are reset so no queue or count carries into the next test.
  void cleanup() {
    InstallOperatorInteraction(nullptr);
    store.reset();
    ErrLogEnd(false);
    platform::ChangeDirectory("/");
    answers = QueuedAnswers();
    messages = ColorMessages();
  }

  // With the factory flag the factory panel shows. "2.5" answers the fudge-factor prompt, shown as
  // "2.50000". Cancel leaves the store as opened, but the one default-colours press has already
  // sent a recolouring, and the saved file holds the original status colour.
  void optionsCancelAfterColoursAndFudgeFactor() {
    const OptionsRecord opened = store->Options;
    TKx24OptionEditDlg dialog(nullptr);
    answers.texts = {"2.5"};
    WhenShown(&dialog, [&dialog] {
      QVERIFY(!dialog.PanelFactory->isHidden());
      dialog.RadioDefaultColorsZv->click();
      dialog.ButtonDefaultColors->click();
      dialog.PanelFudgeFactorVpp->click();
      QCOMPARE(dialog.PanelFudgeFactorVpp->text(), QString("2.50000"));
      dialog.CancelBtn->click();
    });
    dialog.EditOptions(*store, true, messages);
    QCOMPARE(messages.colors, 1);
    QCOMPARE(store->Options.FudgeFactorVpp, opened.FudgeFactorVpp);
    QCOMPARE(store->Options.Colors.Color[kAppStatusBackground], opened.Colors.Color[kAppStatusBackground]);
    QVERIFY(folder->Read("SYSTEM/OPTIONS/Kx24Options.opt").find("AppStatus BackgroundColor=11974326") !=
            std::string::npos);
  }

  // Esc is the Cancel button: the operator's changes are undone before the file is saved.
  void escapeCancelsEveryDialog() {
    // Each dialog lives in its own block, so it is destroyed before the next is built. The options
    // file is checked right after the first dialog.
    const OptionsRecord opened = store->Options;
    {
      TKx24OptionEditDlg dialog(nullptr);
      answers.texts = {"2.5"};
      WhenShown(&dialog, [&dialog] {
        dialog.CheckBoxDisableSpeaker->click();
        dialog.RadioDefaultColorsZv->click();
        dialog.ButtonDefaultColors->click();
        dialog.PanelFudgeFactorVpp->click();
        QTest::keyClick(&dialog, Qt::Key_Escape);
      });
      dialog.EditOptions(*store, true, messages);
    }
    QCOMPARE(store->Options.DisableSpeaker, opened.DisableSpeaker);
    QCOMPARE(store->Options.FudgeFactorVpp, opened.FudgeFactorVpp);
    QCOMPARE(store->Options.Colors.Color[kAppStatusBackground], opened.Colors.Color[kAppStatusBackground]);
    QVERIFY(folder->Read("SYSTEM/OPTIONS/Kx24Options.opt").find("DisableSpeaker=NO") != std::string::npos);
    {
      TKx24UserColorDlg dialog(nullptr);
      // The scripted colour answers the picker that a click on a sample opens.
      answers.color = 0x0000FF;
      WhenShown(&dialog, [&dialog] {
        QTest::mouseClick(dialog.Sample[kAppStatusBackground], Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
      });
      dialog.RunColorDialog(store->Options, messages);
    }
    QCOMPARE(store->Options.Colors.Color[kAppStatusBackground], opened.Colors.Color[kAppStatusBackground]);
    {
      TKx24HwCfgMgrEditorDlg dialog(nullptr);
      WhenShown(&dialog, [&dialog] {
        dialog.CheckBoxKx24Sim->click();
        QTest::keyClick(&dialog, Qt::Key_Escape);
      });
      // A cancelled run reports no change, and the simulation file must stay unwritten.
      QVERIFY(!dialog.Execute({}, 0));
    }
    QVERIFY(!std::filesystem::exists(folder->File("SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM")));
  }

  void optionsRealTimeAndOperations() {
    TKx24OptionEditDlg dialog(nullptr);
    // Without the factory flag the panel is hidden and the first tab opens. Realtime clears high
    // priority, and loading the last setup file clears loading the last state.
    WhenShown(&dialog, [&dialog] {
      QCOMPARE(dialog.PageControl1->currentIndex(), 0);
      QVERIFY(dialog.PanelFactory->isHidden());
      dialog.RadioPriorityRealtime->click();
      dialog.CheckBoxDisableSpeaker->click();
      dialog.RadioLoadLastSetupFile->click();
      dialog.OKBtn->click();
    });
    dialog.EditOptions(*store, false, messages);
    const OptionsRecord& options = store->Options;
    QVERIFY(!options.CpuUsage.PriorityHigh);
    QVERIFY(options.CpuUsage.PriorityRealTime);
    QVERIFY(options.DisableSpeaker);
    QVERIFY(options.LoadLastSetupFile);
    QVERIFY(!options.LoadLastSetupState);
    QVERIFY(folder->Read("SYSTEM/OPTIONS/Kx24Options.opt").find("CpuUsageInfo_PriorityRealTime=YES") !=
            std::string::npos);
  }

  void colourDialogCancelRestores() {
    TKx24UserColorDlg dialog(nullptr);
    answers.color = 0x0000FF;
    WhenShown(&dialog, [&dialog] {
      QTest::mouseClick(dialog.Sample[kAppStatusBackground], Qt::LeftButton);
      dialog.CancelBtn->click();
    });
    dialog.RunColorDialog(store->Options, messages);
    QCOMPARE(store->Options.Colors.Color[kAppStatusBackground], 11974326);
    // Cancel sends a second recolouring to restore the old colours, hence 2.
    QCOMPARE(messages.colors, 2);  // the change, then the way back
  }

  void colourDialogAcceptKeeps() {
    TKx24UserColorDlg dialog(nullptr);
    answers.color = 0x00FF00;
    WhenShown(&dialog, [&dialog] {
      QTest::mouseClick(dialog.Sample[kAppSetupData], Qt::LeftButton);
      dialog.OKBtn->click();
    });
    dialog.RunColorDialog(store->Options, messages);
    QCOMPARE(store->Options.Colors.Color[kAppSetupData], 0x00FF00);
  }

  void hardwareConfigurationWritesTheSimulationFile() {
    TKx24HwCfgMgrEditorDlg dialog(nullptr);
    answers.texts = {"3"};
    bool changed = false;
    // With no hardware in the test, 0 cards are detected. "3" answers the prompt for the number of
    // cards to simulate.
    WhenShown(&dialog, [&dialog] {
      QCOMPARE(dialog.LabelDetectedKx24->text(), QString("0"));
      dialog.CheckBoxKx24Sim->click();
      dialog.MenuNumKX24CardstoSimulate->trigger();
      QCOMPARE(dialog.LabelSimKx24->text(), QString("3"));
      dialog.OKBtn->click();
    });
    // The run starts from one simulated card and ends at three, so Execute reports a change. The
    // operator is shown two messages, the restart notice first.
    changed = dialog.Execute({.NumSimulatedCards = 1}, 0);
    QVERIFY(changed);
    QCOMPARE(answers.shown.size(), size_t(2));
    QCOMPARE(answers.shown[0], std::string(kx24::kRestartNotice));
    QVERIFY(folder->Read("SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM").find("NumSimulatedCards=3") !=
            std::string::npos);
  }

  void hardwareConfigurationCancelWritesNothing() {
    TKx24HwCfgMgrEditorDlg dialog(nullptr);
    WhenShown(&dialog, [&dialog] {
      dialog.CheckBoxKx24Sim->click();
      dialog.CancelBtn->click();
    });
    QVERIFY(!dialog.Execute({}, 0));
    QVERIFY(!std::filesystem::exists(folder->File("SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM")));
  }

  // There is no ViewLogs.exe in the folder, so View Logs logs that it looked elsewhere and could
  // not find it.
  void aboutBoxWithoutAViewer() {
    TVeskBorAboutBoxForm box(nullptr);
    WhenShown(&box, [&box] {
      QCOMPARE(box.Version->text(), QString("Version 2.12"));
      QCOMPARE(box.LabelComments->text(), QString("Comments : No Notes"));
      box.ButtonViewLogs->click();
      box.OKButton->click();
    });
    box.ShowAboutBox("Kx24UDCvt", "2.12", "Kx24UDCvt", folder->File("SYSTEM/ERLOGS"), "No Notes");
    ErrLogLine("end", 0);
    const std::string log = folder->Read("SYSTEM/ERLOGS/Kx24UDCvt.Log");
    QVERIFY(log.find("Could Not Find ViewLogs.exe.  Looking in Debug Directory.  BUILD ERROR FOR INSTALL.") !=
            std::string::npos);
    QVERIFY(log.find("Could Not Find Debug  ") != std::string::npos);
  }

  void fileDialogNamesItsFilterOnce() {
    // The real Qt interaction is installed so AskOpenFileName shows a QFileDialog; the timer
    // records its filters and rejects it, and a rejected dialog returns false.
    QtOperatorInteraction qt;
    InstallOperatorInteraction(&qt);
    QStringList filters;
    QTimer::singleShot(50, [&filters] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        filters = dialog->nameFilters();
        dialog->reject();
      }
    });
    std::string chosen;
    QVERIFY(!AskOpenFileName(nullptr, folder->path(), "Kx24", "", chosen));
    InstallOperatorInteraction(&answers);
    QCOMPARE(filters, QStringList{"File Type (*.Kx24)"});
  }

  void aboutBoxReturnIsOk() {
    TVeskBorAboutBoxForm box(nullptr);
    WhenShown(&box, [&box] {
      QVERIFY(box.OKButton->isDefault());
      // Return presses the default OK button, so the box is accepted and no viewer starts.
      QTest::keyClick(&box, Qt::Key_Return);
    });
    box.ShowAboutBox("Kx24UDCvt", "2.12", "Kx24UDCvt", folder->File("SYSTEM/ERLOGS"), "");
    QCOMPARE(box.result(), int(QDialog::Accepted));
    QCOMPARE(box.viewer, 0);  // no viewer was started
  }

  void aboutBoxStartsAndStopsTheViewer() {
    // A shell script named ViewLogs.exe that sleeps 30 s and is made executable, so View Logs
    // starts a real process with a positive handle. Closing the box stops it and sets viewer back
    // to 0. Empty comments hide the comments label.
    folder->Write("ViewLogs.exe", "#!/bin/sh\nexec sleep 30\n");
    std::filesystem::permissions(folder->File("ViewLogs.exe"), std::filesystem::perms::owner_all);
    TVeskBorAboutBoxForm box(nullptr);
    ProcessHandle started = 0;
    WhenShown(&box, [&box, &started] {
      box.ButtonViewLogs->click();
      started = box.viewer;
      box.OKButton->click();
    });
    box.ShowAboutBox("Kx24UDCvt", "2.12", "Kx24UDCvt", folder->File("SYSTEM/ERLOGS"), "");
    QVERIFY(started > 0);
    QCOMPARE(box.viewer, 0);  // stopped when the box closed
    QVERIFY(box.LabelComments->isHidden());
  }

 private:
  std::unique_ptr<TempFolder> folder;
  std::unique_ptr<kx24optionclass> store;
  std::unique_ptr<veskerrorlog> errorLog;
  QueuedAnswers answers;
  ColorMessages messages;
};

QTEST_MAIN(TestOperatorDialogs)
#include "tst_operator_dialogs.moc"
