#pragma once
// Checks an FPGA image file in Intel HEX form (".mcs").
#include <cstddef>
#include <string>

namespace kx24::emulator {

struct HexImage {
  bool valid = false;
  size_t dataBytes = 0;
  std::string problem;  // why the image is not valid
};

// Record syntax, checksums and the end-of-file record; a missing, empty or truncated file fails.
HexImage CheckIntelHexFile(const std::string& path);
HexImage CheckIntelHexText(const std::string& text);

}  // namespace kx24::emulator
