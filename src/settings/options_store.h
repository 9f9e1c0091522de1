#pragma once
// The operator's system-wide preferences: speaker, setup restore and save, priority and
// affinity, the nine display colours and the two factory fudge factors.
#include <cstdint>
#include <string>

// Byte-exact: see docs/compatibility.md#file-names
inline constexpr const char* kOptionsFile = "\\SYSTEM\\OPTIONS\\Kx24Options.opt";
inline constexpr const char* kFudgeFactorFile = "\\SYSTEM\\HARDWARECONFIGURATION\\KX24_BIN\\Kx24FactCfg.cfg";
inline constexpr int kColorCount = 9;
inline constexpr double kMinFudgeFactor = -5.0;
inline constexpr double kMaxFudgeFactor = 5.0;

enum ColorIndex {
  kAppMainBackground,
  kAppMainLabel,
  kAppMainData,
  kAppStatusBackground,
  kAppStatusLabel,
  kAppStatusData,
  kAppSetupBackground,
  kAppSetupLabel,
  kAppSetupData,
};

struct CpuUsageInfo {
  int32_t ProcessorCount = 0;
  uint32_t SystemAffinityMask = 0;
  uint32_t ProcessorAffinityMask = 0;
  bool PriorityHigh = true;
  bool PriorityRealTime = false;
};

// Red in the lowest byte, green next, blue in the third.
struct ColorScheme {
  int32_t Color[kColorCount] = {};
};

struct OptionsRecord {
  bool HardcopyFileTypeBmp = false;
  bool DisableSpeaker = false;
  bool DataRateEntryInBps = false;
  CpuUsageInfo CpuUsage;
  bool LoadLastSetupState = true;
  bool LoadLastSetupFile = false;
  bool AlwaysSaveSetups = true;
  ColorScheme Colors;
  double FudgeFactorVpp = 0.0;
  double FudgeFactorDb = 0.0;
};

// The options file keys of the colours, in order.
const char* ColorKey(int index);
// Built-in scheme 0 "Grays", 1 "QX's" or 2 "ZV's"; any other number gives scheme 0.
void SetDefaultColors(int scheme, ColorScheme& colors);
void InitCpuUsage(CpuUsageInfo& cpu);
void ApplyCpuUsage(CpuUsageInfo& cpu);

class kx24optionclass {
 public:
  // Defaults, then the options file; the fudge factors stay 0 until ReadFudgeFactors, which the
  // start-up calls once the cards are about to open.
  kx24optionclass();

  void SetDefaultOptions();
  // The fudge factors into Options, then the options file into the record.
  void LoadOptionsFromFile(const std::string& path, OptionsRecord& record);
  // The record into the options file, Options' fudge factors into their own file.
  void SaveOptionsToFile(const OptionsRecord& record);
  void ReadFudgeFactors();
  void WriteFudgeFactors();

  const std::string& OptionsFile() const { return optionsFile_; }

  OptionsRecord Options;

 private:
  void ReadOptionsFile(const std::string& path, OptionsRecord& record);

  std::string optionsFile_;
};
