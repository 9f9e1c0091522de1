/*
 * Counts, checks and opens cards of one vendor and device through PciBus, keeping a last error
 * code and text that the log and callers read. P9080_CountCards opens a fresh bus, keeps the
 * functions whose subsystem register matches, and records each one that P9080_CardIsUsable
 * accepts. P9080_CardIsUsable locks the card's configuration file, matches its resource items to
 * the base address registers with CheckCardItems, then unlocks it. P9080_Open rebuilds a handle
 * from a record, checks it the same way and registers it again, keeping the lock until
 * P9080_Close.
 */
#include "hardware/plx_bridge.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24 {
namespace {

// Rounds size up to a power of two, capped at 0x80000000, and returns that minus one: size 0x1800
// gives 0x1FFF, 0x1000 gives 0xFFF, and size 0 gives 0.
uint32_t SizeMask(uint64_t size) {
  uint64_t power = 1;
  while (power < size && power < 0x80000000ULL) power *= 2;
  return static_cast<uint32_t>(power - 1);
}

// Memory registers have bit 0 clear and four low flag bits; I/O registers have bit 0 set and two.
// Example: register 0xFEB00008 matches a memory item at 0xFEB00000.
bool BaseRegisterMatches(const ResourceItem& item, uint32_t baseRegister) {
  if (item.type == ResourceItem::Memory)
    return (baseRegister & 1) == 0 && (baseRegister & ~0xFu) == static_cast<uint32_t>(item.physicalAddress);
  return (baseRegister & 1) != 0 && (baseRegister & ~0x3u) == static_cast<uint32_t>(item.physicalAddress);
}

}  // namespace

int ConfigRegWidth(int offset, int& readOffset) {
  readOffset = offset;
  switch (offset) {
    case 0:
    case 16:
    case 20:
    case 24:
    case 28:
    case 32:
    case 36:
    case 40:
    case 44:
    case 48:
      return 4;
    case 2:
    case 4:
    case 6:
    case 46:
    case 63:
      return 2;
    case 8:
    case 12:
    case 13:
    case 14:
    case 15:
    case 60:
    case 61:
    case 62:
      return 1;
    case 9:
      return 3;
    default:
      // Unlisted offsets read 2 bytes at offset 0.
      readOffset = 0;
      return 2;
  }
}

// Byte-exact: see docs/compatibility.md#log-texts
void PlxBridge::Fail(int32_t code, const std::string& text) {
  // A zero code keeps the earlier code while the text is still replaced.
  if (code != 0) lastErrorCode_ = code;
  lastErrorText_ = text;
}

int32_t PlxBridge::TakeLastErrorCode() {
  const int32_t code = lastErrorCode_;
  lastErrorCode_ = 0;
  return code;
}

std::unique_ptr<PciBus> PlxBridge::OpenKernelDriver() {
  lastErrorCode_ = 0;
  lastErrorText_.clear();
  auto driver = std::make_unique<PciBus>(sysfsPath_);
  if (driver->Open()) return driver;
  Fail(kErrorNoDriver, "CountCards() Failed opening WinDriver device\n");
  return nullptr;
}

uint32_t PlxBridge::ReadConfigReg(CardHandle& card, int offset) {
  int readOffset = 0;
  const int width = ConfigRegWidth(offset, readOffset);
  // Without a driver or a readable register the value is all ones, so a 2-byte register then reads
  // 0xFFFF.
  const uint32_t value = card.driver
                             ? card.driver->ReadConfig(card.address, readOffset, width).value_or(0xFFFFFFFF)
                             : 0xFFFFFFFF;
  switch (width) {
    case 1:
      return value & 0xFF;
    case 2:
      return value & 0xFFFF;
    case 3:
      return value & 0xFFFFFF;
    default:
      return value;
  }
}

int32_t PlxBridge::P9080_CountCards(uint16_t vendor, uint16_t device, uint32_t subsystem, int maximum,
                                    PciCardRecord* records) {
  // Every slot up to maximum starts empty, so entries past the count stay marked unused.
  for (int i = 0; i < maximum; ++i) records[i] = EmptyPciCardRecord();
  CardHandle card;
  card.driver = OpenKernelDriver();
  if (!card.driver) return 0;
  const std::vector<PciFunctionInfo> scanned = card.driver->Scan(vendor, device);
  if (scanned.empty()) {
    Fail(0, "P9080_CountCards->no cards found\n");
    return 0;
  }
  int recorded = 0;
  for (size_t i = 0; i < scanned.size() && recorded < maximum; ++i) {
    card.address = scanned[i].address;
    card.items = ResourceItemsOf(scanned[i]);
    // The register at offset 44 must equal the subsystem argument; a function with another value
    // is skipped without a log entry.
    if (ReadConfigReg(card, 44) != subsystem) continue;
    if (P9080_CardIsUsable(card)) {
      // On success any code left by the check is discarded.
      TakeLastErrorCode();
      FillPciCardRecord(card, records[recorded++]);
      continue;
    }
    // An unusable card is logged as four lines keyed by its scan index, carrying the text and code
    // that Fail left.
    const int32_t code = TakeLastErrorCode();
    const int32_t index = static_cast<int32_t>(i);
    ErrLogLine("----", index);
    ErrLogLine(lastErrorText_, code);
    ErrLogLine("      For Vendor ID : " + HexText(scanned[i].vendor, 4, false) +
                   "  Device ID : " + HexText(scanned[i].device, 4, false),
               index);
    ErrLogLine("----", index);
  }
  return recorded;
}

bool PlxBridge::Register(CardHandle& card, int32_t& status) {
  status = 0;
  const int fd = open(card.driver->ConfigFile(card.address).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a failed open sets status; a lock held elsewhere returns false with status 0.
    status = -1;
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;  // the device is not locked: no card handle
  }
  // The descriptor stays open because closing it would release the lock.
  card.registration = fd;
  return true;
}

void PlxBridge::Unregister(CardHandle& card) {
  if (card.registration >= 0) close(card.registration);  // also drops the lock
  card.registration = -1;
}

bool PlxBridge::P9080_CardIsUsable(CardHandle& card) {
  lastErrorCode_ = 0;
  int32_t status = 0;
  // The lock is taken only for the check and dropped at the end, so a usable card is left
  // unregistered.
  const bool registered = Register(card, status);
  if (status != 0) {
    Fail(kErrorRegister, "P9080_CardIsUsable->Failed Card Register.\n");
    return false;
  }
  if (!registered) {
    Fail(kErrorNotLocked, "P9080_CardIsUsable->Failed locking device.\n");
    return false;
  }
  int32_t code = 0;
  const bool usable = CheckCardItems(card, code);
  if (!usable)
    Fail(code, code == kErrorSecondInterrupt
                   ? "P9080_CardIsUsable->Card does not have all items (Interrupt) expected for the card\n"
                   : "P9080_CardIsUsable->Card does not have all items (Addr Space) expected for the card\n");
  Unregister(card);
  return usable;
}

bool PlxBridge::CheckCardItems(CardHandle& card, int32_t& code) {
  // Spaces and the interrupt handle are reset, so a handle checked twice starts clean.
  for (AddressSpace& space : card.spaces) space = AddressSpace{};
  card.interruptHandle = 0;
  code = 0;
  bool anyMemory = false;
  bool anyActive = false;
  for (size_t index = 0; index < card.items.size(); ++index) {
    const ResourceItem& item = card.items[index];
    if (item.type == ResourceItem::Interrupt) {
      if (card.interruptHandle != 0) {
        code = kErrorSecondInterrupt;
        return false;
      }
      // Linux gives no handle of its own: the interrupt number plus one stays non-zero for IRQ 0.
      card.interruptHandle = item.interrupt + 1;
      continue;
    }
    if (item.type != ResourceItem::Memory && item.type != ResourceItem::Io) continue;
    anyMemory = anyMemory || item.type == ResourceItem::Memory;
    // Each item takes the first free space, among the six registers at offsets 16 to 36 and the
    // register at 48, whose value matches its address; an item with no match stays unassigned.
    for (int j = 0; j < 7; ++j) {
      if (card.spaces[j].active) continue;
      const uint32_t baseRegister = ReadConfigReg(card, j < 6 ? 16 + 4 * j : 48);
      if (!BaseRegisterMatches(item, baseRegister)) continue;
      AddressSpace& space = card.spaces[j];
      space.active = true;
      space.item = static_cast<int>(index);
      space.memory = item.type == ResourceItem::Memory;
      space.address = space.memory ? item.kernelAddress : static_cast<uint32_t>(item.physicalAddress);
      space.mask = SizeMask(item.size);
      anyActive = true;
      break;
    }
  }
  // The check fails only when there are memory items and no item, memory or I/O, matched any
  // space.
  if (anyMemory && !anyActive) {
    code = kErrorNoAddressSpace;
    return false;
  }
  return true;
}

void PlxBridge::FillPciCardRecord(const CardHandle& card, PciCardRecord& record) const {
  FillRecordFromItems(card.address, card.items, record);
}

bool PlxBridge::P9080_Open(std::unique_ptr<CardHandle>& card, bool useInterrupt,
                           const PciCardRecord& record) {
  card.reset();
  lastErrorText_.clear();
  // A record from EmptyPciCardRecord is rejected before any driver is opened.
  if (record.slot == kUnusedSlot) {
    lastErrorText_ = "P9080_Open->Invalid physicaladdrmeminfo. Call P9080_CountCards() first!!! \n";
    return false;
  }
  auto opened = std::make_unique<CardHandle>();
  opened->driver = OpenKernelDriver();
  if (!opened->driver) return false;
  opened->address = AddressOfRecord(record.bus, record.slot, record.function);
  if (const std::optional<PciFunctionInfo> info = opened->driver->Find(opened->address))
    opened->items = ResourceItemsOf(*info);
  if (!P9080_CardIsUsable(*opened)) {
    // The code is cleared here; the reason stays in LastErrorText.
    TakeLastErrorCode();
    return false;
  }
  opened->useInterrupt = useInterrupt;
  int32_t status = 0;
  // This second registration keeps the lock; on failure opened is destroyed with its driver and
  // card stays null.
  if (!Register(*opened, status)) return false;
  card = std::move(opened);
  return true;
}

void PlxBridge::P9080_Close(std::unique_ptr<CardHandle>& card) {
  if (!card) return;
  // Unregister closes the locked file before the handle and its driver are destroyed.
  Unregister(*card);
  card.reset();
}

}  // namespace kx24
