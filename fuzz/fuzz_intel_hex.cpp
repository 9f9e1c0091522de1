// FPGA image files of any bytes are checked without harm; a valid image holds the data its
// records announce, never more than the text could carry.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kx24::emulator::HexImage image = kx24::emulator::CheckIntelHexText(text);
  if (image.valid && (image.dataBytes == 0 || image.dataBytes > size / 2)) std::abort();
  if (!image.valid && image.problem.empty()) std::abort();
  return 0;
}
