/*
 * Emulates the card driver library on top of the PCI devices that PlxBridge counts. Each counted
 * device becomes an EmulatedCard with two FPGAs of registers, two channel states and FPGA tables
 * of contents, and the library entry points (open, close, image load, peek, poke, status, setup)
 * answer from that state. Settings come from rtQ90024P2.ini in the folder the library was loaded
 * from. The per-card failure rules are read again whenever that file's stamp changes, so a running
 * test can change them. Whether a card's image is loaded is kept in a state file in the runtime
 * folder, so the next process finds it. One global instance lives between OpenEmulator and
 * CloseEmulator. Public methods lock mutex_, and the helpers OpenedCard, Channel, Fails and
 * RememberImage expect the caller to hold it.
 */
#include "card_emulator.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

#include "hardware/plx_bridge.h"
#include "intel_hex.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "platform/runtime_folder.h"

namespace kx24::emulator {
namespace {

constexpr uint16_t kVendor = 0x10B5;
constexpr uint16_t kDevice = 0x9056;
constexpr uint32_t kSubsystemWord = 0x0372B00B;
constexpr const char* kSettingsName = "rtQ90024P2.ini";
constexpr const char* kOpenText = "KX-24P2 stand-in card: DCM link up";
constexpr const char* kFailedOpenText = "KX-24P2 stand-in card: no answer (fault rule)";
constexpr const char* kStateName = "Kx24UDCvt-emulator.state";
// The highest carrier any card takes: its EEPROM frequencies are whole MHz below 0xFFFF.
constexpr double kMaxCarrierHz = 65535.0e6;

// Formats domain:bus:slot.function, with domain, bus and slot in hex and the function in decimal.
// The result names a card's section in the state file, so a remembered image follows the card's
// address rather than its index.
std::string AddressText(const PciAddress& address) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x.%u", address.domain, address.bus, address.slot,
                address.function);
  return text;
}

// Clears the whole buffer, then copies at most kOpenBufferSize-1 characters, so the text always
// ends in a NUL even when it is cut short. A null buffer is ignored.
void CopyText(uint8_t* buffer, const char* text) {
  if (buffer == nullptr) return;
  std::memset(buffer, 0, kOpenBufferSize);
  std::strncpy(reinterpret_cast<char*>(buffer), text, kOpenBufferSize - 1);
}

// The devices each FPGA image carries: device type number, enumerated type, major, minor version.
struct TocDevice {
  int32_t typeNumber;
  int32_t enumeratedType;
  int32_t major;
  int32_t minor;
};
// FillTablesOfContents copies all four entries of each table, in this order, into TOC slots 0 to
// 3.
constexpr TocDevice kFpga0Devices[] = {{0, 0, 1, 4}, {44, 44, 2, 1}, {3587, 3587, 3, 2}, {14, 14, 1, 0}};
constexpr TocDevice kFpga1Devices[] = {{0, 0, 1, 4}, {3587, 3587, 3, 2}, {174, 174, 5, 7}, {99, 99, 1, 1}};

std::string Setting(const std::string& file, const std::string& section, const std::string& key) {
  return platform::GetProfileString(file, section, key, "");
}

bool SettingYes(const std::string& file, const std::string& section, const std::string& key) {
  return Setting(file, section, key) == "YES";
}

// The whole text must parse in the given base, otherwise the fallback is returned. With base 16,
// "20240005" gives 0x20240005, while "12x" gives the fallback.
long SettingNumber(const std::string& file, const std::string& section, const std::string& key, long fallback,
                   int base = 10) {
  const std::string text = Setting(file, section, key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, base);
  return (end != nullptr && *end == '\0') ? value : fallback;
}

// Same whole-text rule as SettingNumber. NaN and infinities also fall back.
double SettingDouble(const std::string& file, const std::string& section, const std::string& key,
                     double fallback) {
  const std::string text = Setting(file, section, key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return (end != nullptr && *end == '\0' && std::isfinite(value)) ? value : fallback;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits on commas, trims spaces and tabs, upper-cases each name and drops empty items. For
// example " q900ApiOpenCard , ,*" gives {"Q900APIOPENCARD", "*"}.
std::vector<std::string> CallNames(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream stream(list);
  std::string name;
  while (std::getline(stream, name, ',')) {
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    if (first != std::string::npos) names.push_back(Upper(name.substr(first, last - first + 1)));
  }
  return names;
}

// Inode, size and modification time: a rewrite in place or a replacement both change it.
std::string FileStamp(const std::string& path) {
  // A missing file stamps as "absent", so a settings file that appears later also counts as a
  // change.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "absent";
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// Status values no card gives: not finite, negative carriers, levels far out of range.
constexpr double kGarbage[][4] = {
    {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
     -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()},
    {-70.0e6, 1.0e300, -1.0e300, std::numeric_limits<double>::infinity()},
    {1.0e300, -5000.0, std::numeric_limits<double>::quiet_NaN(), -1.0e300},
};

// Zeroes both FPGA records and numbers them 0 and 1. Every TOC entry is marked unused with base
// 0xFFFFFFFF and type -1, and an unloaded card reports these.
void ResetRecords(FpgaInfoRecord* records) {
  for (int32_t i = 0; i < 2; ++i) {
    std::memset(&records[i], 0, sizeof records[i]);
    records[i].fpgaNumber = i;
    records[i].reserved3 = -1;
    for (FpgaTocEntry& entry : records[i].toc) {
      entry.baseAddress = 0xFFFFFFFF;
      entry.enumeratedDeviceType = -1;
    }
  }
}

// The single instance of this library, created by OpenEmulator.
std::unique_ptr<CardEmulator> gEmulator;

}  // namespace

// dladdr on a function of this library gives the path of the shared object itself, so settings are
// looked up beside the loaded copy rather than in the working directory. The result is "." when
// the path cannot be found.
std::string LibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || info.dli_fname == nullptr) return ".";
  return platform::FolderOf(info.dli_fname);
}

// A "*" entry matches every call. Both sides are upper-cased, so matching ignores case.
bool FaultRules::Names(const char* entry) const {
  const std::string name = Upper(entry);
  for (const std::string& call : failCalls)
    if (call == "*" || call == name) return true;
  return false;
}

CardEmulator::CardEmulator(const std::string& settingsFolder) {
  const std::string file = platform::ResolvePath(platform::JoinPath(settingsFolder, kSettingsName));
  settingsFile_ = file;
  settingsStamp_ = FileStamp(file);
  const std::string pciPath =
      Setting(file, "Emulator", "PciPath").empty() ? kDefaultSysfsPath : Setting(file, "Emulator", "PciPath");
  const std::string rate = Setting(file, "Emulator", "LoadMicrosecondsPerByte");
  // Text that does not parse gives 0 from strtod, which makes loads take no time.
  if (!rate.empty()) loadMicrosecondsPerByte_ = std::strtod(rate.c_str(), nullptr);
  // Cards count as real unless the PCI tree carries the fixture mark or EmulateRealCards=YES.
  const bool fixture = access((pciPath + "/" + kFixtureMark).c_str(), F_OK) == 0;
  const bool emulateReal = SettingYes(file, "Emulator", "EmulateRealCards");
  const std::string runtime = platform::RuntimeFolder();
  if (!runtime.empty()) stateFile_ = runtime + "/" + kStateName;
  // PowerCycle=YES deletes the remembered state, so cards start as the settings file says.
  if (!stateFile_.empty() && SettingYes(file, "Emulator", "PowerCycle")) std::remove(stateFile_.c_str());

  // The program's own count: identity, subsystem word and usability, so that indices agree.
  PciCardRecord records[kMaxCards];
  PlxBridge bridge(pciPath);
  const int32_t count = bridge.P9080_CountCards(kVendor, kDevice, kSubsystemWord, kMaxCards, records);
  for (int32_t index = 0; index < count; ++index) {
    EmulatedCard card;
    card.pci = records[index];
    card.address = AddressText(AddressOfRecord(card.pci.bus, card.pci.slot, card.pci.function));
    card.real = !fixture && !emulateReal;
    for (std::vector<uint32_t>& registers : card.registers) registers.assign(kRegistersPerFpga, 0);
    ResetRecords(card.fpga);
    ReadSettings(file, index, card);
    // A remembered YES overrides a settings NO, but not the other way round: a remembered NO
    // leaves ImageLoaded=YES from the settings in force.
    if (!stateFile_.empty() &&
        platform::GetProfileString(stateFile_, card.address, "ImageLoaded", "") == "YES")
      card.imageLoaded = true;
    // A real card never counts as loaded, whatever the settings or the state file say.
    if (card.real) card.imageLoaded = false;
    if (card.imageLoaded) FillTablesOfContents(index, card);
    cards_.push_back(card);
  }
  seedText_ = Setting(file, "Emulator", "Seed");
  // The seed text is kept so RefreshFaults can tell when it changes. With no seed, random_device
  // gives a different failure sequence on each run.
  faultRandom_.seed(seedText_.empty() ? std::random_device{}()
                                      : std::strtoull(seedText_.c_str(), nullptr, 10));
}

// Counts calls refused for bad arguments. It always returns false, so callers can return its
// result directly.
bool CardEmulator::Refuse() {
  ++refused_;
  return false;
}

// Written at every change, so that the next process finds what the FPGAs hold.
void CardEmulator::RememberImage(const EmulatedCard& card) {
  if (stateFile_.empty() || card.real) return;
  platform::WriteProfileString(stateFile_, card.address, "ImageLoaded", card.imageLoaded ? "YES" : "NO");
}

// The serial number is read as hex and defaults to 0x20240000 plus the index, so card 2 gets
// 0x20240002. EEPROM words default to 0xFFFF. Words 60 and 61 are then overridden by UpConvertMHz
// and DownConvertMHz, which are read in decimal and fall back to the hex word values.
void CardEmulator::ReadSettings(const std::string& file, int32_t card, EmulatedCard& emulated) {
  const std::string section = "Card" + std::to_string(card);
  emulated.info.serialNumber =
      static_cast<uint32_t>(SettingNumber(file, section, "SerialNumber", 0x20240000 + card, 16));
  emulated.info.dual = SettingYes(file, section, "Dual") ? 1 : 0;
  for (int word = 0; word < kEepromWords; ++word)
    emulated.info.eeprom[word] =
        static_cast<uint16_t>(SettingNumber(file, section, "EepromWord" + std::to_string(word), 0xFFFF, 16));
  emulated.info.eeprom[60] =
      static_cast<uint16_t>(SettingNumber(file, section, "UpConvertMHz", emulated.info.eeprom[60]));
  emulated.info.eeprom[61] =
      static_cast<uint16_t>(SettingNumber(file, section, "DownConvertMHz", emulated.info.eeprom[61]));
  emulated.imageLoaded = SettingYes(file, section, "ImageLoaded");
  ReadFaults(file, card, emulated);
}

void CardEmulator::ReadFaults(const std::string& file, int32_t card, EmulatedCard& emulated) {
  const std::string section = "Card" + std::to_string(card);
  emulated.openFails = SettingYes(file, section, "OpenFails");
  emulated.loadFails = SettingYes(file, section, "LoadFails");
  // -1 means the delay is derived from the image size in LoadImage.
  emulated.loadDelayMs = static_cast<int>(SettingNumber(file, section, "LoadDelayMs", -1));
  FaultRules rules;
  rules.failCalls = CallNames(Setting(file, section, "FailCalls"));
  // With FailAfterCalls N, the first N calls to the card pass; Fails compares against every call
  // on the card, named or not.
  rules.failAfterCalls = SettingNumber(file, section, "FailAfterCalls", 0);
  // Clamped to [0, 1]. The default of 1 makes a named call always fail once past the count.
  rules.failProbability = std::clamp(SettingDouble(file, section, "FailProbability", 1.0), 0.0, 1.0);
  rules.vanishAfterSeconds = SettingDouble(file, section, "VanishAfterSeconds", -1.0);
  rules.statusGarbage = SettingYes(file, section, "StatusGarbage");
  rules.loadFailsAtPercent =
      static_cast<int>(std::clamp(SettingNumber(file, section, "LoadFailsAtPercent", -1), -1L, 100L));
  // The card's clock starts when the key first appears or changes, not at every re-read.
  if (rules.vanishAfterSeconds >= 0.0 && rules.vanishAfterSeconds != emulated.faults.vanishAfterSeconds)
    emulated.vanishAt =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(rules.vanishAfterSeconds));
  // Assigned only after the vanish check above, because that check compares against the previous
  // value.
  emulated.faults = rules;
}

// Fails calls this at every entry point, so while the file is unchanged each call costs one stat.
void CardEmulator::RefreshFaults() {
  const std::string stamp = FileStamp(settingsFile_);
  if (stamp == settingsStamp_) return;
  settingsStamp_ = stamp;
  // Only the failure rules are read again. Identity, EEPROM words and image state keep their
  // values from construction.
  for (size_t card = 0; card < cards_.size(); ++card)
    ReadFaults(settingsFile_, static_cast<int32_t>(card), cards_[card]);
  const std::string seed = Setting(settingsFile_, "Emulator", "Seed");
  // The generator is reseeded only when Seed changes to a non-empty value; removing the key keeps
  // the current sequence.
  if (seed != seedText_ && !seed.empty()) faultRandom_.seed(std::strtoull(seed.c_str(), nullptr, 10));
  seedText_ = seed;
}

// Once the time has passed, every entry point on the card fails, whatever FailCalls names.
bool CardEmulator::Vanished(const EmulatedCard& card) const {
  return card.faults.vanishAfterSeconds >= 0.0 && std::chrono::steady_clock::now() >= card.vanishAt;
}

// card.calls counts every call on the card, including the failing ones. For example, with
// FailCalls=Q900ApiOpenCard, FailAfterCalls=2 and probability 1, any third call on the card that
// is an open fails.
bool CardEmulator::Fails(EmulatedCard& card, const char* entry) {
  RefreshFaults();
  ++card.calls;
  bool fails = Vanished(card);
  if (!fails && card.faults.Names(entry) &&
      card.calls > static_cast<uint64_t>(std::max(0L, card.faults.failAfterCalls)))
    fails = std::uniform_real_distribution<double>(0.0, 1.0)(faultRandom_) < card.faults.failProbability;
  if (fails) ++failed_;
  return fails;
}

// Base addresses run 0x000, 0x100, 0x200, 0x300, and each entry records its FPGA and card index.
void CardEmulator::FillTablesOfContents(int32_t card, EmulatedCard& emulated) {
  ResetRecords(emulated.fpga);
  auto fill = [card](FpgaInfoRecord& record, int32_t fpga, const TocDevice* devices, int32_t count) {
    record.ready = 1;
    record.entriesInUse = count;
    for (int32_t i = 0; i < count; ++i) {
      FpgaTocEntry& entry = record.toc[i];
      entry.tocEntry = i;
      entry.deviceTypeNumber = devices[i].typeNumber;
      entry.majorVersion = devices[i].major;
      entry.minorVersion = devices[i].minor;
      entry.baseAddress = 0x100u * static_cast<uint32_t>(i);
      entry.fpgaInstance = fpga;
      entry.cardInstance = card;
      entry.enumeratedDeviceType = devices[i].enumeratedType;
    }
  };
  fill(emulated.fpga[0], 0, kFpga0Devices, 4);
  fill(emulated.fpga[1], 1, kFpga1Devices, 4);
}

// Fills all kMaxCards slots, so non-null arrays must hold that many. Absent slots get
// EmptyPciCardRecord and zeroed info. Failure rules do not apply here.
void CardEmulator::GetCardInfo(int32_t* count, PciCardRecord* records, CardInfo* infos) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (count != nullptr) *count = static_cast<int32_t>(cards_.size());
  for (int32_t i = 0; i < kMaxCards; ++i) {
    const bool present = static_cast<size_t>(i) < cards_.size();
    if (records != nullptr) records[i] = present ? cards_[i].pci : EmptyPciCardRecord();
    if (infos != nullptr) {
      if (present) {
        infos[i] = cards_[i].info;
      } else {
        std::memset(&infos[i], 0, sizeof infos[i]);
      }
    }
  }
}

// An out-of-range index is refused. A real card writes kRealCardText and returns false without
// counting as a failure. A card without an image, or with OpenFails, returns false and leaves the
// buffer untouched.
bool CardEmulator::OpenCard(int32_t card, uint8_t* openBuffer) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (card < 0 || static_cast<size_t>(card) >= cards_.size()) return Refuse();
  EmulatedCard& emulated = cards_[card];
  if (emulated.real) {
    CopyText(openBuffer, kRealCardText);  // the reason, where the program can read it
    return false;
  }
  if (Fails(emulated, "Q900ApiOpenCard")) {
    CopyText(openBuffer, kFailedOpenText);
    return false;
  }
  emulated.open = emulated.imageLoaded && !emulated.openFails;
  if (emulated.open) CopyText(openBuffer, kOpenText);
  return emulated.open;
}

// A close that fails by rule leaves the card open.
void CardEmulator::CloseCard(int32_t card) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (card >= 0 && static_cast<size_t>(card) < cards_.size() && !Fails(cards_[card], "Q900ApiCloseCard"))
    cards_[card].open = false;
}

// Because of the && order, Fails runs (and counts a call) only for in-range cards that are not
// real.
bool CardEmulator::IsImageLoaded(int32_t card) {
  std::lock_guard<std::mutex> hold(mutex_);
  return card >= 0 && static_cast<size_t>(card) < cards_.size() && !cards_[card].real &&
         !Fails(cards_[card], "Q900ApiDtrd_IsThisFpgaMcsLoaded") && cards_[card].imageLoaded;
}

// The mutex is held in two sections with the sleep between them, so other calls proceed while a
// load waits.
bool CardEmulator::LoadImage(int32_t card, const char* path) {
  int delayMs = 0;
  bool fails = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (card < 0 || static_cast<size_t>(card) >= cards_.size() || path == nullptr) return Refuse();
    EmulatedCard& emulated = cards_[card];
    if (emulated.real) return false;  // a real card's FPGAs are not touched
    if (Fails(emulated, "Q900ApiDtrd_LoadBothFpgaMcsFromZentRecFile")) return false;
    // The card is marked unloaded and remembered before the file is checked, so a failed load
    // leaves it unloaded in this process and the next.
    emulated.imageLoaded = false;
    emulated.open = false;
    ResetRecords(emulated.fpga);
    RememberImage(emulated);
    const HexImage image = CheckIntelHexFile(path);
    if (!image.valid) return false;
    // An image built for the other channel count does not fit the card.
    if (image.channels != 0 && image.channels != (emulated.info.dual != 0 ? 2 : 1)) return false;
    // For example, 200000 data bytes at 0.5 microseconds per byte give 100 ms. LoadDelayMs, when 0
    // or more, replaces the derived delay.
    delayMs =
        emulated.loadDelayMs >= 0
            ? emulated.loadDelayMs
            : static_cast<int>(static_cast<double>(image.dataBytes) * loadMicrosecondsPerByte_ / 1000.0);
    fails = emulated.loadFails;
    // With 50 and a 100 ms delay, the load sleeps 50 ms and then fails.
    if (emulated.faults.loadFailsAtPercent >= 0) {
      delayMs = delayMs * emulated.faults.loadFailsAtPercent / 100;
      fails = true;
    }
  }
  // A load takes the time a card's would, so that the program's wait for it is exercised.
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  if (fails) return false;
  // Reindexing after the lock is released holds because cards_ is filled only in the constructor.
  // A successful load clears registers and channel state.
  std::lock_guard<std::mutex> hold(mutex_);
  EmulatedCard& emulated = cards_[card];
  emulated.imageLoaded = true;
  RememberImage(emulated);
  for (std::vector<uint32_t>& registers : emulated.registers) registers.assign(kRegistersPerFpga, 0);
  emulated.channel[0] = emulated.channel[1] = ChannelState{};
  FillTablesOfContents(card, emulated);
  return true;
}

// Fails runs before the open check, so calls to a closed card still count and can hit the vanish
// rule.
EmulatedCard* CardEmulator::OpenedCard(int32_t card, const char* entry) {
  if (card < 0 || static_cast<size_t>(card) >= cards_.size()) return nullptr;
  EmulatedCard& emulated = cards_[card];
  if (Fails(emulated, entry) || !emulated.open) return nullptr;
  return &emulated;
}

// Channel 1 exists only on dual cards; any other channel is refused. state is set only on success.
EmulatedCard* CardEmulator::Channel(int32_t card, int32_t channel, const char* entry, ChannelState*& state) {
  EmulatedCard* emulated = OpenedCard(card, entry);
  if (emulated == nullptr) return nullptr;
  if (channel < 0 || channel > 1 || (channel == 1 && emulated->info.dual == 0)) {
    Refuse();
    return nullptr;
  }
  state = &emulated->channel[channel];
  return emulated;
}

void CardEmulator::GetFpgaInfo(int32_t card, FpgaInfoRecord* records) {
  std::lock_guard<std::mutex> hold(mutex_);
  EmulatedCard* emulated = OpenedCard(card, "Q900ApiDtrd_GetFpgaInfo");
  if (emulated != nullptr && records != nullptr) std::memcpy(records, emulated->fpga, sizeof emulated->fpga);
}

bool CardEmulator::Peek(int32_t card, int32_t fpga, uint32_t first, uint32_t* destination, int32_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  EmulatedCard* emulated = OpenedCard(card, "Q900ApiDtrd_PeekRegOnFpga");
  if (emulated == nullptr) return false;
  // The sum is taken in 64 bits so it cannot wrap. For example, first = kRegistersPerFpga-1 with
  // count 2 is refused.
  if (fpga < 0 || fpga > 1 || destination == nullptr || count < 1 ||
      static_cast<uint64_t>(first) + static_cast<uint64_t>(count) > kRegistersPerFpga)
    return Refuse();
  for (int32_t i = 0; i < count; ++i)
    destination[i] = emulated->registers[fpga][first + static_cast<uint32_t>(i)];
  return true;
}

bool CardEmulator::Poke(int32_t card, int32_t fpga, uint32_t reg, uint32_t value) {
  std::lock_guard<std::mutex> hold(mutex_);
  EmulatedCard* emulated = OpenedCard(card, "Q900ApiDtrd_PokeRegOnFpga");
  if (emulated == nullptr) return false;
  if (fpga < 0 || fpga > 1 || reg >= kRegistersPerFpga) return Refuse();
  emulated->registers[fpga][reg] = value;
  return true;
}

void CardEmulator::SetLoggingMask(int32_t card, int32_t fpga, uint32_t mask) {
  std::lock_guard<std::mutex> hold(mutex_);
  EmulatedCard* emulated = OpenedCard(card, "Q900ApiDtrd_SetFftLoggingMask");
  if (emulated != nullptr && fpga >= 0 && fpga <= 1) emulated->loggingMask[fpga] = mask;
}

// Bypasses OpenedCard, so the read is not counted, cannot fail by rule and works on a closed card.
uint32_t CardEmulator::LoggingMask(int32_t card, int32_t fpga) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (card < 0 || static_cast<size_t>(card) >= cards_.size() || fpga < 0 || fpga > 1) return 0;
  return cards_[card].loggingMask[fpga];
}

void CardEmulator::GetStatus(int32_t card, int32_t channel, double* outHz, double* value3, double* level,
                             double* inHz) {
  std::lock_guard<std::mutex> hold(mutex_);
  ChannelState* state = nullptr;
  const EmulatedCard* emulated = Channel(card, channel, "Q900Api_GetKx24StatusValues", state);
  if (emulated == nullptr) return;
  // Rows cycle one per call across all cards. The row's four values go to outHz, inHz, level and
  // value3 in that order.
  if (emulated->faults.statusGarbage) {
    const double* garbage = kGarbage[garbageStep_++ % std::size(kGarbage)];
    for (double* value : {outHz, inHz, level, value3})
      if (value != nullptr) *value = *garbage++;
    return;
  }
  // The level follows the scale sent, with a jitter of at most +-0.02.
  const double jitter = (static_cast<double>(jitter_() % 41) - 20.0) / 1000.0;
  if (outHz != nullptr) *outHz = state->carrierOutHz;
  if (inHz != nullptr) *inHz = state->carrierInHz;
  if (level != nullptr) *level = state->scale + jitter;
  if (value3 != nullptr) *value3 = 0.0;
}

namespace {
// Accepts a carrier in (0, 65535 MHz].
bool ValidCarrier(double hz) { return std::isfinite(hz) && hz > 0.0 && hz <= kMaxCarrierHz; }
bool ValidScale(double scale) { return std::isfinite(scale) && scale >= 1.0 && scale <= 4.0; }
}  // namespace

bool CardEmulator::Setup(int32_t card, int32_t channel, double outHz, double inHz, double scale) {
  std::lock_guard<std::mutex> hold(mutex_);
  ChannelState* state = nullptr;
  if (Channel(card, channel, "Q900Api_UserDoTotalSetupNonDac", state) == nullptr) return false;
  // Values are checked only after the open and failure rules pass. Refused values leave the
  // channel unchanged.
  if (!ValidCarrier(outHz) || !ValidCarrier(inHz) || !ValidScale(scale)) return Refuse();
  state->carrierOutHz = outHz;
  state->carrierInHz = inHz;
  state->scale = scale;
  return true;
}

bool CardEmulator::SetScale(int32_t card, int32_t channel, double scale) {
  std::lock_guard<std::mutex> hold(mutex_);
  ChannelState* state = nullptr;
  if (Channel(card, channel, "Q900Api_UserSetScale", state) == nullptr) return false;
  if (!ValidScale(scale)) return Refuse();
  state->scale = scale;
  return true;
}

// Puts carriers and scale back to ChannelState defaults.
bool CardEmulator::ResetChannel(int32_t card, int32_t channel) {
  std::lock_guard<std::mutex> hold(mutex_);
  ChannelState* state = nullptr;
  if (Channel(card, channel, "Q900Api_UserResetConverter", state) == nullptr) return false;
  *state = ChannelState{};
  return true;
}

// Null before OpenEmulator and after CloseEmulator.
CardEmulator* Emulator() { return gEmulator.get(); }

void OpenEmulator() {
  // A second open keeps the existing instance and the settings it read.
  if (!gEmulator) gEmulator = std::make_unique<CardEmulator>(LibraryFolder());
}

// All card state is dropped here; the next OpenEmulator reads the settings and state file again.
void CloseEmulator() { gEmulator.reset(); }

}  // namespace kx24::emulator
