// Reading one key of a 100-key settings file, and writing one key of it.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/profile_file.h"

namespace {

// Ten sections of ten keys each, with CRLF endings. Key k holds 70000000+k followed by .000000000,
// so Key3 holds 70000003.000000000.
std::string HundredKeyFile() {
  std::string pattern = "/tmp/kx24bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  std::string path = pattern + "/Kx24Options.opt";
  std::ofstream out(path, std::ios::binary);
  for (int section = 0; section < 10; ++section) {
    out << "[Section" << section << "]\r\n";
    for (int key = 0; key < 10; ++key) out << "Key" << key << "=" << 70000000 + key << ".000000000\r\n";
  }
  return path;
}

// The text before the last '/' is the folder from mkdtemp, which is removed once it is empty.
void Remove(const std::string& path) {
  unlink(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

void BM_ReadOneKey(benchmark::State& state) {
  const std::string path = HundredKeyFile();
  // Section9/Key9 is the last key in the file.
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::GetProfileString(path, "Section9", "Key9", "BOGUS SECTION or KEY"));
  Remove(path);
}
BENCHMARK(BM_ReadOneKey);

void BM_WriteOneKey(benchmark::State& state) {
  const std::string path = HundredKeyFile();
  int value = 0;
  // ++value gives a new value on each iteration, so every write changes the file.
  for (auto _ : state) platform::WriteProfileString(path, "Section5", "Key5", std::to_string(++value));
  Remove(path);
}
BENCHMARK(BM_WriteOneKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
