// Lines per second through ErrLogInfo, against the limit of a plain write(2) of the same bytes to
// the same kind of file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/working_directory.h"
#include "support/error_log.h"

namespace {

// Shared by both benchmarks. BM_PlainWrite adds a fixed counter-and-time prefix and a CRLF, so
// both write lines of similar length.
const std::string kText = "Card 1 - Q900Api_GetKx24StatusValues ok, output carrier 70000.0 kHz";

// mkdtemp fills the XXXXXX in place, so the string must stay writable. Without a folder no
// benchmark can run, hence the abort.
std::string ScratchFolder() {
  std::string pattern = "/tmp/kx24bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void BM_ErrLogInfo(benchmark::State& state) {
  const std::string folder = ScratchFolder();
  // The cleanup below expects Kx24UDCvt.Log directly in this folder, so the directory change comes
  // before ErrLogStart.
  if (!platform::ChangeDirectory(folder)) std::abort();
  const std::unique_ptr<veskerrorlog> log =
      ErrLogStart(false, "2.12", nullptr, "Kx24UDCvt", "\\SYSTEM\\ERLOGS\\", "Kx24UDCvt");
  for (auto _ : state) ErrLogInfo(kText, 0, false);
  state.SetItemsProcessed(state.iterations());
  ErrLogEnd(false);
  // The log file goes first, because rmdir fails on a folder that is not empty.
  unlink((folder + "/Kx24UDCvt.Log").c_str());
  rmdir(folder.c_str());
}
BENCHMARK(BM_ErrLogInfo);

void BM_PlainWrite(benchmark::State& state) {
  const std::string folder = ScratchFolder();
  const std::string path = folder + "/plain.Log";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string line = "000000  342:14:05:09.123456  " + kText + "\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
  state.SetItemsProcessed(state.iterations());
  close(fd);
  unlink(path.c_str());
  rmdir(folder.c_str());
}
BENCHMARK(BM_PlainWrite);

}  // namespace

BENCHMARK_MAIN();
