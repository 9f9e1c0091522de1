// The factory windows offscreen over a card behind the stand-in driver library.
#include <deque>
#include <filesystem>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "app/window_positions.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/working_directory.h"
#include "station/station.h"
#include "support/error_log.h"
#include "support/operator_interaction.h"
#include "test_support/pci_fixture.h"
#include "test_support/temp_folder.h"
#include "test_support/ui_test_support.h"
#include "ui/factory_windows.h"
#include "ui/main_form.h"

class TestFactoryWindows : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    sandbox = std::make_unique<ProgramSandbox>();
    folder = &sandbox->folder;
    folder->Write("mzkvqrta629_hgwel4nb.atf", "");
    pci = std::make_unique<PciFixture>(folder->File("pci"));
    pci->AddCards(2);
    std::filesystem::copy_file(STAND_IN_LIBRARY, folder->File("rtQ90024P2.dll"));
    // Card 1 holds its images; card 2's image load fails, so its FPGAs are not ready.
    folder->Write("rtQ90024P2.ini", "[Emulator]\r\nPciPath=" + pci->root() +
                                        "\r\nLoadMicrosecondsPerByte=0.1\r\n[Card0]\r\nImageLoaded=YES\r\n"
                                        "[Card1]\r\nLoadFails=YES\r\n");
    for (const char* image : {"dtrdU1_UP_DN_Dual.mcs", "dtrdU1_UP_DN_Single.mcs"})
      std::filesystem::copy_file(std::string(SAMPLE_IMAGE_DIR) + "/" + image,
                                 folder->File(std::string("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/") + image));
    InstallOperatorInteraction(&answers);
    station = std::make_unique<Station>(power, pci->root());
    form = std::make_unique<TKx24P2UdCvtrMainForm>(*station);
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->Logic().startUpComplete, 10000);
  }

  void cleanup() {
    station->CloseAndWait();
    form.reset();
    station.reset();
    InstallOperatorInteraction(nullptr);
    sandbox.reset();
    answers = QueuedAnswers();
  }

  void factoryMenusFollowTheCards() {
    QVERIFY(form->MenuFactory->menuAction()->isVisible());
    QCOMPARE(form->MenuPeekPoke->actions().size(), 2);
    QVERIFY(form->MenuPeekPoke->actions().at(0)->isEnabled());
    QVERIFY(!form->MenuPeekPoke->actions().at(1)->isEnabled());  // card 2 is not open
  }

  void noFpgaLoadedWarns() {
    form->Logic().OpenFactoryWindow(CardWindow::PeekPoke, 1);
    QVERIFY(form->Logic().Window(CardWindow::PeekPoke, 1) == nullptr);
    QCOMPARE(answers.shown.back(), std::string("NO FPGA LOADED..LOAD AN FPGA FIRST"));
  }

  void peekPokeReadsBackWhatItWrote() {
    form->MenuPeekPoke->actions().at(0)->trigger();
    auto* window = dynamic_cast<TDbg_PeekPokeForm*>(form->Logic().Window(CardWindow::PeekPoke, 0));
    QVERIFY(window != nullptr);
    QCOMPARE(window->windowTitle(), QString("PEEK/POKE for Card 1"));
    QCOMPARE(window->LabelPokeRegNum->text(), QString("0  (0x0000)"));
    QCOMPARE(window->LabelFpgaAddress->text(), QString("0xA0000"));
    QVERIFY(window->ButtonPeek->isEnabled());
    answers.texts = {"8", "0x5A5A", "2"};
    window->MenuRegisterNumber->trigger();
    window->MenuPokeValue->trigger();
    window->MenuNumRegsToPeek->trigger();
    window->ButtonPoke->click();
    window->ButtonPeek->click();
    QCOMPARE(window->MemoPeekDump->toPlainText(),
             QString("0x0008    0x00005A5A\n0x000C    0x00000000\n----"));
    QCOMPARE(window->LabelPeekValue->text(), QString("0x00005A5A"));
    window->CheckBoxMemoHex->click();  // decimal dump; the dump is cleared
    QCOMPARE(window->MemoPeekDump->toPlainText(), QString());
    window->ButtonPeek->click();
    QVERIFY(window->MemoPeekDump->toPlainText().startsWith("8         23130"));
  }

  // Until the window manager has told the window's frame extents and the placement has been made
  // with them, the toolkit's frame is not the window's yet: the window records the frame it was
  // placed at, not a title bar higher (under openbox, one restart in twelve crept up 20 px).
  // Offscreen no extents come; once the placement stops waiting, the window records its frame.
  void aWindowRecordsItsPlacedFrameUntilItsFrameIsKnown() {
    WindowRecord& record = station->Parts().WindowRecords[PeekPokeRecord(0)];
    record = {700, 300, 420, 360, false};
    form->MenuPeekPoke->actions().at(0)->trigger();
    StandAloneWindow* window = form->Logic().Window(CardWindow::PeekPoke, 0);
    QVERIFY(window != nullptr);
    auto* widget = dynamic_cast<QWidget*>(window);
    QVERIFY(widget != nullptr);
    widget->move(699, 280);  // the client origin less extents not yet allowed for
    window->RecordPosition();
    const WindowRecord placed = record;
    QCOMPARE(QRect(placed.left, placed.top, placed.width, placed.height), QRect(700, 300, 420, 360));
    QVERIFY(placed.WasVisible);
    const auto recordedTop = [window, &record] {
      window->RecordPosition();
      return record.top;
    };
    QTRY_COMPARE_WITH_TIMEOUT(recordedTop(), 280, 10000);
    QCOMPARE(record.left, 699);
  }

  void filePokeReplaysAFile() {
    folder->Write("list.poke", "10\tFF\r\n0x20 0x1234\r\n");
    form->MenuFilePoke->actions().at(0)->trigger();
    auto* window = dynamic_cast<TDbg_FilePokeForm*>(form->Logic().Window(CardWindow::FilePoke, 0));
    QVERIFY(window != nullptr);
    QVERIFY(!window->ButtonPoke->isVisible());  // nothing read yet
    answers.files = {folder->File("list.poke")};
    window->ButtonReadFile->click();
    QCOMPARE(window->LabelPokeFile->text(), QString("LIST"));
    QCOMPARE(window->LabelNumPokeLocs->text(), QString("2"));
    QVERIFY(window->ButtonPoke->isVisible());
    window->ButtonPoke->click();
    uint32_t value = 0;
    QVERIFY(station->Parts().Rtl24Mgr->CardObject(0)->PeekReg(0, 0x20, &value, 1));
    QCOMPARE(value, 0x1234u);
  }

  void tocShowsTheLibrarysEntries() {
    station->Parts().Rtl24Mgr->CardObject(0)->LoadFpgas();  // the tables of contents are read on this path
    form->MenuTOC->actions().at(0)->trigger();
    auto* window = dynamic_cast<TDbg_FpgaInfoForm*>(form->Logic().Window(CardWindow::FpgaInfo, 0));
    QVERIFY(window != nullptr);
    QCOMPARE(window->windowTitle(), QString("FPGA Info for Card 1"));
    QCOMPARE(window->parentWidget(), form.get());  // owned by the main window, still a window of its own
    QVERIFY(window->isWindow());
    QCOMPARE(window->Grid1->rowCount(), 4);  // the header row is the grid's fixed header
    QCOMPARE(window->Grid1->horizontalHeaderItem(3)->text(), QString("E Device Type"));
    QVERIFY(window->Grid1->horizontalHeader()->isVisible());
    QCOMPARE(window->Grid1->item(2, 3)->text(), QString("UPDN_CVTR"));
    // Every title shows whole at the window's font.
    for (int column = 0; column < 8; ++column) {
      const QString title = window->Grid1->horizontalHeaderItem(column)->text();
      QVERIFY2(window->Grid1->columnWidth(column) >=
                   window->Grid1->horizontalHeader()->fontMetrics().horizontalAdvance(title) + 2,
               qPrintable(title));
    }
    QVERIFY(window->LabelNotLoaded1->isHidden());
  }

  void logMaskDialogAcceptAndCancel() {
    TDbg_RtlLogMaskDlg dialog(form.get());
    QTimer::singleShot(50, &dialog, [&dialog] {
      QCOMPARE(dialog.LabelTotalMask->text(), QString("0xC000"));
      dialog.CheckBox[11]->click();  // Trace on
      dialog.CheckBox[0]->click();   // Alarm off
      QCOMPARE(dialog.LabelTotalMask->text(), QString("0x4010"));
      dialog.OKBtn->click();
    });
    QVERIFY(dialog.RunMaskDialog(0));
    QCOMPARE(dialog.mask, 0x4010u);
    QTimer::singleShot(50, &dialog, [&dialog] {
      QCOMPARE(dialog.LabelTotalMask->text(), QString("0xC000"));  // every run starts afresh
      dialog.CancelBtn->click();
    });
    QVERIFY(!dialog.RunMaskDialog(0));
    QTimer::singleShot(50, &dialog, [&dialog] {
      dialog.CheckBox[11]->click();
      QTest::keyClick(&dialog, Qt::Key_Escape);  // Esc is Cancel
    });
    QVERIFY(!dialog.RunMaskDialog(0));
  }

 private:
  std::unique_ptr<ProgramSandbox> sandbox;
  TempFolder* folder = nullptr;
  std::unique_ptr<PciFixture> pci;
  NoPower power;
  QueuedAnswers answers;
  std::unique_ptr<Station> station;
  std::unique_ptr<TKx24P2UdCvtrMainForm> form;
};

QTEST_MAIN(TestFactoryWindows)
#include "tst_factory_windows.moc"
