#pragma once
// Checks an FPGA image file in Intel HEX form (".mcs").
#include <cstddef>
#include <string>

namespace kx24::emulator {

struct HexImage {
  bool valid = false;
  size_t dataBytes = 0;
  int channels = 0;     // from the image's "KX24CH" header: 1 or 2; 0 when it has none
  std::string problem;  // why the image is not valid
};

// The first data bytes of an image built for a card: "KX24CH" and the channel count.
inline constexpr const char* kImageHeader = "KX24CH";

// Record syntax, checksums and the end-of-file record; a missing, empty or truncated file fails.
HexImage CheckIntelHexFile(const std::string& path);
HexImage CheckIntelHexText(const std::string& text);

}  // namespace kx24::emulator
