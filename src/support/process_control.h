#pragma once
// Process priority and affinity, and the external programs the program starts (tools, log viewer).
#include <sys/types.h>

#include <cstdint>
#include <string>

// High wins when both are set; neither gives normal. Each change is logged, and a refusal too,
// but not again while the same level is refused in a row. Every thread of the process takes the
// new priority.
void SetAppPriority(bool high, bool realtime);
// CPU n of the masks is the n-th processor the program may run on (its affinity at start), so
// that a cpuset or offline processors leave no gaps; at most 32.
bool GetCpuAffinityInfo(uint32_t& systemMask, int32_t& processorCount, uint32_t& processMask);
bool SetCpuAffinity(uint32_t mask);

// A started program: its process id, 0 when none.
using ProcessHandle = pid_t;
// Starts the program without waiting, in a process group of its own and never under a real-time
// policy; at idle priority when asked (SCHED_IDLE and nice 19). The command line is
// passed as the program's single argument when it is not empty. On failure errno holds the
// spawn's result.
bool StartProgram(const std::string& path, const std::string& commandLine, bool idle, ProcessHandle& handle,
                  const std::string& folder = "");
// Starts the log viewer "ViewLogs.exe" on the file, at idle priority: first in the program
// folder, then in the folder of the running program's own executable, with the log lines and
// error signals of each failure. False when neither could be started.
bool StartLogViewer(const std::string& logFile, ProcessHandle& handle);

// Terminates it and its process group (SIGTERM, then reaps it) and forgets it.
void StopProgram(ProcessHandle& handle);
