#pragma once
// PCI functions as Linux reports them, read through libpci's sysfs access method.
//
// The sysfs folder is a constructor argument (libpci's "sysfs.path"), so tests and the card
// emulator can work on fixture trees "<path>/devices/<address>/{config,resource,irq,vendor,...}".
// libpci's fatal errors never end the program: they fail the call that met them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hardware/driver_records.h"

namespace kx24 {

inline constexpr const char* kDefaultSysfsPath = "/sys/bus/pci";

struct PciAddress {
  uint32_t bus = 0;
  uint32_t slot = 0;
  uint32_t function = 0;
  uint32_t domain = 0;  // the PCI segment; machines with several host bridges have more than 0

  bool operator==(const PciAddress&) const = default;
};

// A card record has no field for the domain: it travels in the bits above the 8-bit bus number,
// so that domain 0 keeps the plain bus number.
uint32_t RecordBusOf(const PciAddress& address);
PciAddress AddressOfRecord(uint32_t recordBus, uint32_t slot, uint32_t function);

struct PciRange {
  uint64_t address = 0;  // without the flag bits
  uint64_t size = 0;
  bool io = false;
};

struct PciFunctionInfo {
  PciAddress address;
  uint16_t vendor = 0;
  uint16_t device = 0;
  int irq = 0;  // 0: none
  PciRange ranges[6];
};

// One item of a card's resource list, as a kernel driver reports it.
struct ResourceItem {
  enum Type : uint32_t { Interrupt = 1, Memory = 2, Io = 3 } type = Memory;
  uint64_t physicalAddress = 0;  // memory: physical address; I/O: port address
  uint64_t size = 0;
  uint32_t kernelAddress = 0;
  uint32_t programAddress = 0;
  uint32_t interrupt = 0;
};

class PciBus {
 public:
  explicit PciBus(std::string sysfsPath = kDefaultSysfsPath);
  ~PciBus();
  PciBus(const PciBus&) = delete;
  PciBus& operator=(const PciBus&) = delete;

  // Starts libpci over the folder; false when its devices folder cannot be listed.
  bool Open();
  // The functions with that vendor and device, in bus order. A function whose files cannot be
  // read is left out.
  std::vector<PciFunctionInfo> Scan(uint16_t vendor, uint16_t device);
  // The function at that address, whatever its identity.
  std::optional<PciFunctionInfo> Find(const PciAddress& address);
  // width 1, 2, 3 or 4 bytes at the offset; nothing when it cannot be read.
  std::optional<uint32_t> ReadConfig(const PciAddress& address, int offset, int width);

  std::string ConfigFile(const PciAddress& address) const;
  const std::string& LastError() const { return lastError_; }

 private:
  struct Access;
  std::vector<PciFunctionInfo> ScanAll();
  std::string sysfsPath_;
  std::string lastError_;
  Access* access_ = nullptr;
};

// Memory and I/O ranges in order, then the interrupt when there is one. Linux maps no range for
// the program, so the program address is 0; the kernel address is the low 32 bits of the
// physical one.
std::vector<ResourceItem> ResourceItemsOf(const PciFunctionInfo& info);

// Position and resources into the record: interrupt kNoInterrupt unless an interrupt item sets
// it, at most eight memory ranges (the walk stops after the eighth).
void FillRecordFromItems(const PciAddress& address, const std::vector<ResourceItem>& items,
                         PciCardRecord& record);

// A record no card filled: all zero, slot kUnusedSlot.
PciCardRecord EmptyPciCardRecord();

}  // namespace kx24
