// A PCI function whose sysfs files hold any bytes is scanned and read without harm: the config
// space, the resource list and the interrupt file come from the input, split by "\n@@\n".
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hardware/pci_bus.h"

namespace {

// One temporary tree serves the whole process; it is made on the first input and reused after
// that. It holds a single function folder at 0000:03:00.0 under devices, and a failed mkdtemp
// aborts.
const std::string& Root() {
  static const std::string root = [] {
    char pattern[] = "/tmp/kx24pciXXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    std::filesystem::create_directories(std::string(made) + "/devices/0000:03:00.0");
    return std::string(made);
  }();
  return root;
}

// The parts are split by "\n@@\n"; for "a\n@@\nb", index 0 gives "a", index 1 gives "b" and index
// 2 gives "".
std::string Part(const std::string& bytes, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t at = bytes.find("\n@@\n", start);
    if (at == std::string::npos) return "";
    start = at + 4;
  }
  const size_t end = bytes.find("\n@@\n", start);
  return bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string device = Root() + "/devices/0000:03:00.0/";
  const char* const files[] = {"config", "resource", "irq", "vendor", "device"};
  // Every input rewrites all five files, so nothing from an earlier input is left behind; files
  // whose part is missing are left empty.
  for (int i = 0; i < 5; ++i) std::ofstream(device + files[i], std::ios::binary) << Part(bytes, i);
  kx24::PciBus bus(Root());
  // If the bus cannot be opened on this tree, the input is finished.
  if (!bus.Open()) return 0;
  for (const kx24::PciFunctionInfo& info : bus.Scan(0x10B5, 0x9056)) {
    // The offsets run past 256 bytes. A read of one or two bytes that returns bits above its width
    // aborts.
    for (int offset = 0; offset < 260; offset += 1)
      for (int width : {1, 2, 4})
        if (const auto value = bus.ReadConfig(info.address, offset, width);
            value && width < 4 && *value >> (8 * width))
          std::abort();
    // Only the absence of a crash is checked while the resource list is turned into a record.
    kx24::PciCardRecord record = kx24::EmptyPciCardRecord();
    kx24::FillRecordFromItems(info.address, kx24::ResourceItemsOf(info), record);
  }
  return 0;
}
