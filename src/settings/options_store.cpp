/*
 * Keeps the operator options in an OptionsRecord and moves them between memory and two settings
 * files under the start folder: the options file and the factory fudge-factor file. On reading, a
 * key that is absent, or a number that does not convert, leaves its field as it was, so defaults
 * set beforehand survive. Saving backs up the options file, rewrites it from scratch in one batch,
 * and then writes the fudge factors from Options into their own file. CPU priority and affinity
 * are applied to the process through the process-control helpers and read back into the record.
 */
#include "settings/options_store.h"

#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"
#include "support/formatting.h"
#include "support/process_control.h"

namespace {

// Byte-exact: see docs/compatibility.md#settings-files
constexpr const char* kColorKeys[kColorCount] = {
    "AppMain BackgroundColor",   "AppMain LabelColor",   "AppMain DataColor",
    "AppStatus BackgroundColor", "AppStatus LabelColor", "AppStatus DataColor",
    "AppSetup BackgroundColor",  "AppSetup LabelColor",  "AppSetup DataColor",
};

// One row per built-in scheme, in the order of kColorKeys; SetDefaultColors copies a row whole.
constexpr int32_t kSchemes[3][kColorCount] = {
    {12632256, 0, 16711680, 11974326, 4194304, 4194304, 12632256, 0, 4194304},  // Grays
    {8421504, 12632256, 0, 5256752, 65535, 16777215, 16744576, 12632256, 0},    // QX's
    {8421504, 12632256, 0, 4227200, 65535, 0, 16744576, 12632256, 0},           // ZV's
};

// The relative names begin with a backslash, as the file-name constants do, and are joined onto
// StartDir before being resolved.
std::string ProgramFile(const char* relative) {
  return platform::ResolvePath(platform::JoinPath(StartDir(), relative));
}

}  // namespace

// An index outside the table gives an empty key rather than reading past its end.
const char* ColorKey(int index) { return (index >= 0 && index < kColorCount) ? kColorKeys[index] : ""; }

void SetDefaultColors(int scheme, ColorScheme& colors) {
  // Example: scheme 7 or -1 falls back to row 0, the Grays scheme.
  if (scheme < 0 || scheme > 2) scheme = 0;
  for (int i = 0; i < kColorCount; ++i) colors.Color[i] = kSchemes[scheme][i];
}

void InitCpuUsage(CpuUsageInfo& cpu) {
  // The system's masks and processor count are read first; the process then gets high,
  // non-real-time priority on the affinity mask it already had.
  GetCpuAffinityInfo(cpu.SystemAffinityMask, cpu.ProcessorCount, cpu.ProcessorAffinityMask);
  cpu.PriorityHigh = true;
  cpu.PriorityRealTime = false;
  SetCpuAffinity(cpu.ProcessorAffinityMask);
  SetAppPriority(true, false);
}

void ApplyCpuUsage(CpuUsageInfo& cpu) {
  SetCpuAffinity(cpu.ProcessorAffinityMask);
  SetAppPriority(cpu.PriorityHigh, cpu.PriorityRealTime);
  // The masks are read back after being applied, so the record holds the affinity the system took,
  // not only what was asked for.
  GetCpuAffinityInfo(cpu.SystemAffinityMask, cpu.ProcessorCount, cpu.ProcessorAffinityMask);
}

kx24optionclass::kx24optionclass() : optionsFile_(ProgramFile(kOptionsFile)) {
  // Defaults come first so that keys missing from the options file keep them; building the store
  // also applies high priority and the current affinity to the process.
  SetDefaultOptions();
  RestoreStartDir();
  ReadOptionsFile(optionsFile_, Options);
}

void kx24optionclass::SetDefaultOptions() {
  Options.HardcopyFileTypeBmp = false;
  Options.DisableSpeaker = false;
  Options.DataRateEntryInBps = false;
  InitCpuUsage(Options.CpuUsage);
  Options.LoadLastSetupState = true;
  // By default the last state is restored and the last setup file is not; the two start as
  // opposites.
  Options.LoadLastSetupFile = !Options.LoadLastSetupState;
  Options.AlwaysSaveSetups = true;
  SetDefaultColors(0, Options.Colors);
  Options.FudgeFactorVpp = 0.0;
  Options.FudgeFactorDb = 0.0;
}

void kx24optionclass::LoadOptionsFromFile(const std::string& path, OptionsRecord& record) {
  RestoreStartDir();
  // The fudge factors go into Options, not into record; when record is Options, as
  // OptionsEditor::Begin passes it, both land in the same place.
  ReadFudgeFactors();
  ReadOptionsFile(path, record);
}

void kx24optionclass::ReadOptionsFile(const std::string& path, OptionsRecord& record) {
  // A missing file leaves the record untouched, so the defaults or earlier values stand.
  if (!PathExists(path)) return;
  ReadIniYesNo(path, "OPERATIONS", "HardcopyFileTypeBmp", record.HardcopyFileTypeBmp);
  ReadIniYesNo(path, "OPERATIONS", "DisableSpeaker", record.DisableSpeaker);
  ReadIniYesNo(path, "OPERATIONS", "DataRateEntryInBps", record.DataRateEntryInBps);
  // The affinity mask is stored as hexadecimal text, matching the base-16 write in
  // SaveOptionsToFile.
  ReadIniIntBase(path, "OPERATIONS", "CpuUsageInfo_ProcessorAffinityMask", 16,
                 record.CpuUsage.ProcessorAffinityMask);
  ReadIniYesNo(path, "OPERATIONS", "CpuUsageInfo_PriorityHigh", record.CpuUsage.PriorityHigh);
  ReadIniYesNo(path, "OPERATIONS", "CpuUsageInfo_PriorityRealTime", record.CpuUsage.PriorityRealTime);
  ReadIniYesNo(path, "STARTUP", "LoadLastSetupState", record.LoadLastSetupState);
  ReadIniYesNo(path, "STARTUP", "LoadLastSetupFile", record.LoadLastSetupFile);
  ReadIniYesNo(path, "SHUTDOWN", "AlwaysSaveSetups", record.AlwaysSaveSetups);
  for (int i = 0; i < kColorCount; ++i) {
    int32_t color = 0;
    // A colour is 24 bits; anything else counts as a value that does not convert.
    if (ReadIniInt(path, "COLORS", kColorKeys[i], color) && color >= 0 && color <= 0xFFFFFF)
      record.Colors.Color[i] = color;
  }
}

void kx24optionclass::SaveOptionsToFile(const OptionsRecord& record) {
  RestoreStartDir();
  // The previous file is copied to its backup before the batch starts rewriting it.
  BackupFile(optionsFile_);
  const std::string& path = optionsFile_;
  IniFileBatch batch(path, true);  // as if the file had been deleted first
  WriteIniYesNo(path, "OPERATIONS", "HardcopyFileTypeBmp", record.HardcopyFileTypeBmp);
  WriteIniYesNo(path, "OPERATIONS", "DisableSpeaker", record.DisableSpeaker);
  WriteIniYesNo(path, "OPERATIONS", "DataRateEntryInBps", record.DataRateEntryInBps);
  WriteIniIntBase(path, "OPERATIONS", "CpuUsageInfo_ProcessorAffinityMask", 16,
                  record.CpuUsage.ProcessorAffinityMask);
  WriteIniYesNo(path, "OPERATIONS", "CpuUsageInfo_PriorityHigh", record.CpuUsage.PriorityHigh);
  WriteIniYesNo(path, "OPERATIONS", "CpuUsageInfo_PriorityRealTime", record.CpuUsage.PriorityRealTime);
  WriteIniYesNo(path, "STARTUP", "LoadLastSetupState", record.LoadLastSetupState);
  WriteIniYesNo(path, "STARTUP", "LoadLastSetupFile", record.LoadLastSetupFile);
  WriteIniYesNo(path, "SHUTDOWN", "AlwaysSaveSetups", record.AlwaysSaveSetups);
  for (int i = 0; i < kColorCount; ++i) WriteIniInt(path, "COLORS", kColorKeys[i], record.Colors.Color[i]);
  batch.Commit();
  CommitIniFile(path);
  // The fudge factors come from Options, not from record, so saving another record still writes
  // the store's own factors.
  WriteFudgeFactors();
}

void kx24optionclass::ReadFudgeFactors() {
  RestoreStartDir();
  const std::string path = ProgramFile(kFudgeFactorFile);
  OptionsRecord& record = Options;
  // Without the file, both factors are reset to 0 rather than kept at earlier values.
  if (!PathExists(path)) {
    record.FudgeFactorVpp = 0.0;
    record.FudgeFactorDb = 0.0;
    return;
  }
  // Held to the range the options dialog allows, as the card setup window shows levels with them.
  if (ReadIniDouble(path, "FUDGEFACTORS", "FudgeFactorVpp", record.FudgeFactorVpp))
    record.FudgeFactorVpp = ClampToRange(kMinFudgeFactor, kMaxFudgeFactor, record.FudgeFactorVpp);
  // Example: a stored FudgeFactorDb of 7.25 is read as 5.0, and -9 is read as -5.0.
  if (ReadIniDouble(path, "FUDGEFACTORS", "FudgeFactorDb", record.FudgeFactorDb))
    record.FudgeFactorDb = ClampToRange(kMinFudgeFactor, kMaxFudgeFactor, record.FudgeFactorDb);
}

void kx24optionclass::WriteFudgeFactors() {
  RestoreStartDir();
  const std::string path = ProgramFile(kFudgeFactorFile);
  // Opened with false, unlike the options file's batch, so the batch does not start as if the file
  // had been deleted.
  IniFileBatch batch(path, false);
  // WriteIniDouble refuses a value that is not finite, so such a factor leaves the value already
  // in the file.
  WriteIniDouble(path, "FUDGEFACTORS", "FudgeFactorVpp", Options.FudgeFactorVpp);
  WriteIniDouble(path, "FUDGEFACTORS", "FudgeFactorDb", Options.FudgeFactorDb);
  batch.Commit();
  CommitIniFile(path);
}
