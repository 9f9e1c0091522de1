#pragma once
// A sysfs PCI tree in a folder, as libpci reads it: "<root>/devices/<address>/{config,resource,
// irq,vendor,device,class}".
#include <cstdint>
#include <string>
#include <vector>

struct FixtureBar {
  uint64_t address = 0;
  uint64_t size = 0;
  bool io = false;
};

struct FixtureCard {
  unsigned domain = 0;
  unsigned bus = 3;
  unsigned slot = 0;
  unsigned function = 0;
  uint16_t vendor = 0x10B5;
  uint16_t device = 0x9056;
  uint32_t subsystem = 0x0372B00B;
  int irq = 17;
  std::vector<FixtureBar> bars = {
      {0xFEB00000, 0x200, false}, {0xE000, 0x100, true}, {0xFEA00000, 0x10000, false}};
};

class PciFixture {
 public:
  explicit PciFixture(std::string root);
  // Writes the card's folder; the base address registers in its configuration space match its
  // resources, as a real card's do.
  std::string Add(const FixtureCard& card);
  // n usable cards on buses 3, 4, ...
  void AddCards(int n);
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};
