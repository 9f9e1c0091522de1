#pragma once
// The computer described in the error log.
#include <cstdint>
#include <string>

void LogPcInfo();

// Where the PC information is read; tests give fixture files.
struct PcInfoSources {
  std::string proc = "/proc";
  std::string sys = "/sys";
  std::string osRelease = "/etc/os-release";
};
// The O/S, memory, disk and CPU blocks as LogPcInfo writes them.
std::string PcInfoText(const PcInfoSources& sources);
// Rows of the blocks, for tests: megabytes are bytes / 1024000 with three decimals in ten characters.
std::string MegabytesText(double bytes);
std::string DriveTypeText(int type);
