#pragma once
// The card's PCI bridge layer: counts the cards of this product on the bus, checks that each
// one can be registered with its interrupt and address spaces, and records its resources.
//
// On Linux the "kernel driver" is libpci over sysfs: opening it means the devices folder can be
// listed; registering a card opens its configuration file and takes an exclusive advisory lock
// on it, so that two programs never drive one card.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/driver_records.h"
#include "hardware/pci_bus.h"

namespace kx24 {

// Last error codes of the layer.
inline constexpr int32_t kErrorNoDriver = 1;
inline constexpr int32_t kErrorNotLocked = 5;
inline constexpr int32_t kErrorSecondInterrupt = 6;
inline constexpr int32_t kErrorNoAddressSpace = 7;
inline constexpr int32_t kErrorRegister = 9;

struct AddressSpace {
  bool active = false;
  int item = -1;
  bool memory = false;
  uint32_t address = 0;
  uint32_t mask = 0;
};

struct CardHandle {
  std::unique_ptr<PciBus> driver;
  bool useInterrupt = false;
  PciAddress address;
  std::vector<ResourceItem> items;
  AddressSpace spaces[7];  // six base address registers and the expansion ROM
  uint32_t interruptHandle = 0;
  int registration = -1;  // the locked configuration file while registered
};

class PlxBridge {
 public:
  explicit PlxBridge(std::string sysfsPath = kDefaultSysfsPath) : sysfsPath_(std::move(sysfsPath)) {}

  int32_t P9080_CountCards(uint16_t vendor, uint16_t device, uint32_t subsystem, int maximum,
                           PciCardRecord* records);
  bool P9080_CardIsUsable(CardHandle& card);
  bool CheckCardItems(CardHandle& card, int32_t& code);
  void FillPciCardRecord(const CardHandle& card, PciCardRecord& record) const;
  bool P9080_Open(std::unique_ptr<CardHandle>& card, bool useInterrupt, const PciCardRecord& record);
  void P9080_Close(std::unique_ptr<CardHandle>& card);
  uint32_t ReadConfigReg(CardHandle& card, int offset);
  int32_t TakeLastErrorCode();
  const std::string& LastErrorText() const { return lastErrorText_; }

 private:
  std::unique_ptr<PciBus> OpenKernelDriver();
  bool Register(CardHandle& card, int32_t& status);
  void Unregister(CardHandle& card);
  void Fail(int32_t code, const std::string& text);

  std::string sysfsPath_;
  int32_t lastErrorCode_ = 0;
  std::string lastErrorText_;
};

// The width in bytes that a configuration read uses for an offset, and the offset it reads.
int ConfigRegWidth(int offset, int& readOffset);

}  // namespace kx24
