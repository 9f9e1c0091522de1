#pragma once
// Counting this product's cards on the PCI bus, with the log lines of every step.
#include <cstdint>
#include <string>

#include "hardware/driver_records.h"
#include "hardware/plx_bridge.h"

namespace kx24 {

inline constexpr uint16_t kPlxVendorId = 0x10B5;
inline constexpr uint16_t kPlxDeviceId = 0x9056;
inline constexpr uint32_t kKx24SubsystemWord = 0x0372B00B;

int32_t CountInstalledCards(PlxBridge& bridge, const std::string& cardName, bool checkInterrupts,
                            uint16_t vendor, uint16_t device, uint32_t subsystem, bool& problem, int maximum,
                            PciCardRecord* records);
// At most six cards; a card that cannot be opened again gives the problem box.
void CountKx24Cards(PlxBridge& bridge, int32_t& count, bool& problem, PciCardRecord* records);
void LogPciCardInfo(int32_t count, const PciCardRecord* records);

}  // namespace kx24
