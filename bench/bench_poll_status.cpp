// PollCardStatus for six dual-channel cards through the real binding and the stand-in library.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "hardware/q900class.h"
#include "platform/working_directory.h"
#include "support/error_log.h"
#include "test_support/pci_fixture.h"
#include "test_support/temp_folder.h"

namespace {

void BM_PollCardStatusSixDualCards(benchmark::State& state) {
  TempFolder folder;
  TempFolder runtime;
  // The 1 overwrites any XDG_RUNTIME_DIR already set.
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  PciFixture pci(folder.File("pci"));
  pci.AddCards(6);
  // The library is copied under the driver's file name, next to rtQ90024P2.ini.
  std::filesystem::copy_file(STAND_IN_LIBRARY, folder.File(kx24::kDriverLibraryName));
  std::string settings = "[Emulator]\r\nPciPath=" + pci.root() + "\r\n";
  // Every card is dual-channel with an image loaded, so all six cards open without a load.
  for (int card = 0; card < 6; ++card)
    settings += "[Card" + std::to_string(card) + "]\r\nDual=YES\r\nImageLoaded=YES\r\n";
  folder.Write("rtQ90024P2.ini", settings);
  if (!platform::ChangeDirectory(folder.path())) std::abort();
  // The log stays open for the whole run and is ended only after the manager is destroyed.
  const std::unique_ptr<veskerrorlog> log =
      ErrLogStart(false, "2.12", nullptr, "Kx24UDCvt", "\\SYSTEM\\ERLOGS\\", "Kx24UDCvt");

  const kx24::HardwareModes modes;
  NoWindowMessages messages;
  auto manager = std::make_unique<kx24::kx24rtlmgrclass>(modes, messages, pci.root());
  manager->DoAfterRtlMgrLoaded();
  manager->OpenCards();
  // A card that does not come up marks the run as an error, and the timed loop then does not run.
  for (int card = 0; card < 6; ++card)
    if (!manager->CardObject(card)->IsUsable()) state.SkipWithError("card not usable");
  // One item is one poll of all six cards.
  for (auto _ : state) manager->PollCardStatus();
  state.SetItemsProcessed(state.iterations());
  manager.reset();
  ErrLogEnd(false);
  if (!platform::ChangeDirectory("/")) std::abort();
}
BENCHMARK(BM_PollCardStatusSixDualCards)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
