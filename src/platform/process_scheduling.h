#pragma once
// Priority and processor affinity for the whole process.
//
// On Linux nice values, scheduling policies and affinity belong to each thread. The functions
// here apply them to every thread the process has; threads started later inherit them from the
// thread that starts them.
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace platform {

// The threads of the process, from /proc/self/task.
std::vector<pid_t> ProcessThreads();

// Each is applied to every thread; false when any thread refused.
bool SetProcessNice(int nice);
bool SetProcessPolicy(int policy, int priority);
bool SetProcessAffinity(const std::vector<int>& processors);

// The processors the process may run on, read once at the first call: the system's processors
// as far as this program is concerned (a cpuset or a launcher may have narrowed them).
const std::vector<int>& AllowedProcessors();
// The processors the calling thread may run on now.
std::vector<int> CurrentAffinity();

// Bit n of a mask stands for the n-th allowed processor (at most 32).
uint32_t MaskOfProcessors(const std::vector<int>& allowed, const std::vector<int>& chosen);
std::vector<int> ProcessorsOfMask(const std::vector<int>& allowed, uint32_t mask);

}  // namespace platform
