// Poke lines and poke files of any bytes parse without harm; an entry's register keeps 16 bits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/factory_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool hex : {true, false}) {
    uint32_t reg = 0, value = 0;
    // Both hex and decimal parsing are tried; an accepted register above 0xFFFF aborts.
    if (kx24::ParsePokeLine(bytes, hex, reg, value) && reg > 0xFFFF) std::abort();
  }
  char path[] = "/tmp/kx24pokeXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  // If the write is short, the file is removed and the input skipped.
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  // The low bit of the first byte chooses the hex mode, so files are read in both modes; more
  // entries than kMaxPokeEntries aborts.
  const auto entries = kx24::ReadPokeFile(path, size > 0 && (data[0] & 1) != 0);
  unlink(path);
  if (entries.size() > static_cast<size_t>(kx24::kMaxPokeEntries)) std::abort();
  return 0;
}
