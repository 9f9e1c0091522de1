// Lines read from any bytes never hold CR or LF, fit their buffer, and the reader always ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings_file/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t bufferSize = 2 + data[0] % 100;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (stream == nullptr) return 0;
  std::string line;
  size_t lines = 0;
  while (ReadTextLine(stream, line, bufferSize)) {
    if (line.size() >= bufferSize || line.find_first_of("\r\n") != std::string::npos) std::abort();
    if (++lines > size) std::abort();
  }
  if (!line.empty()) std::abort();
  std::fclose(stream);
  return 0;
}
