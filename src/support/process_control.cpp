#include "support/process_control.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/process_scheduling.h"
#include "support/error_log.h"
#include "support/speaker.h"

extern char** environ;

namespace {

constexpr int kMaxProcessors = 32;

}  // namespace

// Byte-exact: see docs/compatibility.md#log-texts
void SetAppPriority(bool high, bool realtime) {
  const char* level = high ? "HIGH" : realtime ? "REALTIME" : "NORMAL";
  bool ok;
  if (high)
    ok = platform::SetProcessPolicy(SCHED_OTHER, 0) && platform::SetProcessNice(-10);
  else if (realtime)
    ok = platform::SetProcessPolicy(SCHED_RR, sched_get_priority_min(SCHED_RR));
  else
    ok = platform::SetProcessPolicy(SCHED_OTHER, 0) && platform::SetProcessNice(0);
  // Every start asks for high priority twice, with the defaults and then with the stored options.
  // Where the system refuses it (a user's own service, a desktop without the right), the refusal
  // is said once; a success, or a refusal of another level, is logged again.
  static std::string lastRefused;
  if (ok) {
    lastRefused.clear();
    ErrLogLine(std::string("SETTING PRIORITY OF APPLICATION TO ") + level, 0);
  } else if (lastRefused != level) {
    lastRefused = level;
    ErrLogLine(std::string("COULD NOT SET PRIORITY OF APPLICATION TO ") + level, 1);
  }
}

bool GetCpuAffinityInfo(uint32_t& systemMask, int32_t& processorCount, uint32_t& processMask) {
  const std::vector<int>& allowed = platform::AllowedProcessors();
  processorCount = static_cast<int32_t>(std::min<size_t>(allowed.size(), kMaxProcessors));
  systemMask = platform::MaskOfProcessors(allowed, allowed);
  processMask = platform::MaskOfProcessors(allowed, platform::CurrentAffinity());
  return processorCount > 0;
}

bool SetCpuAffinity(uint32_t mask) {
  const std::vector<int>& allowed = platform::AllowedProcessors();
  return platform::SetProcessAffinity(platform::ProcessorsOfMask(allowed, mask));
}

bool StartProgram(const std::string& path, const std::string& commandLine, bool idle, ProcessHandle& handle,
                  const std::string& folder) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts its own process group, so that stopping it stops what it started too. It
  // starts under the normal policy, never the real-time one it would inherit (the spawn takes no
  // SCHED_IDLE: an idle child goes idle right after).
  const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSCHEDULER | POSIX_SPAWN_SETSCHEDPARAM;
  posix_spawnattr_setschedpolicy(&attributes, SCHED_OTHER);
  sched_param normal{};
  posix_spawnattr_setschedparam(&attributes, &normal);
  posix_spawnattr_setflags(&attributes, flags);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  if (!commandLine.empty()) argv.push_back(const_cast<char*>(commandLine.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int result = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    errno = result;  // the spawn's result, for the caller's log line
    return false;
  }
  if (idle) {
    sched_param param{};
    sched_setscheduler(pid, SCHED_IDLE, &param);
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);  // for the tools that read nice
  }
  handle = pid;
  return true;
}

void StopProgram(ProcessHandle& handle) {
  if (handle <= 0) return;
  kill(-handle, SIGTERM);  // the whole group the child leads
  // Reap it, or give it half a second to end and then insist.
  constexpr int kExitChecks = 50;
  constexpr auto kExitCheckPause = std::chrono::milliseconds(10);
  for (int wait = 0; wait < kExitChecks; ++wait) {
    if (waitpid(handle, nullptr, WNOHANG) != 0) {
      kill(-handle, SIGKILL);  // what it started and left behind
      handle = 0;
      return;
    }
    std::this_thread::sleep_for(kExitCheckPause);
  }
  kill(-handle, SIGKILL);
  waitpid(handle, nullptr, 0);
  handle = 0;
}

// Byte-exact: see docs/compatibility.md#file-names
bool StartLogViewer(const std::string& logFile, ProcessHandle& handle) {
  constexpr const char* kViewer = "ViewLogs.exe";
  StopProgram(handle);
  if (StartProgram(platform::ResolvePath(platform::JoinPath(StartDir(), kViewer)), logFile, true, handle))
    return true;
  SpeakerError();
  ErrLogInfo(
      std::string("Could Not Find ") + kViewer + ".  Looking in Debug Directory.  BUILD ERROR FOR INSTALL.",
      1, false);
  const std::string fallback = platform::ExecutableFolder() + kViewer;
  if (StartProgram(fallback, logFile, true, handle)) return true;
  SpeakerError();
  ErrLogInfo("Could Not Find Debug  " + fallback + ".  Cannot View Log Files", 1, false);
  return false;
}
