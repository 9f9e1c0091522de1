/*
 * Applies a nice value, a scheduling policy or a processor set to every thread listed in
 * /proc/self/task, and converts processor lists to and from 32-bit masks. Each setter hands its
 * per-thread call to ForEachThread, which reports whether every thread accepted it.
 * AllowedProcessors keeps the affinity read at its first call, as the list whose positions the
 * mask bits stand for.
 */
#include "platform/process_scheduling.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

constexpr size_t kMaskBits = 32;

template <typename Apply>
bool ForEachThread(Apply apply) {
  const std::vector<pid_t> threads = ProcessThreads();
  // An empty thread list counts as failure.
  bool all = !threads.empty();
  // apply is called before && is checked, so every thread is still tried after one refuses.
  for (pid_t thread : threads) all = apply(thread) && all;
  return all;
}

std::vector<int> ProcessorsOf(const cpu_set_t& set) {
  std::vector<int> processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
  return processors;
}

}  // namespace

std::vector<pid_t> ProcessThreads() {
  std::vector<pid_t> threads;
  DIR* folder = opendir("/proc/self/task");
  // Thread id 0 makes setpriority, sched_setscheduler and sched_setaffinity act on the calling
  // thread.
  if (folder == nullptr) return {0};  // the calling thread at least
  while (const dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  closedir(folder);
  return threads;
}

bool SetProcessNice(int nice) {
  return ForEachThread(
      [nice](pid_t thread) { return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0; });
}

bool SetProcessPolicy(int policy, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return ForEachThread([&](pid_t thread) { return sched_setscheduler(thread, policy, &param) == 0; });
}

bool SetProcessAffinity(const std::vector<int>& processors) {
  if (processors.empty()) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : processors)
    if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
  return ForEachThread([&](pid_t thread) { return sched_setaffinity(thread, sizeof set, &set) == 0; });
}

const std::vector<int>& AllowedProcessors() {
  // Initialised once, thread-safely, from the calling thread's affinity at the first call; later
  // affinity changes do not alter it.
  static const std::vector<int> allowed = CurrentAffinity();
  return allowed;
}

std::vector<int> CurrentAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
  return ProcessorsOf(set);
}

uint32_t MaskOfProcessors(const std::vector<int>& allowed, const std::vector<int>& chosen) {
  uint32_t mask = 0;
  // Example: allowed {2, 5, 7} and chosen {5, 7} give mask 0b110 (6), and ProcessorsOfMask of the
  // same list and 6 gives {5, 7} back. Allowed processors past the 32nd never get a bit.
  for (size_t n = 0; n < allowed.size() && n < kMaskBits; ++n)
    if (std::find(chosen.begin(), chosen.end(), allowed[n]) != chosen.end()) mask |= 1u << n;
  return mask;
}

std::vector<int> ProcessorsOfMask(const std::vector<int>& allowed, uint32_t mask) {
  std::vector<int> processors;
  for (size_t n = 0; n < allowed.size() && n < kMaskBits; ++n)
    if (mask & (1u << n)) processors.push_back(allowed[n]);
  return processors;
}

}  // namespace platform
