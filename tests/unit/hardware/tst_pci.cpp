// Packed driver records are compared by value (unary +): gtest binds references, and their
// fields are not aligned.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "hardware/card_count.h"
#include "hardware/plx_bridge.h"
#include "test_support/pci_fixture.h"
#include "test_support/program_folder.h"

using namespace kx24;

namespace {

// Count builds a PlxBridge over the fixture bus and lets CountKx24Cards fill the count, the
// problem flag, records and the log. count starts at -1, so a count that was never set shows in
// the result.
class PciCount : public ::testing::Test {
 protected:
  int32_t Count(bool& problem) {
    PlxBridge bridge(pci.root());
    int32_t count = -1;
    CountKx24Cards(bridge, count, problem, records);
    return count;
  }
  ProgramFolder program;
  // Must be declared after program because it is built from program's folder, and members are
  // built in the order they are declared.
  PciFixture pci{program.folder.File("pci")};
  PciCardRecord records[kMaxCards];
};

}  // namespace

TEST_F(PciCount, TwoUsableCards) {
  pci.AddCards(2);
  bool problem = true;
  // problem starts as true, so reading false proves the count wrote it.
  EXPECT_EQ(Count(problem), 2);
  EXPECT_FALSE(problem);
  // A clean count shows no operator message box.
  EXPECT_TRUE(program.operatorStub.boxes.empty());
  const std::string log = program.Log();
  EXPECT_NE(log.find("000000  "), std::string::npos);
  EXPECT_NE(log.find("Counting installed cards for cardname KX-24P2\r\n"), std::string::npos);
  EXPECT_NE(log.find("  Vendor ID 10B5  Device ID 9056  Sub Vendor ID 0372B00B"), std::string::npos);
  EXPECT_NE(log.find("PCI Card Info for Card Index 0\r\nBus      3\r\nSlot     0\r\nFunction 0\r\n"),
            std::string::npos);
  // Each card's log block carries its card index as the prefix.
  EXPECT_NE(log.find("000001  "), std::string::npos) << "the second block carries the number 1";
  EXPECT_NE(log.find("      Mem Physical Address MemIndex(0)  0xFEB00000\r\n"), std::string::npos);
  EXPECT_NE(log.find("      Interrupt     17\r\n      I/O Address   0x0000E000\r\n      I/O Bytes     256"),
            std::string::npos);
  EXPECT_NE(log.find("  Total cards of this type found is 2"), std::string::npos);
  EXPECT_EQ(records[0].bus, 3u);
  EXPECT_EQ(records[1].bus, 4u);
  // The fixture card has two memory ranges; the second is 0x10000 bytes.
  EXPECT_EQ(records[0].memoryRanges, 2u);
  EXPECT_EQ(records[0].memorySize[1], 0x10000u);
  // Record slots beyond the cards found keep kUnusedSlot.
  EXPECT_EQ(records[2].slot, kUnusedSlot);
}

// Servers with several PCI segments: a card in domain 1 is found, opened and locked through its
// own address, apart from a card with the same bus number in domain 0.
TEST_F(PciCount, CardsInAnotherDomainAreCounted) {
  pci.AddCards(1);  // 0000:03:00.0
  FixtureCard second;
  second.domain = 1;
  second.bars[0].address = 0xFE000000;
  pci.Add(second);  // 0001:03:00.0
  bool problem = true;
  EXPECT_EQ(Count(problem), 2);
  EXPECT_FALSE(problem);
  // AddressOfRecord recovers the domain from the record's packed fields: the first card is in
  // domain 0 and the second in domain 1, both on bus 3, slot 0, function 0.
  EXPECT_EQ(AddressOfRecord(records[0].bus, records[0].slot, records[0].function), (PciAddress{3, 0, 0, 0}));
  EXPECT_EQ(AddressOfRecord(records[1].bus, records[1].slot, records[1].function), (PciAddress{3, 0, 0, 1}));
  EXPECT_EQ(records[1].memoryPhysicalAddress[0], 0xFE000000u);
  const std::string log = program.Log();
  EXPECT_NE(log.find("PCI Card Info for Card Index 0\r\nBus      3\r\n"), std::string::npos)
      << "domain 0 as before";
  // A nonzero domain is logged in front of the bus as domain:bus.
  EXPECT_NE(log.find("PCI Card Info for Card Index 1\r\nBus      0001:03\r\n"), std::string::npos);
  PciBus bus(pci.root());
  EXPECT_EQ(bus.ConfigFile({3, 0, 0, 1}), pci.root() + "/devices/0001:03:00.0/config");
  // Offset 0x10 is BAR0; its low four bits are flag bits, so they are masked off before the base
  // address is compared.
  EXPECT_EQ(bus.ReadConfig({3, 0, 0, 1}, 0x10, 4).value_or(0) & ~0xFu, 0xFE000000u);
}

TEST_F(PciCount, OtherSubsystemWordsAndDevicesAreIgnored) {
  FixtureCard other;
  // Same device, but the subsystem word differs, so the card is not one of ours; the second device
  // has a different device ID.
  other.subsystem = 0x12345678;
  pci.Add(other);
  FixtureCard network;
  network.bus = 5;
  network.device = 0x1234;
  pci.Add(network);
  bool problem = false;
  EXPECT_EQ(Count(problem), 0);
  EXPECT_EQ(program.LogCount("NO CARDS TO LOG INFO ON"), 1);
  // Ignored devices write no per-card block to the log.
  EXPECT_EQ(program.LogCount("  ----\r\n"), 0) << "silently";
}

TEST_F(PciCount, SevenCardsStopAtSix) {
  // Seven cards are present, but the count stops at six.
  pci.AddCards(7);
  bool problem = false;
  EXPECT_EQ(Count(problem), 6);
}

TEST_F(PciCount, NoDevicesFolderCountsNothing) {
  // Without a devices folder the count is 0, and the total line is still logged.
  std::filesystem::remove_all(pci.root());
  bool problem = false;
  EXPECT_EQ(Count(problem), 0);
  EXPECT_NE(program.Log().find("  Total cards of this type found is 0"), std::string::npos);
}

TEST_F(PciCount, BrokenFixtureFilesNeverEndTheProgram) {
  pci.AddCards(3);
  // The second card's config is cut to 10 bytes and the third card's resource file is removed, so
  // at most the first card can count; the test only asks that the result stays in range and the
  // program goes on.
  std::filesystem::resize_file(pci.root() + "/devices/0000:04:00.0/config", 10);  // short
  std::filesystem::remove(pci.root() + "/devices/0000:05:00.0/resource");
  bool problem = false;
  const int32_t count = Count(problem);
  EXPECT_LE(count, 1);
  EXPECT_GE(count, 0);
}

TEST_F(PciCount, ALockedCardIsNotCountedAndIsLogged) {
  pci.AddCards(1);
  const int fd = open((pci.root() + "/devices/0000:03:00.0/config").c_str(), O_RDONLY);
  // Another descriptor holds an exclusive flock on the card's config file, so the count must skip
  // that card and log the 000005 line and the failure text.
  ASSERT_EQ(flock(fd, LOCK_EX), 0) << "another program drives the card";
  bool problem = false;
  EXPECT_EQ(Count(problem), 0);
  close(fd);
  EXPECT_NE(program.Log().find("000005  "), std::string::npos);
  EXPECT_EQ(program.LogCount("P9080_CardIsUsable->Failed locking device.\n"), 1);
  EXPECT_EQ(program.LogCount("      For Vendor ID : 10B5  Device ID : 9056"), 1);
}

// One usable card on a fixture bus, and a handle on it as the count would leave it.
struct OneCard {
  // AddCards(1) puts the card at bus 3, slot 0, function 0, which is the address the handle is
  // given, and the handle reads the bus through its own PciBus.
  OneCard() {
    pci.AddCards(1);
    card.driver = std::make_unique<PciBus>(pci.root());
    card.address = {3, 0, 0};
  }
  TempFolder folder;
  PciFixture pci{folder.File("pci")};
  PlxBridge bridge{pci.root()};
  CardHandle card;
};

TEST(PlxBridge, CheckCardItemsTable) {
  OneCard bus;
  PlxBridge& bridge = bus.bridge;
  CardHandle& card = bus.card;
  using Item = ResourceItem;
  // matching has the fixture card's first memory address (0xFEB00000, as logged when counting);
  // stray matches no range on the card.
  const Item interrupt{Item::Interrupt, 0, 0, 0, 0, 17};
  const Item matching{Item::Memory, 0xFEB00000, 0x200, 0xFEB00000, 0, 0};
  const Item stray{Item::Memory, 0xC0000000, 0x1000, 0xC0000000, 0, 0};
  const Item port{Item::Io, 0xE000, 0x100, 0, 0, 0};
  struct Case {
    std::vector<Item> items;
    bool usable;
    int32_t code;
  };
  // A second interrupt or memory that matches nothing makes the card unusable with its own code;
  // one matching memory item, an I/O item alone or an empty list is enough.
  const Case cases[] = {
      {{interrupt, matching, port}, true, 0},
      {{matching, interrupt}, true, 0},
      {{interrupt, matching, interrupt}, false, kErrorSecondInterrupt},
      {{stray}, false, kErrorNoAddressSpace},
      {{stray, matching}, true, 0},  // one matching memory item is enough
      {{port}, true, 0},
      {{}, true, 0},
  };
  for (const Case& c : cases) {
    card.items = c.items;
    int32_t code = -1;
    EXPECT_EQ(bridge.CheckCardItems(card, code), c.usable) << c.items.size();
    EXPECT_EQ(code, c.code);
  }
  card.items = {matching};
  int32_t code = 0;
  ASSERT_TRUE(bridge.CheckCardItems(card, code));
  // A 0x200-byte matching range turns space 0 on with mask 0x1FF, which is the size minus 1.
  EXPECT_TRUE(card.spaces[0].active);
  EXPECT_EQ(card.spaces[0].mask, 0x1FFu);
}

TEST(PlxBridge, RecordKeepsEightRangesAndTheInterrupt) {
  std::vector<ResourceItem> items;
  items.push_back({ResourceItem::Interrupt, 0, 0, 0, 0, 11});
  for (uint32_t i = 0; i < 9; ++i)
    items.push_back({ResourceItem::Memory, uint64_t{0x1000} * (i + 1), 0x10, 0x1000u * (i + 1), 0, 0});
  items.push_back({ResourceItem::Io, 0xD000, 0x20, 0, 0, 0});  // after the eighth: not examined
  PciCardRecord record = EmptyPciCardRecord();
  FillRecordFromItems({1, 2, 3}, items, record);
  EXPECT_EQ(record.memoryRanges, 8u);
  // Only the first eight memory items are kept; the eighth (index 7) has address 0x1000 * 8 =
  // 0x8000.
  EXPECT_EQ(record.memoryPhysicalAddress[7], 0x8000u);
  EXPECT_EQ(record.interrupt, 11u);
  EXPECT_EQ(record.ioAddress, 0u);
  // The address's second member becomes the record's slot.
  EXPECT_EQ(record.slot, 2u);
}

TEST(PlxBridge, ConfigReadWidths) {
  struct Case {
    int offset, width, readOffset;
  };
  // ConfigRegWidth maps each listed offset to a read width at the same offset; an unlisted offset
  // such as 5 gives width 2 at offset 0.
  const Case cases[] = {{0, 4, 0},   {2, 2, 2},   {8, 1, 8},   {9, 3, 9},
                        {44, 4, 44}, {46, 2, 46}, {63, 2, 63}, {5, 2, 0}};
  for (const Case& c : cases) {
    int readOffset = -1;
    EXPECT_EQ(ConfigRegWidth(c.offset, readOffset), c.width) << c.offset;
    EXPECT_EQ(readOffset, c.readOffset) << c.offset;
  }
  OneCard bus;
  PlxBridge& bridge = bus.bridge;
  CardHandle& card = bus.card;
  // A 4-byte read at offset 0 holds the device ID in its high half and the vendor ID in its low
  // half, the same IDs the count logs.
  EXPECT_EQ(bridge.ReadConfigReg(card, 0), 0x905610B5u);
  EXPECT_EQ(bridge.ReadConfigReg(card, 5), 0x10B5u) << "an unlisted offset reads 2 bytes at 0";
  EXPECT_EQ(bridge.ReadConfigReg(card, 44), 0x0372B00Bu);
  EXPECT_EQ(bridge.ReadConfigReg(card, 46), 0x0372u);
}

TEST(PlxBridge, OpenNeedsACountedRecord) {
  TempFolder folder;
  PciFixture pci(folder.File("pci"));
  pci.AddCards(1);
  PlxBridge bridge(pci.root());
  std::unique_ptr<CardHandle> card;
  // An empty record has no memory information, so Open refuses it and points to counting first.
  EXPECT_FALSE(bridge.P9080_Open(card, true, EmptyPciCardRecord()));
  EXPECT_EQ(bridge.LastErrorText(),
            "P9080_Open->Invalid physicaladdrmeminfo. Call P9080_CountCards() first!!! \n");
  PciCardRecord records[kMaxCards];
  // The vendor ID, device ID and subsystem word are the fixture card's, so exactly one card is
  // found.
  ASSERT_EQ(bridge.P9080_CountCards(0x10B5, 0x9056, 0x0372B00B, kMaxCards, records), 1);
  ASSERT_TRUE(bridge.P9080_Open(card, true, records[0]));
  ASSERT_NE(card, nullptr);
  std::unique_ptr<CardHandle> second;
  // The card is locked while a handle is open, so a second open fails until Close.
  EXPECT_FALSE(bridge.P9080_Open(second, true, records[0])) << "the first handle holds the card";
  bridge.P9080_Close(card);
  // Close also resets the caller's pointer to null.
  EXPECT_EQ(card, nullptr);
  EXPECT_TRUE(bridge.P9080_Open(second, true, records[0]));
  bridge.P9080_Close(second);
}
