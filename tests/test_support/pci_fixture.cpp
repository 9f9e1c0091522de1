/*
 * Builds a directory tree in the sysfs PCI layout. The constructor makes the devices folder and a
 * marker file. Add writes one card's folder. AddCards adds several default cards on consecutive
 * buses. Each card's configuration space and its resource file are both derived from the same bar
 * list, so the two agree.
 */
#include "test_support/pci_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

// Creates root/devices and a KX24_FIXTURE marker file at the root.
PciFixture::PciFixture(std::string root) : root_(std::move(root)) {
  std::filesystem::create_directories(root_ + "/devices");
  std::ofstream(root_ + "/KX24_FIXTURE") << "a fixture PCI tree: the stand-in library emulates its cards\n";
}

std::string PciFixture::Add(const FixtureCard& card) {
  char name[32];
  // Folder name in the form domain:bus:slot.function; the default card gives 0000:03:00.0.
  std::snprintf(name, sizeof name, "%04x:%02x:%02x.%u", card.domain, card.bus, card.slot, card.function);
  std::string folder = root_ + "/devices/" + name;
  std::filesystem::create_directories(folder);

  // 256 bytes of configuration space, all zero except the fields put32 writes below, each stored
  // low byte first.
  unsigned char config[256] = {};
  auto put32 = [&config](int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) config[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  // Vendor goes in the low 16 bits and device in the high 16, so the default card gives
  // 0x905610B5.
  put32(0, static_cast<uint32_t>(card.vendor) | static_cast<uint32_t>(card.device) << 16);
  put32(0x2C, card.subsystem);
  std::ofstream resource(folder + "/resource");
  // There are always six resource lines, one per base address register. A missing bar, or one of
  // size 0, gets an all-zero line and leaves its register zero.
  for (size_t i = 0; i < 6; ++i) {
    char line[96];
    if (i < card.bars.size() && card.bars[i].size > 0) {
      const FixtureBar& bar = card.bars[i];
      // Bit 0 of the register marks an I/O bar; the default second bar writes 0xE001.
      put32(0x10 + 4 * static_cast<int>(i), static_cast<uint32_t>(bar.address) | (bar.io ? 1u : 0u));
      // Each line holds start, end and flags, where end is start + size - 1: 0xFEB00000 with size
      // 0x200 ends at 0xFEB001FF.
      std::snprintf(
          line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(bar.address),
          static_cast<unsigned long long>(bar.address + bar.size - 1), bar.io ? 0x40101ULL : 0x40200ULL);
    } else {
      std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", 0ULL, 0ULL, 0ULL);
    }
    resource << line;
  }
  std::ofstream(folder + "/config", std::ios::binary)
      .write(reinterpret_cast<const char*>(config), sizeof config);
  char text[32];
  std::snprintf(text, sizeof text, "0x%04x\n", card.vendor);
  std::ofstream(folder + "/vendor") << text;
  std::snprintf(text, sizeof text, "0x%04x\n", card.device);
  std::ofstream(folder + "/device") << text;
  std::ofstream(folder + "/irq") << card.irq << "\n";
  std::ofstream(folder + "/class") << "0x068000\n";
  return folder;
}

// Card i sits on bus 3 + i. Its first and third bars move by i × 0x100000 and its second by i ×
// 0x100, so card 1's first bar is at 0xFEC00000 and its second at 0xE100. An n of 0 or less adds
// nothing.
void PciFixture::AddCards(int n) {
  for (int i = 0; i < n; ++i) {
    FixtureCard card;
    card.bus = 3 + static_cast<unsigned>(i);
    card.bars[0].address += 0x100000ULL * static_cast<unsigned>(i);
    card.bars[2].address += 0x100000ULL * static_cast<unsigned>(i);
    card.bars[1].address += 0x100ULL * static_cast<unsigned>(i);
    Add(card);
  }
}
