// The whole-text parsers take any bytes; a success means the text was a number to the end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/formatting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t signedValue = 0;
  uint32_t unsignedValue = 0;
  double real = 0;
  for (int base : {0, 2, 8, 10, 16, 36, 1, 37, -5}) {
    TextToInt(text, signedValue, base);
    TextToUInt(text, unsignedValue, base);
  }
  if (TextToDouble(text, real) && text.find('\0') != std::string::npos) std::abort();
  if (TextToInt(text, signedValue, 10)) {
    // What the settings writer stores for the value reads back as the same value.
    int32_t again = 0;
    if (!TextToInt(FixedText(16, 0, signedValue), again, 10) || again != signedValue) std::abort();
  }
  return 0;
}
