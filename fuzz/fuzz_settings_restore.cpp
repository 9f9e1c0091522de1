// Whatever bytes the settings files hold, the restored setup is finite and inside its ranges,
// colours are 24-bit, and what the program writes back reads the same (once settled, a restore
// and a save write the same bytes again).
//
// The input is a program folder's settings files, one after the other, split by "\n@@\n".
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/window_positions.h"
#include "hardware/card_setup.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/working_directory.h"
#include "settings/options_store.h"
#include "setup/setup_files.h"
#include "support/error_log.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCards = 2;

// The files the restore functions read, in the order the input gives them.
const char* const kFiles[] = {
    "SYSTEM/OPTIONS/Kx24Options.opt",
    "SYSTEM/HARDWARECONFIGURATION/KX24_BIN/Kx24FactCfg.cfg",
    "SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos",
    "SYSTEM/HARDWARECONFIGURATION/Kx24Last.last",
    "SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last",
    "SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last0",
    "SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last1",
    "USER/SETUPFILES/A.Kx24",
};

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kx24restoreXXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    for (const char* sub :
         {"SYSTEM/ERLOGS", "SYSTEM/OPTIONS", "SYSTEM/HARDWARECONFIGURATION/KX24_BIN", "USER/SETUPFILES"})
      fs::create_directories(std::string(made) + "/" + sub);
    return std::string(made);
  }();
  return folder;
}

// The options store of the whole run.
std::unique_ptr<kx24optionclass>& Options() {
  static auto* options = new std::unique_ptr<kx24optionclass>;
  return *options;
}

// The window records of the whole run.
WindowPositions& Positions() {
  static auto* positions = new WindowPositions{};
  return *positions;
}

// One simulated manager for the whole run: closing cards waits for them to settle.
std::unique_ptr<kx24::kx24rtlmgrclass>& Manager() {
  static auto* manager = new std::unique_ptr<kx24::kx24rtlmgrclass>;
  return *manager;
}

void StartOnce() {
  if (Manager()) return;
  if (!platform::ChangeDirectory(Folder())) std::abort();
  // The start folder without a log: no file names given.
  if (ErrLogStart(false, "", nullptr, std::nullopt, std::nullopt, std::nullopt) != nullptr) std::abort();
  static const kx24::HardwareModes modes{.SimulateHardware = true, .NumSimulatedCards = kCards};
  static NoWindowMessages messages;
  Manager() = std::make_unique<kx24::kx24rtlmgrclass>(modes, messages, Folder() + "/no-pci");
  Manager()->DoAfterRtlMgrLoaded();
  Manager()->OpenCards();
  Options() = std::make_unique<kx24optionclass>();
}

std::vector<std::string> Split(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = bytes.find("\n@@\n", start)) != std::string::npos; start = at + 4)
    parts.push_back(bytes.substr(start, at - start));
  parts.push_back(bytes.substr(start));
  return parts;
}

void WriteFiles(const std::vector<std::string>& parts) {
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const std::string path = Folder() + "/" + kFiles[i];
    if (i < parts.size())
      std::ofstream(path, std::ios::binary) << parts[i];
    else
      fs::remove(path);
  }
  fs::remove(Folder() + "/SYSTEM/HARDWARECONFIGURATION/Kx24Last.last.BAK");
}

void Restore() {
  for (int card = 0; card < kCards; ++card) {
    kx24::DefaultCardSetup(card, *Manager()->CardSetupOf(card));
    Manager()->SetupFileNames[card].clear();
  }
  kx24optionclass& options = *Options();
  options.LoadOptionsFromFile(Folder() + "/" + kFiles[0], options.Options);
  options.ReadFudgeFactors();
  SetDefaultPositions(Positions());
  LoadGlobalPositionInfo(Positions());
  kx24::LoadLastSetupFile(*Manager());
  kx24::LoadLastSetupStateFile(*Manager());
  kx24::ReadSetupFile(*Manager(), 1, Folder() + "/" + kFiles[7]);
}

bool Within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

void CheckInvariant() {
  for (int card = 0; card < kCards; ++card) {
    for (const kx24::ChannelSetup& channel : Manager()->CardSetupOf(card)->UDConverter) {
      if (!Within(channel.CarrierOutHz, kx24::kCarrierRange.minHz, kx24::kCarrierRange.maxHz)) std::abort();
      if (!Within(channel.CarrierInHz, kx24::kCarrierRange.minHz, kx24::kCarrierRange.maxHz)) std::abort();
      if (!Within(channel.Scale, kx24::kMinScale, kx24::kMaxScale)) std::abort();
      if (!Within(channel.DacGain, kx24::kMinDacGain, kx24::kMaxDacGain)) std::abort();
      if (channel.FreqSelType < 0 || channel.FreqSelType > 16) std::abort();
    }
  }
  const OptionsRecord& options = Options()->Options;
  for (int32_t color : options.Colors.Color)
    if (color < 0 || color > 0xFFFFFF) std::abort();
  if (!Within(options.FudgeFactorVpp, kMinFudgeFactor, kMaxFudgeFactor)) std::abort();
  if (!Within(options.FudgeFactorDb, kMinFudgeFactor, kMaxFudgeFactor)) std::abort();
}

std::string Saved() {
  Options()->SaveOptionsToFile(Options()->Options);
  SaveGlobalPositionInfo(Positions());
  kx24::SaveLastSetupFile(*Manager());
  std::string all;
  for (const char* file : kFiles) {
    std::ifstream in(Folder() + "/" + file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    all += bytes.str() + "\n@@\n";
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  WriteFiles(Split(std::string(reinterpret_cast<const char*>(data), size)));
  Restore();
  CheckInvariant();
  Saved();
  // The first round settles what the restore rules change (the mode rule, the main window's
  // visibility); from then on a restore and a save change nothing.
  Restore();
  CheckInvariant();
  const std::string first = Saved();
  Restore();
  CheckInvariant();
  if (const std::string second = Saved(); second != first) {
    std::fprintf(stderr, "first save:\n%s\nsecond save:\n%s\n", first.c_str(), second.c_str());
    std::abort();
  }
  return 0;
}
