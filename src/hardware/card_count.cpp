/*
 * Counts the cards of one vendor, device and subsystem through the PLX bridge and writes each step
 * to the error log: the search keys, one text block per card found, then a total line. When
 * interrupts are checked, each card found is opened and closed again as a test, and a failed open
 * sets the caller's problem flag and extends the total line. CountKx24Cards supplies this
 * product's identifiers and the six-card limit, and tells the operator when any card failed.
 */
#include "hardware/card_count.h"

#include "hardware/pci_bus.h"
#include "support/error_log.h"
#include "support/formatting.h"
#include "support/operator_interaction.h"

namespace kx24 {
namespace {

// Domain 0 shows the plain bus number; another domain shows "domain:bus" in hexadecimal, as
// Linux names PCI addresses.
std::string BusText(uint32_t recordBus) {
  // Slot and function are passed as 0 because only the domain and bus of the result are used.
  const PciAddress address = AddressOfRecord(recordBus, 0, 0);
  if (address.domain == 0) return FixedText(5, 0, address.bus);
  // Four hexadecimal digits of the domain, a colon, then two of the bus.
  return HexText(static_cast<int32_t>(address.domain), 4, false) + ":" +
         HexText(static_cast<int32_t>(address.bus), 2, false);
}

// Byte-exact: see docs/compatibility.md#log-texts
std::string PciCardText(int32_t index, const PciCardRecord& record) {
  std::string text;
  // Each row ends with CR LF, and the whole block goes to the log in one call.
  auto line = [&text](const std::string& row) { text += row + "\r\n"; };
  line("PCI Card Info for Card Index " + FixedText(3, 0, index));
  line("Bus      " + BusText(record.bus));
  line("Slot     " + FixedText(5, 0, record.slot));
  line("Function " + FixedText(5, 0, record.function));
  line("  Physical Info for card ->");
  line("   NumMemAddresses " + FixedText(8, 0, record.memoryRanges));
  // Only the first two of the record's eight memory ranges are printed, whatever memoryRanges
  // holds.
  for (int k = 0; k < 2; ++k) {
    const std::string memIndex = "MemIndex(" + FixedText(2, 0, k) + ")  ";
    line("      Mem Bytes            " + memIndex + FixedText(8, 0, record.memorySize[k]));
    line("      Mem Address          " + memIndex +
         HexText(static_cast<int32_t>(record.memoryKernelAddress[k]), 8, true));
    line("      Mem Direct           " + memIndex +
         HexText(static_cast<int32_t>(record.memoryProgramAddress[k]), 8, true));
    line("      Mem Physical Address " + memIndex +
         HexText(static_cast<int32_t>(record.memoryPhysicalAddress[k]), 8, true));
  }
  line("      Interrupt     " + FixedText(8, 0, record.interrupt));
  line("      I/O Address   " + HexText(static_cast<int32_t>(record.ioAddress), 8, true));
  line("      I/O Bytes     " + FixedText(8, 0, record.ioSize));
  return text;
}

}  // namespace

void LogPciCardInfo(int32_t count, const PciCardRecord* records) {
  // A zero or negative count logs this single line instead of any card blocks.
  if (count <= 0) {
    ErrLogLine("NO CARDS TO LOG INFO ON", 0);
    return;
  }
  // At most kMaxCards records are read, even when count is larger.
  for (int32_t i = 0; i < count && i < kMaxCards; ++i) ErrLogInfo(PciCardText(i, records[i]), i, false);
}

int32_t CountInstalledCards(PlxBridge& bridge, const std::string& cardName, bool checkInterrupts,
                            uint16_t vendor, uint16_t device, uint32_t subsystem, bool& problem, int maximum,
                            PciCardRecord* records) {
  problem = false;
  ErrLogInfo("Counting installed cards for cardname " + cardName, 0, false);
  ErrLogInfo("  Vendor ID " + HexText(vendor, 4, false) + "  Device ID " + HexText(device, 4, false) +
                 "  Sub Vendor ID " + HexText(static_cast<int32_t>(subsystem), 8, false),
             0, false);
  // maximum is handed on to the bridge, which fills records; the count it returns is logged and
  // returned unchanged.
  const int32_t count = bridge.P9080_CountCards(vendor, device, subsystem, maximum, records);
  LogPciCardInfo(count, records);
  std::string total = "  Total cards of this type found is " + FixedText(2, 0, count);
  if (checkInterrupts) {
    for (int32_t i = 0; i < count; ++i) {
      std::unique_ptr<CardHandle> card;
      // The open is the test: a failed open is logged as an error with the card's 1-based number,
      // and the loop goes on to the next card.
      if (!bridge.P9080_Open(card, true, records[i])) {
        ErrLogError("  Cannot find an interrupt for card " + FixedText(2, 0, i + 1) +
                        " You Need to fix this problem (see device manager) and reboot",
                    i + 1, true);
        problem = true;
      }
      // Close follows every open attempt, failed or not.
      bridge.P9080_Close(card);
    }
    // The warning is added once, however many cards failed.
    if (problem) total += "  BUT you need to fix the interrupt problem first";
  }
  ErrLogInfo(total, 0, false);
  return count;
}

void CountKx24Cards(PlxBridge& bridge, int32_t& count, bool& problem, PciCardRecord* records) {
  count = CountInstalledCards(bridge, "KX-24P2", true, kPlxVendorId, kPlxDeviceId, kKx24SubsystemWord,
                              problem, kMaxCards, records);
  // problem is set only by the interrupt check, which this call always requests.
  if (problem)
    Operator().ShowPlainMessage(
        "Found a card with a problem (probably in DOS mode).  See Error Log\r\n"
        "You Need to REBOOT the PC");
}

}  // namespace kx24
