#pragma once
// The runtime manager: everything the program knows about its cards, the card objects, each
// channel's last status and the FPGA command mutex that keeps image loads and polling apart.
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "hardware/card_faults.h"
#include "hardware/card_setup.h"
#include "hardware/driver_records.h"
#include "hardware/hardware_modes.h"
#include "hardware/pci_bus.h"
#include "hardware/q900class.h"
#include "platform/named_mutex.h"
#include "support/window_messages.h"

namespace kx24 {

class kx24cardclass;

// Byte-exact: see docs/compatibility.md#single-instance
inline constexpr const char* kFpgaCommandMutexName = "FPGALOAD_COMMAND_MUTEX";
inline constexpr uint32_t kFpgaCommandLockMs = 2000;
inline constexpr double kDefaultConverterMHz = 70.0;

class kx24rtlmgrclass {
 public:
  // Counts the cards on the PCI bus found under sysfsPath and creates the FPGA command mutex.
  // modes: the program's, read as they are when each step runs (the force-load choice at the
  // end); messages: the main window's, told when a card's image load begins and ends. Both
  // outlive the manager.
  kx24rtlmgrclass(const HardwareModes& modes, WindowMessages& messages,
                  const std::string& sysfsPath = kDefaultSysfsPath);
  ~kx24rtlmgrclass();
  kx24rtlmgrclass(const kx24rtlmgrclass&) = delete;
  kx24rtlmgrclass& operator=(const kx24rtlmgrclass&) = delete;

  void DoAfterRtlMgrLoaded();
  void ReadCardInfo();
  // At most 2000 ms; false (and a log line with the wait result) when not had.
  bool FpgaCmdLock();
  // Releases one take of this object's; nothing when it holds none.
  void FpgaCmdUnlock();
  void OpenCards();
  void CloseCards();
  kx24cardclass* CardObject(int32_t card) const;
  kx24::CardSetup* CardSetupOf(int32_t card) const;
  void SendCardSetup(int32_t card);
  void LoadCardAndSetup(int32_t card);
  void PollCardStatus();
  bool IsDualChannel(int32_t card) const;
  const HardwareModes& Modes() const { return modes_; }
  WindowMessages& Messages() const { return messages_; }

  int32_t PciCardCount = 0;
  bool Simulating = false;
  int32_t CardCount = 0;
  PciCardRecord PciCardRecords[kMaxCards];
  CardInfo CardInfos[kMaxCards];
  double UpConvertDefaultMHz[kMaxCards];
  double DownConvertDefaultMHz[kMaxCards];
  bool ForceLoad[kMaxCards];
  bool FpgaLoading[kMaxCards];
  // The driver library's binding, made when the cards are not simulated; the cards call through it.
  std::unique_ptr<q900class> DriverDll;
  std::unique_ptr<kx24cardclass> CardObjects[kMaxCards];
  std::string SetupFileNames[kMaxCards];
  ChannelStatus StatusValues[kMaxCards][2];
  // How long a card fault must stay quiet before its end is logged (tests shorten it).
  double FaultQuietSeconds = kFaultQuietSeconds;
  // False when the last poll could not read the channel's status from its card.
  bool StatusRead[kMaxCards][2];

 private:
  void ConsumeForceLoadMarker();
  void RememberForceLoad();

  const HardwareModes& modes_;
  WindowMessages& messages_;
  std::unique_ptr<platform::NamedMutex> fpgaCommandMutex_;
  int heldTakes_ = 0;
  std::minstd_rand simulatedLevels_;
};

// The EEPROM word as a default frequency in MHz: 0xFFFF (not programmed) gives 70.0.
double ConverterDefaultMHz(uint16_t eepromWord);
void LogEepromWords(const uint16_t* words);

}  // namespace kx24
