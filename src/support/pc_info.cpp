#include "support/pc_info.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/process_scheduling.h"
#include "support/error_log.h"
#include "support/speaker.h"
#include "support/formatting.h"

extern char** environ;

namespace {

constexpr const char* kRowEnd = "\r\n";
constexpr int kMaxProcessors = 32;
constexpr int kMaxDisks = 24;  // what the letters C to Z allowed

// Drive types as the log names them.
enum DriveType { kUnknownDrive = 0, kRemovable = 2, kFixed = 3, kRemote = 4, kCdRom = 5, kRamDisk = 6 };

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "key<tab>: value" rows of /proc/cpuinfo (first processor) and "KEY=value" rows of os-release.
std::map<std::string, std::string> Fields(const std::string& text, char separator) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() && !fields.empty() && separator == ':') break;
    const size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    std::string key = line.substr(0, at);
    std::string value = line.substr(at + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    fields.emplace(key, value);
  }
  return fields;
}

std::string OsBlock() {
  utsname system{};
  uname(&system);
  int major = 0, minor = 0, patch = 0;
  std::sscanf(system.release, "%d.%d.%d", &major, &minor, &patch);
  const std::map<std::string, std::string> release = Fields(FileText("/etc/os-release"), '=');
  const auto name = release.find("PRETTY_NAME");
  std::string text = std::string(".......  O/S INFO .......") + kRowEnd;
  text += std::string("  O/S Bits      : ") + (sizeof(void*) == 8 ? "64" : "32") + kRowEnd;
  text += "  Major Version : " + FixedText(5, 0, major) + kRowEnd;
  text += "  Minor Version : " + FixedText(5, 0, minor) + kRowEnd;
  text += "  O/S Name      : " + (name != release.end() ? name->second : std::string()) + kRowEnd;
  text += "  Build         : " + FixedText(9, 0, patch) + kRowEnd;
  text += "  Platform ID   : (" + FixedText(5, 0, 0) + ")  Linux" + kRowEnd;
  text += "  Service Pack  : " + std::string(system.version) + kRowEnd;
  text += kRowEnd;
  return text;
}

std::string MemoryBlock() {
  struct sysinfo info {};
  sysinfo(&info);
  const double unit = info.mem_unit;
  const std::map<std::string, std::string> meminfo = Fields(FileText("/proc/meminfo"), ':');
  auto kilobytes = [&meminfo](const char* key) {
    const auto found = meminfo.find(key);
    return found != meminfo.end() ? std::atof(found->second.c_str()) * 1024.0 : 0.0;
  };
  const double commitLimit = kilobytes("CommitLimit");
  const double committed = kilobytes("Committed_AS");
  const std::pair<const char*, double> rows[] = {
      {"  Memory (Total)              : ", info.totalram * unit},
      {"  Memory (Available)          : ", kilobytes("MemAvailable")},
      {"  Page(Swap)File (Total)      : ", info.totalswap * unit},
      {"  Page(Swap)File (Available)  : ", info.freeswap * unit},
      {"  Virtual Memory (Total)      : ", commitLimit},
      {"  Virtual Memory (Available)  : ", commitLimit > committed ? commitLimit - committed : 0.0},
  };
  std::string text = std::string(".......  PC MEMORY INFO .......") + kRowEnd;
  for (const auto& [row, bytes] : rows) text += row + MegabytesText(bytes) + " MB " + kRowEnd;
  text += kRowEnd;
  return text;
}

int DriveTypeOf(const std::string& device, const std::string& type) {
  static const std::set<std::string> remote = {"nfs", "nfs4", "cifs", "smb3", "sshfs", "fuse.sshfs", "9p"};
  if (type == "tmpfs" || type == "ramfs") return kRamDisk;
  if (remote.count(type) != 0) return kRemote;
  if (type == "iso9660" || type == "udf") return kCdRom;
  if (device.rfind("/dev/sd", 0) == 0 && type == "vfat") return kRemovable;
  return kFixed;
}

// The mounted file systems that hold files: devices and RAM disks, no kernel pseudo systems.
std::string DiskBlock() {
  static const std::set<std::string> pseudo = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2",
                                               "mqueue", "securityfs", "pstore", "bpf", "debugfs", "tracefs",
                                               "configfs", "fusectl", "hugetlbfs", "binfmt_misc", "autofs",
                                               "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs"};
  std::string text = std::string(".......  DISK INFO .......") + kRowEnd;
  std::istringstream mounts(FileText("/proc/mounts"));
  std::string device, mountPoint, type, rest;
  int listed = 0;
  std::set<std::string> seen;
  while (listed < kMaxDisks && mounts >> device >> mountPoint >> type && std::getline(mounts, rest)) {
    if (pseudo.count(type) != 0 || !seen.insert(mountPoint).second) continue;
    struct statvfs space {};
    if (statvfs(mountPoint.c_str(), &space) != 0 || space.f_blocks == 0) continue;
    const double total = static_cast<double>(space.f_blocks) * space.f_frsize;
    const double free = static_cast<double>(space.f_bfree) * space.f_frsize;
    text += "Disk " + mountPoint + kRowEnd;
    text += "  Total Space : " + MegabytesText(total) + " MBytes " + kRowEnd;
    text += "  Free Space  : " + MegabytesText(free) + " MBytes " + kRowEnd;
    text += "    Drive Type  : " + DriveTypeText(DriveTypeOf(device, type)) + kRowEnd;
    text += kRowEnd;
    ++listed;
  }
  text += "  Number of Drives : " + FixedText(3, 0, listed) + kRowEnd + kRowEnd;
  return text;
}

std::string CpuBlock() {
  const std::map<std::string, std::string> cpu = Fields(FileText("/proc/cpuinfo"), ':');
  auto field = [&cpu](const char* key) {
    const auto found = cpu.find(key);
    return found != cpu.end() ? found->second : std::string();
  };
  utsname system{};
  uname(&system);
  const std::string machine = system.machine;
  const bool intel = machine == "x86_64" || machine == "i686" || machine == "i386";
  const bool arm = machine.rfind("arm", 0) == 0 || machine == "aarch64";
  uint32_t systemMask = 0, processMask = 0;
  int32_t count = 0;
  GetCpuAffinityInfo(systemMask, count, processMask);
  const int family = std::atoi(field("cpu family").c_str());
  const int model = std::atoi(field("model").c_str());
  const int stepping = std::atoi(field("stepping").c_str());
  const std::string vendor = field("vendor_id");
  const std::string mhz = field("cpu MHz");

  std::string text = std::string(".......  CPU INFO .......") + kRowEnd;
  text += std::string("  Architecture                : ") +
          (intel ? "PROCESSOR_ARCHITECTURE_INTEL" : arm ? "PROCESSOR_ARCHITECTURE_ARM" : "PROCESSOR_ARCHITECTURE_UNKNOWN") +
          kRowEnd;
  text += "  OEM ID (vendor)             : 0" + (vendor.empty() ? std::string() : " (" + vendor + ")") + kRowEnd;
  text += "  Active processor mask       : " + HexText(static_cast<int32_t>(processMask), 2, true) + kRowEnd;
  text += "  Number of processors        : " + FixedText(2, 0, count) + kRowEnd;
  text += std::string("  Processor type              : ") + (intel ? "Intel Pentium" : "") + kRowEnd;
  if (intel)
    text += "  Processor level             : x86 Family " + std::to_string(family) + " Model " +
            std::to_string(model) + " Stepping " + std::to_string(stepping) + kRowEnd;
  text += "  Processor name              : " + field("model name") + kRowEnd;
  text += "  Speed (registry)            : " + (mhz.empty() ? std::string("N/A") : mhz + " MHz") + kRowEnd;
  text += "  Processor Revision          : " + FixedText(9, 0, model * 256 + stepping) + kRowEnd;
  text += "  Page size (KBytes)          : " + FixedText(3, 0, sysconf(_SC_PAGESIZE) / 1024) + kRowEnd;
  text += kRowEnd;
  return text;
}

}  // namespace

std::string MegabytesText(double bytes) { return FixedText(10, 3, bytes / 1024000.0); }

std::string DriveTypeText(int type) {
  switch (type) {
    case 0: return "The drive type cannot be determined.";
    case 1: return "The root directory does not exist.";
    case 2: return "Removable.";
    case 3: return "Fixed.";
    case 4: return "Remote (network).";
    case 5: return "CD-ROM.";
    case 6: return "RAM disk.";
    default: return "The drive type is not valid.";
  }
}

void LogPcInfo() {
  ErrLogInfo(std::string(">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<") + kRowEnd, 0, false);
  ErrLogInfo(OsBlock(), 0, false);
  ErrLogInfo(MemoryBlock(), 0, false);
  ErrLogInfo(DiskBlock(), 0, false);
  ErrLogInfo(CpuBlock(), 0, false);
  ErrLogInfo(std::string(">>>>>>>>>>>>>>>>> END PC INFO <<<<<<<<<<<<<<<<<<<<<<") + kRowEnd, 0, false);
}

void SetAppPriority(bool high, bool realtime) {
  const char* level = high ? "HIGH" : realtime ? "REALTIME" : "NORMAL";
  bool ok;
  if (high)
    ok = platform::SetProcessPolicy(SCHED_OTHER, 0) && platform::SetProcessNice(-10);
  else if (realtime)
    ok = platform::SetProcessPolicy(SCHED_RR, sched_get_priority_min(SCHED_RR));
  else
    ok = platform::SetProcessPolicy(SCHED_OTHER, 0) && platform::SetProcessNice(0);
  if (ok)
    ErrLogLine(std::string("SETTING PRIORITY OF APPLICATION TO ") + level, 0);
  else
    ErrLogLine(std::string("COULD NOT SET PRIORITY OF APPLICATION TO ") + level, 1);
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
  // Reap it, or give it a moment and then insist.
  for (int wait = 0; wait < 50; ++wait) {
    if (waitpid(handle, nullptr, WNOHANG) != 0) {
      kill(-handle, SIGKILL);  // what it started and left behind
      handle = 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-handle, SIGKILL);
  waitpid(handle, nullptr, 0);
  handle = 0;
}

namespace {

std::string OwnExecutableFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  std::string folder(path, static_cast<size_t>(length));
  return folder.substr(0, folder.find_last_of('/') + 1);
}

}  // namespace

bool StartLogViewer(const std::string& logFile, ProcessHandle& handle) {
  constexpr const char* kViewer = "ViewLogs.exe";
  StopProgram(handle);
  if (StartProgram(platform::ResolvePath(platform::JoinPath(gStartDir, kViewer)), logFile, true, handle)) return true;
  SpeakerError();
  ErrLogInfo(std::string("Could Not Find ") + kViewer + ".  Looking in Debug Directory.  BUILD ERROR FOR INSTALL.", 1,
             false);
  const std::string fallback = OwnExecutableFolder() + kViewer;
  if (StartProgram(fallback, logFile, true, handle)) return true;
  SpeakerError();
  ErrLogInfo("Could Not Find Debug  " + fallback + ".  Cannot View Log Files", 1, false);
  return false;
}
