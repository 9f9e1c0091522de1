/*
 * Builds the PC information section of the error log from Linux sources: uname, the os-release
 * file, and files under the proc and sys roots that PcInfoSources names, so tests can point them
 * at fixtures. Each block function reads its files through FileText, splits them with Lines, Words
 * or Fields, and returns labelled rows ending in CR LF. PcInfoText joins the four blocks for
 * tests; LogPcInfo writes the same blocks, framed by banner lines, as separate info entries. A
 * missing or unreadable file gives empty text, so its rows show zeros or blanks instead of
 * failing.
 */
#include "support/pc_info.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "platform/atomic_file.h"
#include "support/error_log.h"
#include "support/formatting.h"
#include "support/process_control.h"

namespace {

// Every row ends in CR LF whatever the platform, because the log's texts must match byte for byte.
constexpr const char* kRowEnd = "\r\n";
constexpr int kMaxDisks = 24;  // what the letters C to Z allowed

// Drive types as the log names them.
enum DriveType { kUnknownDrive = 0, kRemovable = 2, kFixed = 3, kRemote = 4, kCdRom = 5, kRamDisk = 6 };

// An unreadable file gives an empty text, which every parser below treats as "no fields".
std::string FileText(const std::string& path) {
  std::string text;
  return platform::ReadWholeFile(path, text) ? text : std::string();
}

// The text's lines, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  // A final line end adds no empty line, but a blank line inside the text does: "a\n\nb" gives
  // "a", "", "b". A '\r' before '\n' is kept.
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The words of a line, as blanks and tabs separate them.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  for (size_t start = line.find_first_not_of(" \t"); start != std::string::npos;) {
    const size_t end = line.find_first_of(" \t", start);
    words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
  }
  return words;
}

// "key<tab>: value" rows of /proc/cpuinfo (first processor) and "KEY=value" rows of os-release.
std::map<std::string, std::string> Fields(const std::string& text, char separator) {
  // When a key repeats, emplace keeps its first value; for cpuinfo that is the first processor's
  // value.
  std::map<std::string, std::string> fields;
  for (const std::string& line : Lines(text)) {
    // For cpuinfo, the first blank line after some fields ends the first processor's section, so
    // only its rows are read. Leading blank lines are skipped because fields is still empty.
    if (line.empty() && !fields.empty() && separator == ':') break;
    const size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    std::string key = line.substr(0, at);
    std::string value = line.substr(at + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // os-release quotes values such as PRETTY_NAME="Ubuntu 22.04"; the quotes are stripped.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    fields.emplace(key, value);
  }
  return fields;
}

// Byte-exact: see docs/compatibility.md#log-texts
std::string OsBlock(const PcInfoSources& sources) {
  utsname system{};
  uname(&system);
  int major = 0, minor = 0, patch = 0;
  // A release "6.5.0-generic" gives 6, 5 and 0. Parts that sscanf cannot read keep 0.
  std::sscanf(system.release, "%d.%d.%d", &major, &minor, &patch);
  const std::map<std::string, std::string> release = Fields(FileText(sources.osRelease), '=');
  const auto name = release.find("PRETTY_NAME");
  std::string text = std::string(".......  O/S INFO .......") + kRowEnd;
  text += std::string("  O/S Bits      : ") + (sizeof(void*) == 8 ? "64" : "32") + kRowEnd;
  text += "  Major Version : " + FixedText(5, 0, major) + kRowEnd;
  text += "  Minor Version : " + FixedText(5, 0, minor) + kRowEnd;
  text += "  O/S Name      : " + (name != release.end() ? name->second : std::string()) + kRowEnd;
  text += "  Build         : " + FixedText(9, 0, patch) + kRowEnd;
  // The platform ID is always 0 here; only the word after it names the system.
  text += "  Platform ID   : (" + FixedText(5, 0, 0) + ")  Linux" + kRowEnd;
  text += "  Service Pack  : " + std::string(system.version) + kRowEnd;
  text += kRowEnd;
  return text;
}

// The user-mode address space, as Windows reports its total virtual memory: the address-space
// limit when one is set, else what the architecture gives a process.
double AddressSpaceBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return static_cast<double>(limit.rlim_cur);
  return sizeof(void*) == 8 ? 140737488355328.0 : 3221225472.0;  // 128 TiB (47 bits) or 3 GiB
}

std::string MemoryBlock(const PcInfoSources& sources) {
  // Rows in meminfo read like "MemTotal: 16384 kB". atof stops at the blank, so the value is 16384
  // * 1024 = 16777216 bytes.
  const std::map<std::string, std::string> meminfo = Fields(FileText(sources.proc + "/meminfo"), ':');
  auto kilobytes = [](const std::map<std::string, std::string>& fields, const char* key) {
    const auto found = fields.find(key);
    return found != fields.end() ? std::atof(found->second.c_str()) * 1024.0 : 0.0;
  };
  const std::map<std::string, std::string> status = Fields(FileText(sources.proc + "/self/status"), ':');
  const double space = AddressSpaceBytes();
  // VmSize is this process's own virtual size. The available row subtracts it from the address
  // space and stops at 0.
  const double used = kilobytes(status, "VmSize");
  const std::pair<const char*, double> rows[] = {
      {"  Memory (Total)              : ", kilobytes(meminfo, "MemTotal")},
      {"  Memory (Available)          : ", kilobytes(meminfo, "MemAvailable")},
      {"  Page(Swap)File (Total)      : ", kilobytes(meminfo, "SwapTotal")},
      {"  Page(Swap)File (Available)  : ", kilobytes(meminfo, "SwapFree")},
      {"  Virtual Memory (Total)      : ", space},
      {"  Virtual Memory (Available)  : ", space > used ? space - used : 0.0},
  };
  std::string text = std::string(".......  PC MEMORY INFO .......") + kRowEnd;
  // Each byte count is printed in the program's megabytes, with the unit after it.
  for (const auto& [row, bytes] : rows) text += row + MegabytesText(bytes) + " MB " + kRowEnd;
  text += kRowEnd;
  return text;
}

// /proc/mounts writes a blank, a tab, a line end and a backslash in a path as octal escapes.
std::string MountPath(const std::string& escaped) {
  // "\040" is read as the octal number 040, which is a blank, and i then skips the three digits.
  // So "/mnt/my\040disk" gives "/mnt/my disk".
  std::string path;
  for (size_t i = 0; i < escaped.size(); ++i) {
    const bool octal = escaped[i] == '\\' && i + 3 < escaped.size() &&
                       std::isdigit(static_cast<unsigned char>(escaped[i + 1])) != 0;
    if (!octal) {
      path += escaped[i];
      continue;
    }
    path += static_cast<char>(std::strtol(escaped.substr(i + 1, 3).c_str(), nullptr, 8));
    i += 3;
  }
  return path;
}

// A disk that the kernel marks removable (USB sticks, card readers), found from a partition too.
bool IsRemovableDevice(const PcInfoSources& sources, const std::string& device) {
  // Only /dev paths can be looked up in the sys tree; anything else counts as not removable.
  if (device.rfind("/dev/", 0) != 0) return false;
  // The device's last path part, for example "sdb1" from "/dev/sdb1".
  std::string name = device.substr(device.find_last_of('/') + 1);
  const std::string entry = sources.sys + "/class/block/" + name;
  char resolved[4096];
  // A partition's class entry resolves into its parent disk's directory. The parent's name ("sdb"
  // for "sdb1") is then the disk whose removable flag is read.
  if (access((entry + "/partition").c_str(), F_OK) == 0 && realpath(entry.c_str(), resolved) != nullptr) {
    std::string parent(resolved);
    parent = parent.substr(0, parent.find_last_of('/'));
    name = parent.substr(parent.find_last_of('/') + 1);
  }
  // True only when the flag file starts with '1'. An empty or missing file gives false.
  return FileText(sources.sys + "/block/" + name + "/removable").rfind('1', 0) == 0;
}

int DriveTypeOf(const PcInfoSources& sources, const std::string& device, const std::string& type) {
  // The checks run in a fixed order: network types first, then optical file systems, then the
  // removable flag, else fixed. This function never returns kUnknownDrive or kRamDisk.
  static const std::set<std::string> remote = {"nfs", "nfs4", "cifs", "smb3", "sshfs", "fuse.sshfs", "9p"};
  if (remote.count(type) != 0) return kRemote;
  if (type == "iso9660" || type == "udf") return kCdRom;
  if (IsRemovableDevice(sources, device)) return kRemovable;
  return kFixed;
}

// The file systems that hold the machine's files: block devices and network shares, each once
// (a bind mount or a second mount of the same file system is not another disk). Memory file
// systems and the kernel's own are left out.
std::string DiskBlock(const PcInfoSources& sources) {
  static const std::set<std::string> remote = {"nfs", "nfs4", "cifs", "smb3", "sshfs", "fuse.sshfs", "9p"};
  std::string text = std::string(".......  DISK INFO .......") + kRowEnd;
  int listed = 0;
  std::set<std::string> devices;
  for (const std::string& line : Lines(FileText(sources.proc + "/mounts"))) {
    const std::vector<std::string> words = Words(line);  // device, mount point, type, options...
    // The limit is checked before a line is parsed, so at most 24 disks are listed; later mounts
    // are ignored.
    if (listed >= kMaxDisks) break;
    if (words.size() < 4) continue;
    const std::string& device = words[0];
    const std::string& escapedPoint = words[1];
    const std::string& type = words[2];
    // Entries not backed by a /dev device are skipped unless their type is a network share. This
    // drops tmpfs, proc and similar file systems.
    if (device.rfind("/dev/", 0) != 0 && remote.count(type) == 0) continue;
    // Only the first mount of each device is listed; later bind mounts of the same device are
    // skipped.
    if (!devices.insert(device).second) continue;
    const std::string mountPoint = MountPath(escapedPoint);
    struct statvfs space {};
    // A mount point that cannot be queried, or that reports no blocks, is skipped and not counted.
    if (statvfs(mountPoint.c_str(), &space) != 0 || space.f_blocks == 0) continue;
    const double total = static_cast<double>(space.f_blocks) * space.f_frsize;
    // f_bfree counts every free block, including any the file system keeps for privileged use.
    const double free = static_cast<double>(space.f_bfree) * space.f_frsize;
    text += "Disk " + mountPoint + kRowEnd;
    text += "  Total Space : " + MegabytesText(total) + " MBytes " + kRowEnd;
    text += "  Free Space  : " + MegabytesText(free) + " MBytes " + kRowEnd;
    text += "    Drive Type  : " + DriveTypeText(DriveTypeOf(sources, device, type)) + kRowEnd;
    text += kRowEnd;
    ++listed;
  }
  // The count is of the disks actually listed, not of the lines in the mounts file.
  text += "  Number of Drives : " + FixedText(3, 0, listed) + kRowEnd + kRowEnd;
  return text;
}

// The processor type as Windows names its families; the machine's own name otherwise.
std::string ProcessorTypeText(const std::string& machine) {
  // Unknown machine names are returned as they are.
  if (machine == "x86_64") return "x86-64 (AMD64)";
  if (machine == "i386" || machine == "i586" || machine == "i686") return "Intel Pentium";
  if (machine == "aarch64") return "ARM64";
  if (machine.rfind("arm", 0) == 0) return "ARM";
  return machine;
}

std::string CpuBlock(const PcInfoSources& sources) {
  const std::map<std::string, std::string> cpu = Fields(FileText(sources.proc + "/cpuinfo"), ':');
  auto field = [&cpu](const char* key) {
    const auto found = cpu.find(key);
    return found != cpu.end() ? found->second : std::string();
  };
  utsname system{};
  uname(&system);
  const std::string machine = system.machine;
  // Only these three names get the Intel architecture row and the family, model and stepping row;
  // i586 is named Intel Pentium below but is not in this list.
  const bool intel = machine == "x86_64" || machine == "i686" || machine == "i386";
  const bool arm = machine.rfind("arm", 0) == 0 || machine == "aarch64";
  uint32_t systemMask = 0, processMask = 0;
  int32_t count = 0;
  // Only the process mask and the count (at most 32) are printed.
  GetCpuAffinityInfo(systemMask, count, processMask);
  // A field that cpuinfo lacks (common on ARM) reads as an empty text, so atoi gives 0.
  const int family = std::atoi(field("cpu family").c_str());
  const int model = std::atoi(field("model").c_str());
  const int stepping = std::atoi(field("stepping").c_str());
  const std::string vendor = field("vendor_id");
  const std::string mhz = field("cpu MHz");

  std::string text = std::string(".......  CPU INFO .......") + kRowEnd;
  text += std::string("  Architecture                : ") +
          (intel ? "PROCESSOR_ARCHITECTURE_INTEL"
           : arm ? "PROCESSOR_ARCHITECTURE_ARM"
                 : "PROCESSOR_ARCHITECTURE_UNKNOWN") +
          kRowEnd;
  // The OEM ID is always 0. The vendor string follows in parentheses when cpuinfo has one.
  text +=
      "  OEM ID (vendor)             : 0" + (vendor.empty() ? std::string() : " (" + vendor + ")") + kRowEnd;
  text += "  Active processor mask       : " + HexText(static_cast<int32_t>(processMask), 2, true) + kRowEnd;
  text += "  Number of processors        : " + FixedText(2, 0, count) + kRowEnd;
  text += "  Processor type              : " + ProcessorTypeText(machine) + kRowEnd;
  if (intel)
    text += "  Processor level             : x86 Family " + std::to_string(family) + " Model " +
            std::to_string(model) + " Stepping " + std::to_string(stepping) + kRowEnd;
  text += "  Processor name              : " + field("model name") + kRowEnd;
  text += "  Speed (registry)            : " + (mhz.empty() ? std::string("N/A") : mhz + " MHz") + kRowEnd;
  // Model and stepping are packed into one number: model 158, stepping 10 gives 158 * 256 + 10 =
  // 40458.
  text += "  Processor Revision          : " + FixedText(9, 0, model * 256 + stepping) + kRowEnd;
  // A 4096-byte page prints as 4.
  text += "  Page size (KBytes)          : " +
          FixedText(3, 0, static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024) + kRowEnd;
  text += kRowEnd;
  return text;
}

}  // namespace

// Divides by 1024000, not 1048576. For example, 2048000 bytes gives 2 before formatting with three
// decimals in ten characters.
std::string MegabytesText(double bytes) { return FixedText(10, 3, bytes / 1024000.0); }

// Codes 0 and 2 to 6 match the DriveType values above. Code 1 has no enum entry. Every other code
// gives the "not valid" text.
std::string DriveTypeText(int type) {
  switch (type) {
    case 0:
      return "The drive type cannot be determined.";
    case 1:
      return "The root directory does not exist.";
    case 2:
      return "Removable.";
    case 3:
      return "Fixed.";
    case 4:
      return "Remote (network).";
    case 5:
      return "CD-ROM.";
    case 6:
      return "RAM disk.";
    default:
      return "The drive type is not valid.";
  }
}

// Only the four blocks, without the banner lines that LogPcInfo adds around them.
std::string PcInfoText(const PcInfoSources& sources) {
  return OsBlock(sources) + MemoryBlock(sources) + DiskBlock(sources) + CpuBlock(sources);
}

void LogPcInfo() {
  // The default sources: the live proc and sys trees and the system's os-release file.
  const PcInfoSources sources;
  ErrLogInfo(std::string(">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<") + kRowEnd, 0, false);
  ErrLogInfo(OsBlock(sources), 0, false);
  ErrLogInfo(MemoryBlock(sources), 0, false);
  ErrLogInfo(DiskBlock(sources), 0, false);
  ErrLogInfo(CpuBlock(sources), 0, false);
  ErrLogInfo(std::string(">>>>>>>>>>>>>>>>> END PC INFO <<<<<<<<<<<<<<<<<<<<<<") + kRowEnd, 0, false);
}
