// Writes a sample FPGA image in Intel HEX form: mkmcs OUTPUT BYTES CHANNELS
// The data starts with the header "KX24CH" and the channel count (1 or 2), then pseudo-random
// bytes seeded with the channel count; records carry 16 bytes each, with extended linear address
// records every 64 KiB and the end-of-file record last.
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

void Record(std::FILE* out, int type, unsigned address, const unsigned char* data, int count) {
  unsigned sum =
      static_cast<unsigned>(count) + ((address >> 8) & 0xFF) + (address & 0xFF) + static_cast<unsigned>(type);
  std::fprintf(out, ":%02X%04X%02X", count, address & 0xFFFF, type);
  for (int i = 0; i < count; ++i) {
    std::fprintf(out, "%02X", data[i]);
    sum += data[i];
  }
  std::fprintf(out, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkmcs OUTPUT BYTES CHANNELS\n");
    return 2;
  }
  const long bytes = std::atol(argv[2]);
  std::mt19937 random(static_cast<unsigned>(std::atol(argv[3])));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || bytes <= 0) return 1;
  for (long offset = 0; offset < bytes; offset += 16) {
    if (offset % 65536 == 0) {
      const unsigned char upper[2] = {static_cast<unsigned char>(offset >> 24),
                                      static_cast<unsigned char>(offset >> 16)};
      Record(out, 4, 0, upper, 2);
    }
    unsigned char data[16];
    const int count = static_cast<int>(bytes - offset < 16 ? bytes - offset : 16);
    for (int i = 0; i < count; ++i) data[i] = static_cast<unsigned char>(random());
    if (offset == 0) {
      const unsigned char header[7] = {
          'K', 'X', '2', '4', 'C', 'H', static_cast<unsigned char>(std::atol(argv[3]))};
      for (int i = 0; i < count && i < 7; ++i) data[i] = header[i];
    }
    Record(out, 0, static_cast<unsigned>(offset), data, count);
  }
  Record(out, 1, 0, nullptr, 0);
  return std::fclose(out) == 0 ? 0 : 1;
}
