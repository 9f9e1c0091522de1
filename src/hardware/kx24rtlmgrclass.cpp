/*
 * A manager that counts the PCI cards at construction, resets the per-card tables, reads and
 * deletes a force-load marker left by the last run and opens the named FPGA command mutex.
 * DoAfterRtlMgrLoaded then either zeros every dual flag for simulation or binds the driver library
 * and reads each card's info and EEPROM defaults. OpenCards builds a card object per card and
 * opens each one, and PollCardStatus refreshes StatusValues and StatusRead per channel. The
 * destructor writes the marker if a forced load was chosen, closes the cards before dropping the
 * library, then gives back any mutex takes. DoAfterRtlMgrLoaded must run before OpenCards, because
 * the card objects read CardInfos and the library binding.
 */
#include "hardware/kx24rtlmgrclass.h"

#include <cstdio>
#include <cstring>

#include "hardware/card_count.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/q900class.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24 {
namespace {

// EEPROM word positions holding the up and down converter defaults in whole MHz.
constexpr int kUpConvertWord = 60;
constexpr int kDownConvertWord = 61;
// The value of a word that was never programmed.
constexpr uint16_t kNotProgrammed = 0xFFFF;

std::string ForceLoadMarkerPath() {
  return platform::ResolvePath(
      platform::JoinPath(StartDir(), std::string(kHardwareConfigFolder) + kForceLoadMarker));
}

}  // namespace

double ConverterDefaultMHz(uint16_t eepromWord) {
  // Example: word 140 gives 140.0 MHz, word 0xFFFF gives the 70.0 default.
  return eepromWord == kNotProgrammed ? kDefaultConverterMHz : static_cast<double>(eepromWord);
}

// Byte-exact: see docs/compatibility.md#log-texts
void LogEepromWords(const uint16_t* words) {
  ErrLogInfo("   Plx eeprom reads  ", 255, false);
  std::string line;
  // Each word is four hex digits and a space; a line is logged after every eighth word, with the
  // last word's position as its log number.
  for (int position = 0; position < kEepromWords; ++position) {
    line += HexText(words[position], 4, false) + " ";
    if (position % 8 == 7) {
      ErrLogInfo(line, position, false);
      line.clear();
    }
  }
  // A blank line closes the block.
  ErrLogInfo("", 0, false);
}

kx24rtlmgrclass::kx24rtlmgrclass(const HardwareModes& modes, WindowMessages& messages,
                                 const std::string& sysfsPath)
    : modes_(modes), messages_(messages) {
  for (std::string& name : SetupFileNames) name.clear();
  std::memset(CardInfos, 0, sizeof CardInfos);
  PlxBridge bridge(sysfsPath);
  bool problem = false;
  // Fills PciCardCount and PciCardRecords from the bus; the problem flag is not read afterwards.
  CountKx24Cards(bridge, PciCardCount, problem, PciCardRecords);
  Simulating = false;
  CardCount = 0;
  for (int card = 0; card < kMaxCards; ++card) {
    StatusValues[card][0] = ChannelStatus{};
    StatusValues[card][1] = ChannelStatus{};
    // Status counts as read until a poll says otherwise.
    StatusRead[card][0] = true;
    StatusRead[card][1] = true;
    ForceLoad[card] = false;
    FpgaLoading[card] = false;
    UpConvertDefaultMHz[card] = kDefaultConverterMHz;
    DownConvertDefaultMHz[card] = kDefaultConverterMHz;
  }
  // Must come after the loop above, which would otherwise clear the force flags the marker sets.
  ConsumeForceLoadMarker();
  // If the mutex cannot be opened, every FpgaCmdLock returns false.
  fpgaCommandMutex_ = platform::NamedMutex::Open(kFpgaCommandMutexName);
}

kx24rtlmgrclass::~kx24rtlmgrclass() {
  // Runs before the cards close, so a forced load chosen in this run is saved in the marker.
  RememberForceLoad();
  // The cards close before the library is dropped, because CloseCard calls through it.
  CloseCards();
  DriverDll.reset();
  while (heldTakes_ > 0) FpgaCmdUnlock();
  // Dropped only after the takes this object holds are given back above.
  fpgaCommandMutex_.reset();
  for (std::string& name : SetupFileNames) name.clear();
}

// "Force FPGA Load at Startup" of the last run forces every card's first load in this one.
void kx24rtlmgrclass::ConsumeForceLoadMarker() {
  const std::string marker = ForceLoadMarkerPath();
  // Simulated cards load nothing: the request waits for the next run with real cards.
  if (modes_.SimulateHardware || !PathExists(marker)) return;
  // Deleted so the request forces only one start-up.
  std::remove(marker.c_str());
  for (bool& force : ForceLoad) force = true;
  ErrLogInfo("Force FPGA Load at Startup was set at the last exit: every card's FPGAs are loaded", 0, false);
}

void kx24rtlmgrclass::RememberForceLoad() {
  if (!modes_.ForceFpgaLoad) return;
  for (bool& force : ForceLoad) force = true;
  // An empty file; only its existence carries the request.
  if (std::FILE* marker = std::fopen(ForceLoadMarkerPath().c_str(), "wb")) std::fclose(marker);
}

void kx24rtlmgrclass::DoAfterRtlMgrLoaded() {
  Simulating = modes_.SimulateHardware;
  if (Simulating) {
    // Simulated cards are single-channel because of this, so IsDualChannel is false for them.
    for (CardInfo& info : CardInfos) info.dual = 0;
  } else {
    ReadCardInfo();
  }
}

void kx24rtlmgrclass::ReadCardInfo() {
  // A new binding replaces any earlier one; if it fails to load, CardCount and the defaults stay
  // as they were and nothing is logged.
  DriverDll = std::make_unique<q900class>();
  DriverDll->Q900LoadTheDll();
  if (!DriverDll->IsLoaded) return;
  if (auto open = DriverDll->Entry<OpenTheDllFn>(kEntryQ900ApiOpenTheDll)) open();
  if (auto read = DriverDll->Entry<GetCardInfoFn>(kEntryQ900ApiGetCardInfo)) {
    int32_t count = 0;
    read(&count, PciCardRecords, CardInfos);
    // Clamped to 0..kMaxCards: a count of -1 gives 0. OpenCards later sets CardCount again from
    // the PCI count.
    CardCount = count < 0 ? 0 : (count > kMaxCards ? kMaxCards : count);
  }
  ErrLogInfoCrLf("------CARD INFO FROM RTL DLL------", 0, false);
  LogPciCardInfo(CardCount, PciCardRecords);
  for (int32_t i = 0; i < CardCount; ++i) {
    const CardInfo& info = CardInfos[i];
    // Only cards below CardCount get EEPROM defaults; the others keep 70.0.
    UpConvertDefaultMHz[i] = ConverterDefaultMHz(info.eeprom[kUpConvertWord]);
    DownConvertDefaultMHz[i] = ConverterDefaultMHz(info.eeprom[kDownConvertWord]);
    ErrLogInfoCrLf("------CARD " + FixedText(2, 0, i + 1) + " ------", 0, false);
    uint16_t words[kEepromWords];  // the packed record's words are not aligned
    std::memcpy(words, info.eeprom, sizeof words);
    LogEepromWords(words);
    ErrLogInfoCrLf("  Card Date/Serial Number " + HexText(static_cast<int32_t>(info.serialNumber), 8, false),
                   i + 1, false);
    ErrLogInfoCrLf("  Card Chip is 95/50 " + YesNoText(info.dual != 0), i + 1, false);
    ErrLogInfoCrLf("  Card Up Convert Default Freq MHZ is " + FixedText(9, 0, UpConvertDefaultMHz[i]), i + 1,
                   false);
    ErrLogInfoCrLf("  Card Down Convert Default Freq MHZ is " + FixedText(9, 0, DownConvertDefaultMHz[i]),
                   i + 1, false);
  }
  ErrLogInfoCrLf("------END CARD INFO FROM RTL DLL------", 0, false);
}

bool kx24rtlmgrclass::FpgaCmdLock() {
  if (!fpgaCommandMutex_) return false;
  // Waits at most 2000 ms.
  const uint32_t result = fpgaCommandMutex_->Wait(kFpgaCommandLockMs);
  if (result == platform::kWaitObject0) {
    // Every true result must be paired with one FpgaCmdUnlock; the count lets the destructor give
    // back any that are left.
    ++heldTakes_;
    return true;
  }
  // An abandoned wait made this thread the owner; give it back, or every other process stays
  // shut out for good.
  if (result == platform::kWaitAbandoned) fpgaCommandMutex_->Release();
  ErrLogInfo("COULDN'T GET A FPGA COMMAND LOCK", static_cast<int32_t>(result), false);
  return false;
}

void kx24rtlmgrclass::FpgaCmdUnlock() {
  if (!fpgaCommandMutex_ || heldTakes_ == 0) return;
  // A failed release leaves the count unchanged.
  if (fpgaCommandMutex_->Release()) --heldTakes_;
}

void kx24rtlmgrclass::OpenCards() {
  // Simulated runs use the configured count, real runs the PCI count, not the library's.
  CardCount = Simulating ? modes_.NumSimulatedCards : PciCardCount;
  if (CardCount < 0) CardCount = 0;
  if (CardCount > kMaxCards) CardCount = kMaxCards;
  for (int32_t card = 0; card < CardCount; ++card) {
    // The old object is destroyed, and so closes its card, before the new one for the same index
    // is built.
    CardObjects[card].reset();
    CardObjects[card] = std::make_unique<kx24cardclass>(*this, card);
  }
  // Every object exists before the first open, and each open's result is not kept here.
  for (int32_t card = 0; card < CardCount; ++card) CardObjects[card]->DoOnOpen();
}

void kx24rtlmgrclass::CloseCards() {
  for (std::unique_ptr<kx24cardclass>& card : CardObjects) card.reset();
}

kx24cardclass* kx24rtlmgrclass::CardObject(int32_t card) const {
  // Null for an index out of range or a slot with no object.
  return (card >= 0 && card < kMaxCards) ? CardObjects[card].get() : nullptr;
}

kx24::CardSetup* kx24rtlmgrclass::CardSetupOf(int32_t card) const {
  kx24cardclass* object = CardObject(card);
  return object != nullptr ? &object->CardSetup : nullptr;
}

void kx24rtlmgrclass::SendCardSetup(int32_t card) {
  kx24cardclass* object = CardObject(card);
  if (object == nullptr) return;
  // The second channel's setup is sent only on dual-channel cards.
  const int channels = IsDualChannel(card) ? 2 : 1;
  for (int32_t channel = 0; channel < channels; ++channel) {
    const ChannelSetup& setup = object->CardSetup.UDConverter[channel];
    // Results are ignored; values outside the card's ranges are refused and logged by the card
    // itself.
    object->DoTotalSetupNonDac(channel, setup.CarrierOutHz, setup.CarrierInHz, setup.Scale);
  }
}

void kx24rtlmgrclass::LoadCardAndSetup(int32_t card) {
  kx24cardclass* object = CardObject(card);
  if (object == nullptr) return;
  // Reads the modes as they are now; simulated cards skip the load and only get their setup.
  if (!modes_.SimulateHardware) object->LoadFpgas();
  SendCardSetup(card);
}

void kx24rtlmgrclass::PollCardStatus() {
  // Also bounded by kMaxCards, so a CardCount set elsewhere cannot overrun the tables.
  for (int32_t card = 0; card < CardCount && card < kMaxCards; ++card) {
    const int channels = IsDualChannel(card) ? 2 : 1;
    for (int32_t channel = 0; channel < channels; ++channel) {
      ChannelStatus& status = StatusValues[card][channel];
      if (Simulating) {
        status.value[1] = 70.0;
        status.value[0] = 69.0;
        // A fixed carrier pair with a level stepping through 0.0..0.9 from the generator; a draw
        // ending in 7 gives level 0.7 and fourth value 1.0.
        status.value[2] = static_cast<double>(simulatedLevels_() % 10) * 0.1;
        status.value[3] = status.value[2] + 0.3;
        StatusRead[card][channel] = true;
      } else {
        kx24cardclass* object = CardObject(card);
        bool read = false;
        if (object != nullptr) {
          // A card that cannot be used shows what a card that never opened shows, not its last
          // values from before it failed.
          if (!object->IsUsable()) status = ChannelStatus{};
          // Any result other than a plausible read from a usable card counts as unread below.
          read = object->GetStatusValues(channel, status);
        }
        StatusRead[card][channel] = read;
      }
    }
  }
}

bool kx24rtlmgrclass::IsDualChannel(int32_t card) const {
  // False for any card at or past CardCount, so no card is dual before the card count is set.
  return card >= 0 && card < CardCount && card < kMaxCards && CardInfos[card].dual != 0;
}

}  // namespace kx24
