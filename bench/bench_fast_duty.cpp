// The master timer's 0.2 s duty with six dual-channel cards behind the stand-in library and all
// six card setup windows visible, offscreen: the user-interface thread's time per duty.
#include <filesystem>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "hardware/kx24rtlmgrclass.h"
#include "platform/working_directory.h"
#include "station/station.h"
#include "support/timers.h"
#include "test_support/pci_fixture.h"
#include "test_support/temp_folder.h"
#include "ui/factory_windows.h"
#include "ui/main_form.h"

namespace {

// PowerOff answers true and does nothing, so the station has a power object with no effect on the
// host.
class NoPower : public SystemPower {
 public:
  bool PowerOff() override { return true; }
};

void BM_FastDutySixDualCards(benchmark::State& state) {
  TempFolder folder, runtime;
  // Gives this run its own empty XDG_RUNTIME_DIR instead of the session's.
  qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
  // Creates the folder tree the station works in, before the directory change below makes this
  // folder the working one.
  for (const char* sub : {"SYSTEM/ERLOGS", "SYSTEM/OPTIONS", "SYSTEM/HARDWARECONFIGURATION/KX24_BIN",
                          "USER/SETUPFILES", "USERTOOLS"})
    folder.MakeFolder(sub);
  PciFixture pci(folder.File("pci"));
  pci.AddCards(6);
  // The emulator reads rtQ90024P2.ini from the folder of the loaded library, so the copy and its
  // settings sit side by side.
  std::filesystem::copy_file(STAND_IN_LIBRARY, folder.File("rtQ90024P2.dll"));
  // PciPath points the emulator at the fixture tree. Each [CardN] is dual-channel with its image
  // loaded, so opening the card succeeds without a load.
  std::string settings = "[Emulator]\r\nPciPath=" + pci.root() + "\r\n";
  for (int card = 0; card < 6; ++card)
    settings += "[Card" + std::to_string(card) + "]\r\nDual=YES\r\nImageLoaded=YES\r\n";
  folder.Write("rtQ90024P2.ini", settings);
  platform::ChangeDirectory(folder.path());

  NoPower power;
  auto station = std::make_unique<Station>(power, pci.root());
  auto form = std::make_unique<TKx24P2UdCvtrMainForm>(*station);
  station->MasterTimer->stop();  // the benchmark runs the duty itself
  form->show();
  while (!form->Logic().startUpComplete) QApplication::processEvents();
  // All six setup windows are opened before timing, so their cost falls inside every measured
  // duty.
  for (int card = 0; card < 6; ++card) form->Logic().OpenCardSetupWindow(card);
  QApplication::processEvents();
  form->Logic().running = false;

  for (auto _ : state) {
    // Each timed duty runs inside FpgaCmdLock and FpgaCmdUnlock, so taking the lock is part of the
    // measured time.
    station->Parts().Rtl24Mgr->FpgaCmdLock();
    form->Logic().FastDuty(station->Parts().HiresTimer->GetTime());
    station->Parts().Rtl24Mgr->FpgaCmdUnlock();
    QApplication::processEvents();  // the repaints the duty asked for
  }
  // Form is built from *station and destroyed first, so station outlives the reference it holds.
  station->CloseAndWait();
  form.reset();
  station.reset();
  // Leaves the temporary folder before the TempFolder objects go out of scope.
  platform::ChangeDirectory("/");
}
BENCHMARK(BM_FastDutySixDualCards)->Unit(benchmark::kMillisecond);

// A peek of 4096 registers shown in the peek/poke window's dump; Arg: lines already in the dump.
void BM_PeekDump4096(benchmark::State& state) {
  TempFolder folder, runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
  for (const char* sub : {"SYSTEM/ERLOGS", "SYSTEM/OPTIONS", "SYSTEM/HARDWARECONFIGURATION/KX24_BIN"})
    folder.MakeFolder(sub);
  PciFixture pci(folder.File("pci"));
  pci.AddCards(1);
  std::filesystem::copy_file(STAND_IN_LIBRARY, folder.File("rtQ90024P2.dll"));
  folder.Write("rtQ90024P2.ini",
               "[Emulator]\r\nPciPath=" + pci.root() + "\r\n[Card0]\r\nImageLoaded=YES\r\n");
  platform::ChangeDirectory(folder.path());
  NoPower power;
  auto station = std::make_unique<Station>(power, pci.root());
  auto form = std::make_unique<TKx24P2UdCvtrMainForm>(*station);
  station->MasterTimer->stop();
  form->show();
  while (!form->Logic().startUpComplete) QApplication::processEvents();
  // Opens the peek/poke window for card 0; numPeek sets how many registers one Peek click reads.
  form->Logic().OpenFactoryWindow(CardWindow::PeekPoke, 0);
  auto* window = dynamic_cast<TDbg_PeekPokeForm*>(form->Logic().Window(CardWindow::PeekPoke, 0));
  window->logic.numPeek = 4096;
  // state.range(0) filler lines, for example 25000, stand for earlier peeks already in the dump.
  const std::vector<std::string> filler(static_cast<size_t>(state.range(0)), "0x0000    0x00000000");
  for (auto _ : state) {
    // Timing is paused while the dump and memo are refilled, so each timed click starts from the
    // same number of lines.
    state.PauseTiming();
    window->ButtonClearMemo->click();
    window->dump = filler;
    window->MemoPeekDump->setPlainText(QString::fromStdString(std::string(filler.size(), '\n')));
    QApplication::processEvents();
    state.ResumeTiming();
    // Only the click and the events it posted are timed.
    window->ButtonPeek->click();
    QApplication::processEvents();  // shown in the memo
  }
  station->CloseAndWait();
  form.reset();
  station.reset();
  platform::ChangeDirectory("/");
}
// Two runs: one with an empty dump and one with 25000 lines already present.
BENCHMARK(BM_PeekDump4096)->Arg(0)->Arg(25000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform must be set before QApplication is built, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // Runs after QApplication, which removes the Qt options it recognizes from argc and argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
