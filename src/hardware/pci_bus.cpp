/*
 * Reads PCI functions under a sysfs folder through libpci, which is loaded at run time only while
 * a PciBus holds an Access. Open checks the devices folder, then loads and binds the library,
 * points libpci at the folder and initialises it. Scan and Find filter the sorted list that
 * ScanAll builds, and ReadConfig reads configuration bytes at one address. Every libpci call runs
 * inside Guarded, so a fatal libpci error jumps back, leaves its text in tErrorText and becomes a
 * false or empty result with lastError_ set. Helpers at the end turn a function's ranges and
 * interrupt into resource items and card records.
 */
#include "hardware/pci_bus.h"

extern "C" {
#include <pci/pci.h>
}
#include <dirent.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "platform/loaded_library.h"

namespace kx24 {
namespace {

// libpci's error callback must not return. It jumps back to the guarded call that met the error;
// the guard is per thread, and only plain C frames of libpci lie in between.
thread_local std::jmp_buf* tGuard = nullptr;
// Holds the last fatal libpci message of this thread; callers copy it into lastError_ right after
// a guarded call fails, before another error can overwrite it.
thread_local char tErrorText[512];

// Installed as pci->error: formats the message, then jumps to the innermost guard, whose setjmp
// then returns 1.
__attribute__((noreturn)) void FatalToGuard(char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(tErrorText, sizeof tErrorText, format, arguments);
  va_end(arguments);
  if (tGuard != nullptr) std::longjmp(*tGuard, 1);
  std::abort();  // unreachable: every libpci call runs under a guard
}

// Installed for warnings and debug output, which are dropped.
void Quiet(char*, ...) {}

// Opens and closes the folder only to prove it can be listed; its entries are not read.
bool FolderListable(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

}  // namespace

// libpci is loaded for as long as a bus object is open, and no longer: the program counts its
// cards once at start-up, and a station runs all day.
struct LibPci {
  platform::LoadedLibrary library;
  decltype(&pci_alloc) alloc = nullptr;
  decltype(&pci_init) init = nullptr;
  decltype(&pci_cleanup) cleanup = nullptr;
  decltype(&pci_set_param) set_param = nullptr;
  decltype(&pci_scan_bus) scan_bus = nullptr;
  decltype(&pci_fill_info) fill_info = nullptr;
  decltype(&pci_get_dev) get_dev = nullptr;
  decltype(&pci_free_dev) free_dev = nullptr;
  decltype(&pci_read_block) read_block = nullptr;

  // False with the reason when the library or one of its functions is missing.
  bool Load(std::string& problem) {
    if (!library.Open("libpci.so.3", &problem)) return false;
    // The && chain stops at the first name that cannot be bound, so the pointers after it stay
    // null.
    const bool complete = library.Bind(alloc, "pci_alloc") && library.Bind(init, "pci_init") &&
                          library.Bind(cleanup, "pci_cleanup") && library.Bind(set_param, "pci_set_param") &&
                          library.Bind(scan_bus, "pci_scan_bus") &&
                          library.Bind(fill_info, "pci_fill_info") && library.Bind(get_dev, "pci_get_dev") &&
                          library.Bind(free_dev, "pci_free_dev") &&
                          library.Bind(read_block, "pci_read_block");
    if (!complete) {
      problem = "libpci.so.3 lacks a function the program needs";
      // A partial load closes the library again, so a failed Load leaves nothing loaded.
      library.Close();
    }
    return complete;
  }
};

struct PciBus::Access {
  LibPci lib;
  // Released with lib.cleanup, which must run while lib still holds the loaded code.
  pci_access* pci = nullptr;
};

// Runs body under the error guard; false when libpci reported a fatal error. The body must not
// hold objects with destructors: a fatal error jumps over its frame.
template <typename Body>
bool Guarded(Body&& body) {
  std::jmp_buf guard;
  // The previous guard is saved and put back on both paths, so guarded calls nest and an error
  // reaches only the innermost one.
  std::jmp_buf* const outer = tGuard;
  tGuard = &guard;
  // setjmp returns 0 on the way in and 1 when FatalToGuard jumps back here.
  if (setjmp(guard) != 0) {
    tGuard = outer;
    return false;
  }
  body();
  tGuard = outer;
  return true;
}

PciBus::PciBus(std::string sysfsPath) : sysfsPath_(std::move(sysfsPath)) {}

PciBus::~PciBus() {
  if (access_ != nullptr) {
    pci_access* pci = access_->pci;
    const LibPci& lib = access_->lib;
    // Cleanup runs before the delete because its code lives in the library that deleting Access
    // unloads.
    Guarded([&] { lib.cleanup(pci); });
    delete access_;  // and the library with it
  }
}

bool PciBus::Open() {
  // An already open bus is reused, and lastError_ keeps its text.
  if (access_ != nullptr) return true;
  lastError_.clear();
  if (!FolderListable(sysfsPath_ + "/devices")) {
    lastError_ = "cannot list " + sysfsPath_ + "/devices";
    return false;
  }
  LibPci lib;
  if (!lib.Load(lastError_)) return false;
  pci_access* pci = lib.alloc();
  pci->error = FatalToGuard;
  pci->warning = Quiet;
  pci->debug = Quiet;
  // Forces libpci's sysfs method so that the sysfs.path parameter below decides which tree is
  // read.
  pci->method = PCI_ACCESS_SYS_BUS_PCI;
  // set_param takes non-const char pointers, so the path and the parameter name are copied into
  // writable buffers that live until the guarded call ends.
  std::vector<char> path(sysfsPath_.begin(), sysfsPath_.end());
  path.push_back('\0');
  char parameter[] = "sysfs.path";
  const bool ok = Guarded([&] {
    // The path must be set before init, which starts the access with it.
    lib.set_param(pci, parameter, path.data());
    lib.init(pci);
  });
  if (!ok) {
    // Copied before the guarded cleanup below, whose own error would overwrite tErrorText.
    lastError_ = tErrorText;
    Guarded([&] { lib.cleanup(pci); });
    return false;
  }
  // The library moves into Access, so it stays loaded until the destructor.
  access_ = new Access{std::move(lib), pci};
  return true;
}

std::vector<PciFunctionInfo> PciBus::Scan(uint16_t vendor, uint16_t device) {
  std::vector<PciFunctionInfo> found;
  // Each call walks the full ScanAll list, so the results keep its bus order.
  for (const PciFunctionInfo& info : ScanAll())
    if (info.vendor == vendor && info.device == device) found.push_back(info);
  return found;
}

std::optional<PciFunctionInfo> PciBus::Find(const PciAddress& address) {
  for (const PciFunctionInfo& info : ScanAll())
    if (info.address == address) return info;
  return std::nullopt;
}

std::vector<PciFunctionInfo> PciBus::ScanAll() {
  std::vector<PciFunctionInfo> found;
  if (!Open()) return found;
  pci_access* pci = access_->pci;
  const LibPci& lib = access_->lib;
  // The bus is scanned only once per open bus; later calls reuse the device list libpci kept.
  if (pci->devices == nullptr && !Guarded([&] { lib.scan_bus(pci); })) {
    lastError_ = tErrorText;
    return found;
  }
  for (pci_dev* dev = pci->devices; dev != nullptr; dev = dev->next) {
    PciFunctionInfo info;
    const bool read = Guarded([&] {
      lib.fill_info(dev, PCI_FILL_IDENT | PCI_FILL_IRQ | PCI_FILL_BASES | PCI_FILL_SIZES | PCI_FILL_IO_FLAGS);
    });
    // A device whose fill fails is skipped, not the whole scan.
    if (!read) continue;
    // A negative domain is stored as 0.
    info.address = {dev->bus, dev->dev, dev->func, static_cast<uint32_t>(dev->domain < 0 ? 0 : dev->domain)};
    info.vendor = dev->vendor_id;
    info.device = dev->device_id;
    info.irq = dev->irq;
    for (int i = 0; i < 6; ++i) {
      // Bit 0 of the base value tells I/O from memory; the matching mask strips the flag bits,
      // leaving the range's start address.
      const bool io = (dev->base_addr[i] & PCI_BASE_ADDRESS_SPACE_IO) != 0;
      info.ranges[i].io = io;
      info.ranges[i].address =
          dev->base_addr[i] & (io ? PCI_BASE_ADDRESS_IO_MASK : PCI_BASE_ADDRESS_MEM_MASK);
      info.ranges[i].size = dev->size[i];
    }
    found.push_back(info);
  }
  // Sorting by domain, then bus, slot and function puts 0000:03:00.1 after 0000:03:00.0 and before
  // 0000:04:00.0.
  std::sort(found.begin(), found.end(), [](const PciFunctionInfo& a, const PciFunctionInfo& b) {
    return std::tie(a.address.domain, a.address.bus, a.address.slot, a.address.function) <
           std::tie(b.address.domain, b.address.bus, b.address.slot, b.address.function);
  });
  return found;
}

std::optional<uint32_t> PciBus::ReadConfig(const PciAddress& address, int offset, int width) {
  if (!Open()) return std::nullopt;
  pci_access* pci = access_->pci;
  const LibPci& lib = access_->lib;
  uint32_t value = 0;
  bool read = false;
  const bool ok = Guarded([&] {
    // get_dev builds a device for the address without a scan; it is freed after the read.
    pci_dev* dev = lib.get_dev(pci, static_cast<int>(address.domain), static_cast<int>(address.bus),
                               static_cast<int>(address.slot), static_cast<int>(address.function));
    if (dev != nullptr) {
      uint8_t bytes[4] = {};  // only width bytes are read: the rest must stay zero
      read = lib.read_block(dev, offset, bytes, width) != 0;
      // The bytes are assembled little-endian: a 2-byte read of 0x34 0x12 gives 0x1234, with bytes
      // 2 and 3 still zero.
      value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
      lib.free_dev(dev);
    }
  });
  // A missing device leaves read false, so it yields nothing, just like a failed read.
  if (!ok || !read) return std::nullopt;
  return value;
}

std::string PciBus::ConfigFile(const PciAddress& address) const {
  char name[64];
  // Domain 0, bus 3, slot 0, function 1 gives "/devices/0000:03:00.1/config" under the sysfs
  // folder.
  std::snprintf(name, sizeof name, "/devices/%04x:%02x:%02x.%u/config", address.domain, address.bus,
                address.slot, address.function);
  return sysfsPath_ + name;
}

std::vector<ResourceItem> ResourceItemsOf(const PciFunctionInfo& info) {
  std::vector<ResourceItem> items;
  for (const PciRange& range : info.ranges) {
    // Unused ranges have size 0 and are left out, so items follow range order without gaps.
    if (range.size == 0) continue;
    ResourceItem item;
    item.type = range.io ? ResourceItem::Io : ResourceItem::Memory;
    item.physicalAddress = range.address;
    item.size = range.size;
    item.kernelAddress = static_cast<uint32_t>(range.address);
    items.push_back(item);
  }
  // irq 0 means none, so no interrupt item is made for it.
  if (info.irq > 0) {
    ResourceItem item;
    item.type = ResourceItem::Interrupt;
    item.interrupt = static_cast<uint32_t>(info.irq);
    items.push_back(item);
  }
  return items;
}

// Example: domain 1 with bus 0x03 gives 0x103, and AddressOfRecord splits 0x103 back into bus 0x03
// and domain 1.
uint32_t RecordBusOf(const PciAddress& address) { return address.bus | address.domain << 8; }

PciAddress AddressOfRecord(uint32_t recordBus, uint32_t slot, uint32_t function) {
  return PciAddress{recordBus & 0xFF, slot, function, recordBus >> 8};
}

void FillRecordFromItems(const PciAddress& address, const std::vector<ResourceItem>& items,
                         PciCardRecord& record) {
  record.bus = RecordBusOf(address);
  record.slot = address.slot;
  record.function = address.function;
  record.interrupt = kNoInterrupt;
  uint32_t memory = 0;
  for (const ResourceItem& item : items) {
    if (item.type == ResourceItem::Memory) {
      // Memory items fill the arrays in item order, one index per item.
      record.memorySize[memory] = static_cast<uint32_t>(item.size);
      record.memoryKernelAddress[memory] = item.kernelAddress;
      record.memoryProgramAddress[memory] = item.programAddress;
      record.memoryPhysicalAddress[memory] = static_cast<uint32_t>(item.physicalAddress);
      if (++memory == kMemoryRanges) break;
    } else if (item.type == ResourceItem::Interrupt) {
      record.interrupt = item.interrupt;
    } else {
      // Each I/O item overwrites the I/O fields, so with several the last one is kept.
      record.ioAddress = static_cast<uint32_t>(item.physicalAddress);
      record.ioSize = static_cast<uint32_t>(item.size);
    }
  }
  record.memoryRanges = memory;
}

PciCardRecord EmptyPciCardRecord() {
  PciCardRecord record;
  // Zeroes every byte, padding included, before the slot is marked unused; P9080_Open refuses a
  // record whose slot is still kUnusedSlot.
  std::memset(&record, 0, sizeof record);
  record.slot = kUnusedSlot;
  return record;
}

}  // namespace kx24
