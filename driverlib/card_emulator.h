#pragma once
// Byte-exact: see docs/compatibility.md#settings-files
// The cards behind the stand-in driver library.
//
// The cards are the KX-24 functions found on the PCI bus with the program's own identity and
// usability tests, so that card indices agree. The emulator drives only the cards of a fixture
// tree, which marks itself with a file "KX24_FIXTURE" at its root (beside "devices"): on a real
// card every call fails and OpenCard puts the reason into the open buffer, unless the settings
// opt in with EmulateRealCards=YES. The image loaded into each card (by PCI address) is kept in a
// state file in the user's runtime folder, as real FPGAs keep theirs while powered.
//
// An optional settings file beside the library, "rtQ90024P2.ini", sets per-card facts and faults:
//
//   [Emulator]
//   PciPath=/sys/bus/pci          sysfs folder to scan
//   LoadMicrosecondsPerByte=61    image load time per data byte (about 1 s for a sample image)
//   EmulateRealCards=YES          emulate cards of a tree without KX24_FIXTURE too
//   PowerCycle=YES                at open: every card forgets the image it held
//   [Card0] ... [Card5]
//   Dual=YES                      two converter channels
//   SerialNumber=2024A001         hexadecimal
//   UpConvertMHz=140              EEPROM word 60 (0xFFFF, "not programmed", without it)
//   DownConvertMHz=70             EEPROM word 61
//   EepromWord12=ABCD             any EEPROM word, hexadecimal
//   ImageLoaded=YES               the FPGAs hold an image at start
//   OpenFails=YES                 fault: the card opens without communication
//   LoadFails=YES                 fault: every image load fails
//   LoadDelayMs=2500              fault: every load takes this long (past the program's lock bound)
//
// Faults at any time. These keys (and OpenFails, LoadFails, LoadDelayMs) are read again whenever
// the settings file changes while the library is open, so that a test can make a card fail in the
// middle of a run. They apply to the calls that name a card; a failed call gives what the library
// gives for a failure (false, or nothing written) and changes nothing on the card:
//
//   [Emulator]
//   Seed=1234                     seed of FailProbability, so that a run repeats (else random)
//   [Card<n>]
//   FailCalls=Q900ApiOpenCard,Q900Api_GetKx24StatusValues
//                                 exported names of the calls that fail (any case), or * for all
//   FailAfterCalls=100            they start failing once the card was called this many times
//                                 since the library opened (default 0: at once)
//   FailProbability=0.25          each of them fails with this probability (default 1)
//   VanishAfterSeconds=30         this many seconds after the key was read, every call of the card
//                                 fails, as if it were pulled or hung; removing the key brings it
//                                 back with its image and its open state
//   StatusGarbage=YES             status values come back non-finite or out of range
//   LoadFailsAtPercent=40         an image load stops at this part of its time and fails; the card
//                                 is left without an image
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "hardware/driver_records.h"
#include "hardware/pci_bus.h"

namespace kx24::emulator {

inline constexpr uint32_t kRegistersPerFpga = 4096;

// The fault keys of one card.
struct FaultRules {
  std::vector<std::string> failCalls;  // upper case; "*" for every call
  long failAfterCalls = 0;
  double failProbability = 1.0;
  double vanishAfterSeconds = -1.0;  // negative: never
  bool statusGarbage = false;
  int loadFailsAtPercent = -1;  // negative: never

  bool Names(const char* entry) const;
};

struct ChannelState {
  double carrierOutHz = 70000000.0;
  double carrierInHz = 5000.0;
  double scale = 2.0;
};

struct EmulatedCard {
  CardInfo info{};
  PciCardRecord pci{};
  std::string address;  // "dddd:bb:ss.f", the key of the state file
  bool real = false;    // a real card: nothing is emulated
  bool imageLoaded = false;
  bool open = false;
  bool openFails = false;
  bool loadFails = false;
  int loadDelayMs = -1;  // -1: proportional to the image
  FaultRules faults;
  uint64_t calls = 0;  // calls naming this card since the library opened
  std::chrono::steady_clock::time_point vanishAt{};
  std::array<std::vector<uint32_t>, 2> registers;
  uint32_t loggingMask[2] = {0, 0};
  FpgaInfoRecord fpga[2]{};
  ChannelState channel[2];
};

inline constexpr const char* kFixtureMark = "KX24_FIXTURE";
inline constexpr const char* kRealCardText = "KX-24P2 stand-in: a real card, not emulated (no KX24_FIXTURE)";

class CardEmulator {
 public:
  // Reads the settings file in settingsFolder and scans the bus.
  explicit CardEmulator(const std::string& settingsFolder);

  // Calls refused for a value, register or card out of range (tests count them).
  uint32_t RefusedCalls() const { return refused_; }

  void GetCardInfo(int32_t* count, PciCardRecord* records, CardInfo* infos);
  bool OpenCard(int32_t card, uint8_t* openBuffer);
  void CloseCard(int32_t card);
  bool IsImageLoaded(int32_t card);
  bool LoadImage(int32_t card, const char* path);
  void GetFpgaInfo(int32_t card, FpgaInfoRecord* records);
  bool Peek(int32_t card, int32_t fpga, uint32_t first, uint32_t* destination, int32_t count);
  bool Poke(int32_t card, int32_t fpga, uint32_t reg, uint32_t value);
  void SetLoggingMask(int32_t card, int32_t fpga, uint32_t mask);
  void GetStatus(int32_t card, int32_t channel, double* outHz, double* value3, double* level, double* inHz);
  bool Setup(int32_t card, int32_t channel, double outHz, double inHz, double scale);
  bool SetScale(int32_t card, int32_t channel, double scale);
  bool ResetChannel(int32_t card, int32_t channel);

  // For tests: the logging mask the program last sent.
  uint32_t LoggingMask(int32_t card, int32_t fpga);
  // For tests: the calls that failed by a fault rule.
  uint32_t FailedCalls() const { return failed_; }

 private:
  // The opened card, counting the call; nullptr when it is not open or the call fails.
  EmulatedCard* OpenedCard(int32_t card, const char* entry);
  bool Refuse();
  void RememberImage(const EmulatedCard& card);
  EmulatedCard* Channel(int32_t card, int32_t channel, const char* entry, ChannelState*& state);
  void ReadSettings(const std::string& file, int32_t card, EmulatedCard& emulated);
  void ReadFaults(const std::string& file, int32_t card, EmulatedCard& emulated);
  // Reads the fault keys again when the settings file changed since they were read.
  void RefreshFaults();
  // Counts the call and decides whether it fails by the card's rules.
  bool Fails(EmulatedCard& card, const char* entry);
  bool Vanished(const EmulatedCard& card) const;
  void FillTablesOfContents(int32_t card, EmulatedCard& emulated);

  std::mutex mutex_;
  std::vector<EmulatedCard> cards_;
  double loadMicrosecondsPerByte_ = 61.0;
  std::minstd_rand jitter_;
  std::string stateFile_;
  uint32_t refused_ = 0;
  uint32_t failed_ = 0;
  std::string settingsFile_;
  std::string settingsStamp_;  // inode, size and modification time when last read
  std::string seedText_;
  std::mt19937_64 faultRandom_;
  uint32_t garbageStep_ = 0;
};

// The emulator exists from Q900ApiOpenTheDll to Q900ApiCloseTheDll; nullptr outside.
CardEmulator* Emulator();
void OpenEmulator();
void CloseEmulator();

// The folder of the loaded library.
std::string LibraryFolder();

}  // namespace kx24::emulator
