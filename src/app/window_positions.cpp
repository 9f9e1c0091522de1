/*
 * Keeps the window records in one flat array and moves them to and from the position file. Index 0
 * holds the main window, and each per-card kind takes a run of slots starting at its first index
 * (1, 7, 13 or 19), with the card number added. Loading falls back to the defaults when the file
 * is missing. Saving rewrites the whole file in one batch after a backup.
 */
#include "app/window_positions.h"

#include "hardware/driver_records.h"
#include "hardware/hardware_modes.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"

namespace {

// first is the record index of card 0 for this kind, so card c of the kind uses first + c.
struct RecordKind {
  int first;
  const char* section;  // + card index
  WindowRecord defaults;
};

// Byte-exact: see docs/compatibility.md#settings-files
constexpr RecordKind kPerCardKinds[] = {
    {1, "KX24 TOC Area Kx24Num_", {20, 100, 567, 694, false}},
    {7, "KX24 PEEK/POKE Area Kx24Num_", {40, 120, 275, 470, false}},
    {13, "KX24 FILE POKE Area Kx24Num_", {40, 120, 275, 470, false}},
    {19, "KX24 DG Main Area Kx24Num_", {60, 200, 363, 220, false}},
};
constexpr const char* kMainSection = "KX24 Startup Banner";
constexpr WindowRecord kMainDefaults = {20, 20, 675, 130, false};

// Keys count cards from 1 while section names count from 0. Card 0's FPGA record is read from
// section "KX24 TOC Area Kx24Num_0" under keys such as "Card 1_ScreenPosX".
std::string Prefix(int card) { return "Card " + std::to_string(card + 1); }

// WasVisible carries no prefix, because each section already belongs to one card; only the
// geometry keys are prefixed.
void WriteRecord(const std::string& path, const std::string& section, const std::string& prefix,
                 const WindowRecord& record) {
  WriteIniYesNo(path, section, "WasVisible", record.WasVisible);
  WriteIniInt(path, section, prefix + "_ScreenPosX", record.left);
  WriteIniInt(path, section, prefix + "_ScreenPosY", record.top);
  WriteIniInt(path, section, prefix + "_ScreenPosWidth", record.width);
  WriteIniInt(path, section, prefix + "_ScreenPosHeight", record.height);
}

}  // namespace

std::string PositionFilePath() {
  return platform::ResolvePath(
      platform::JoinPath(StartDir(), std::string(kHardwareConfigFolder) + kPositionFile));
}

void SetDefaultPositions(WindowPositions& records) {
  records[kMainWindowRecord] = kMainDefaults;
  for (const RecordKind& kind : kPerCardKinds)
    for (int card = 0; card < kx24::kMaxCards; ++card) records[kind.first + card] = kind.defaults;
}

// The file is read into the records the caller already holds, so anything the file leaves unset
// keeps its current value.
void LoadGlobalPositionInfo(WindowPositions& records) {
  const std::string path = PositionFilePath();
  if (!PathExists(path)) {
    SetDefaultPositions(records);
    return;
  }
  // The main window's keys have an empty prefix, as in "_ScreenPosX", matching what
  // SaveGlobalPositionInfo writes with prefix "".
  WindowRecord& main = records[kMainWindowRecord];
  ReadIniYesNo(path, kMainSection, "WasVisible", main.WasVisible);
  ReadIniInt(path, kMainSection, "_ScreenPosX", main.left);
  ReadIniInt(path, kMainSection, "_ScreenPosY", main.top);
  ReadIniInt(path, kMainSection, "_ScreenPosWidth", main.width);
  ReadIniInt(path, kMainSection, "_ScreenPosHeight", main.height);
  main.WasVisible = true;  // the main window opens in any case
  for (int card = 0; card < kx24::kMaxCards; ++card) {
    for (const RecordKind& kind : kPerCardKinds) {
      WindowRecord& record = records[kind.first + card];
      const std::string section = kind.section + std::to_string(card);
      // Only the visibility and the left and top of per-card windows are read back; their width
      // and height keep whatever the records held before, even though the save writes them.
      ReadIniYesNo(path, section, "WasVisible", record.WasVisible);
      ReadIniInt(path, section, Prefix(card) + "_ScreenPosX", record.left);
      ReadIniInt(path, section, Prefix(card) + "_ScreenPosY", record.top);
    }
  }
}

// Every record is written on each save, with the main window first and then, card by card, each of
// the four per-card sections.
void SaveGlobalPositionInfo(const WindowPositions& records) {
  const std::string path = PositionFilePath();
  BackupFile(path);
  IniFileBatch batch(path, true);  // as if the file had been deleted first
  WriteRecord(path, kMainSection, "", records[kMainWindowRecord]);
  for (int card = 0; card < kx24::kMaxCards; ++card)
    for (const RecordKind& kind : kPerCardKinds)
      WriteRecord(path, kind.section + std::to_string(card), Prefix(card), records[kind.first + card]);
  // The batch is committed before CommitIniFile, so the file commit sees all the writes made
  // above.
  batch.Commit();
  CommitIniFile(path);
}
