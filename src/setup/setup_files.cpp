/*
 * Reads and writes the card setup files: a setup file per card in the setup folder, the last-setup
 * list naming each card's setup file, and the last-state list whose entries name state files at
 * the list path plus the card index. Channel values are stored under per-card sections, read back
 * clamped and passed through the direction rule. Last-state writes from the station and the
 * keeper's thread take turns on one mutex and record per path the newest snapshot number written,
 * so an older snapshot never replaces a newer file. Saving and recalling by name refuse links,
 * folders and other non-regular files and return errno codes.
 */
#include "setup/setup_files.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>

#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "setup/channel_rules.h"
#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24 {
namespace {

// Byte-exact: see docs/compatibility.md#settings-files
constexpr const char* kCommonArea = "KX24_CommonArea";
// Written in this order by WriteChannel; ReadChannel spells the same names out, so a renamed key
// must change in both.
constexpr const char* kChannelKeys[] = {"ModeUpConvert", "FreqSelType", "DacGain",
                                        "CarrierOutHz",  "CarrierInHz", "Scale"};

// Relative paths are taken from StartDir.
std::string ProgramPath(const std::string& relative) {
  return platform::ResolvePath(platform::JoinPath(StartDir(), relative));
}

std::string Suffix(int32_t card) { return "_CARD_" + std::to_string(card); }

// Channel 0 of card 2 is section UDConverter1_CARD_2.
std::string ChannelSection(int channel, int32_t card) {
  return "UDConverter" + std::to_string(channel + 1) + Suffix(card);
}

// The writers' results are ignored: a refused value, such as a non-finite double, leaves the key
// as it was.
void WriteChannel(const std::string& path, const std::string& section, const ChannelSetup& channel) {
  WriteIniYesNo(path, section, kChannelKeys[0], channel.ModeUpConvert);
  WriteIniInt(path, section, kChannelKeys[1], channel.FreqSelType);
  WriteIniDouble(path, section, kChannelKeys[2], channel.DacGain);
  WriteIniDouble(path, section, kChannelKeys[3], channel.CarrierOutHz);
  WriteIniDouble(path, section, kChannelKeys[4], channel.CarrierInHz);
  WriteIniDouble(path, section, kChannelKeys[5], channel.Scale);
}

void ReadClamped(const std::string& path, const std::string& section, const char* key, double low,
                 double high, double& field) {
  double value = 0;
  // A missing or unreadable key leaves the field as it was; a value read goes through ClampToRange
  // with the key's bounds.
  if (ReadIniDouble(path, section, key, value)) field = ClampToRange(low, high, value);
}

void ReadChannel(const kx24rtlmgrclass& manager, int32_t card, const std::string& path,
                 const std::string& section, ChannelSetup& channel) {
  // Each field keeps its current value when its key is absent.
  ReadIniYesNo(path, section, "ModeUpConvert", channel.ModeUpConvert);
  int32_t preset = 0;
  if (ReadIniInt(path, section, "FreqSelType", preset))
    channel.FreqSelType = static_cast<int32_t>(ClampToRange(0, 16, preset));
  ReadClamped(path, section, "CarrierOutHz", kCarrierRange.minHz, kCarrierRange.maxHz, channel.CarrierOutHz);
  ReadClamped(path, section, "CarrierInHz", kCarrierRange.minHz, kCarrierRange.maxHz, channel.CarrierInHz);
  ReadClamped(path, section, "Scale", kMinScale, kMaxScale, channel.Scale);
  ReadClamped(path, section, "DacGain", kMinDacGain, kMaxDacGain, channel.DacGain);
  // Carriers that do not fit the direction read are put right here, before the setup is used.
  ApplyModeRule(manager, card, channel.ModeUpConvert, channel.CarrierInHz, channel.CarrierOutHz);
}

// True for a count outside 0..kMaxCards, on which no list is written or restored.
bool BogusCardCount(int32_t count) { return count < 0 || count > kMaxCards; }

// The station's own writes of the last-state files and those of the keeper's thread take turns.
std::mutex gLastStateWriting;
// Guarded by gLastStateWriting: the snapshot each last-state file was last written from, by path.
std::map<std::string, uint64_t> gLastStateWrittenFrom;
// Each snapshot takes the next number, giving snapshots an order even when taken on different
// threads.
std::atomic<uint64_t> gSnapshotsTaken{0};

// False when the file holds a newer snapshot than this one already; else records this one.
bool NewerThanWritten(const std::string& path, uint64_t taken) {
  // A new path starts at 0, so its first write passes, and an equal number passes too; with 7
  // recorded, snapshot 5 is refused and snapshot 9 is written and recorded.
  uint64_t& written = gLastStateWrittenFrom[path];
  if (taken < written) return false;
  written = taken;
  return true;
}

// The designation is written as CardDesignation gives it.
void WriteCardSetup(int32_t card, const CardSetup& setup, const std::string& designation,
                    const std::string& path) {
  // The batch replaces the file once on Commit; CommitIniFile then puts the writes on disk before
  // returning.
  IniFileBatch batch(path, false);  // other sections of the file stay
  WriteIniText(path, "Stream Designation" + Suffix(card), "Designation", designation);
  WriteChannel(path, ChannelSection(0, card), setup.UDConverter[0]);
  WriteChannel(path, ChannelSection(1, card), setup.UDConverter[1]);
  batch.Commit();
  CommitIniFile(path);
}

// startEmpty: the list replaces the file's whole content.
void WriteCardList(const std::string& path, int32_t count, const std::string* names, bool startEmpty) {
  // names must hold count entries; the last-setup list starts empty, the last-state list keeps the
  // file's other sections.
  IniFileBatch batch(path, startEmpty);
  WriteIniInt(path, kCommonArea, "NumCards", count);
  for (int32_t i = 0; i < count; ++i)
    WriteIniText(path, "KX24_" + std::to_string(i), "SetupFileName", names[i]);
  batch.Commit();
  CommitIniFile(path);
}

// The number of cards to restore from a list file, or -1 when nothing is to be restored.
int32_t CardsToRestore(const kx24rtlmgrclass& manager, const std::string& path, const char* bogusText) {
  // A list of 4 cards with 2 present restores 2; a negative NumCards is returned as it is, so
  // callers give up too.
  if (!PathExists(path)) return -1;
  const int32_t count = manager.CardCount;
  if (BogusCardCount(count)) {
    ErrLogError(bogusText, count, false);
    return -1;
  }
  int32_t listed = 0;
  if (!ReadIniInt(path, kCommonArea, "NumCards", listed)) return -1;
  return listed < count ? listed : count;
}

}  // namespace

std::string LastSetupFilePath() { return ProgramPath(std::string(kHardwareConfigFolder) + kLastSetupFile); }

std::string LastStateFilePath() { return ProgramPath(std::string(kHardwareConfigFolder) + kLastStateFile); }

// Stem MYSETUP gives the setup folder, MYSETUP, a dot and kSetupExtension.
std::string SetupFilePath(const std::string& stem) {
  return ProgramPath(std::string(kSetupFolder) + stem + "." + kSetupExtension);
}

std::string CardDesignation(const kx24rtlmgrclass& manager, int32_t card) {
  // A card number past CardCount or one without a setup reads as NOT USED.
  if (card < 0 || card >= manager.CardCount) return "NOT USED";
  const CardSetup* setup = manager.CardSetupOf(card);
  return setup != nullptr ? setup->Designation : "NOT USED";
}

void SetCardDesignation(kx24rtlmgrclass& manager, int32_t card, const std::string& text) {
  CardSetup* setup = manager.CardSetupOf(card);
  // CR and LF are removed before the text is cut to kDesignationLength characters.
  if (setup != nullptr) setup->Designation = RemoveCrLf(text).substr(0, kDesignationLength);
}

void WriteSetupFile(const kx24rtlmgrclass& manager, int32_t card, const std::string& path) {
  const CardSetup* setup = manager.CardSetupOf(card);
  if (setup == nullptr) return;
  WriteCardSetup(card, *setup, CardDesignation(manager, card), path);
}

bool ReadSetupFile(kx24rtlmgrclass& manager, int32_t card, const std::string& path) {
  // False only when the file is missing; a card without a setup returns true with nothing read.
  if (!PathExists(path)) return false;
  CardSetup* setup = manager.CardSetupOf(card);
  if (setup == nullptr) return true;
  std::string designation;
  // The designation changes only when the file holds one.
  if (ReadIniText(path, "Stream Designation" + Suffix(card), "Designation", designation))
    SetCardDesignation(manager, card, designation);
  ReadChannel(manager, card, path, ChannelSection(0, card), setup->UDConverter[0]);
  ReadChannel(manager, card, path, ChannelSection(1, card), setup->UDConverter[1]);
  return true;
}

void SaveLastSetupFile(const kx24rtlmgrclass& manager) {
  const std::string path = LastSetupFilePath();
  // The backup comes first, so the .BAK keeps the previous list even when a bogus count then
  // removes the file.
  BackupFile(path);
  const int32_t count = manager.CardCount;
  if (BogusCardCount(count)) {
    std::remove(path.c_str());
    ErrLogError("At SaveLastSetupFile(), bogus number of kx24cards, not saving", count, false);
    return;
  }
  // Every last-setup save also rewrites the last-state files.
  WriteCardList(path, count, manager.SetupFileNames, true);
  SaveLastSetupStateFile(manager);
}

void SaveLastSetupStateFile(const kx24rtlmgrclass& manager) {
  const std::string path = LastStateFilePath();
  const int32_t count = manager.CardCount;
  if (BogusCardCount(count)) {
    ErrLogError("At SaveLastSetupStateFile(), bogus number of kx24cards, not saving", count, false);
    return;
  }
  std::vector<int32_t> cards(static_cast<size_t>(count));
  std::iota(cards.begin(), cards.end(), 0);
  // All cards are written at once from a fresh snapshot, taking turns with the keeper's thread.
  WriteLastState(TakeLastStateSnapshot(manager), true, cards);
}

LastStateSnapshot TakeLastStateSnapshot(const kx24rtlmgrclass& manager) {
  LastStateSnapshot snapshot;
  // Numbered before the setups are copied, so a later snapshot carries a higher number.
  snapshot.taken = ++gSnapshotsTaken;
  snapshot.path = LastStateFilePath();
  snapshot.count = manager.CardCount;
  if (BogusCardCount(snapshot.count)) return snapshot;
  for (int32_t i = 0; i < snapshot.count; ++i) {
    const CardSetup* setup = manager.CardSetupOf(i);
    if (setup == nullptr) {
      // A card without a setup gets an empty entry, which WriteLastState skips.
      snapshot.cards.emplace_back();
      continue;
    }
    CardSetup copy = *setup;
    // The designation is copied as CardDesignation gives it, the text the file will carry.
    copy.Designation = CardDesignation(manager, i);
    snapshot.cards.emplace_back(std::move(copy));
  }
  return snapshot;
}

void WriteLastState(const LastStateSnapshot& snapshot, bool list, const std::vector<int32_t>& cards) {
  if (BogusCardCount(snapshot.count)) return;
  std::lock_guard<std::mutex> turn(gLastStateWriting);
  // The list is rewritten only when this snapshot is not older than the one it was last written
  // from.
  if (list && NewerThanWritten(snapshot.path, snapshot.taken)) {
    std::string stateFiles[kMaxCards];
    // Card 0's state file is the list path with 0 appended.
    for (int32_t i = 0; i < snapshot.count; ++i) stateFiles[i] = snapshot.path + std::to_string(i);
    WriteCardList(snapshot.path, snapshot.count, stateFiles, false);
  }
  for (const int32_t card : cards) {
    // Cards outside the snapshot and empty entries are skipped; each file gets its own newness
    // check.
    if (card < 0 || static_cast<size_t>(card) >= snapshot.cards.size() || !snapshot.cards[card]) continue;
    const std::string path = snapshot.path + std::to_string(card);
    if (!NewerThanWritten(path, snapshot.taken)) continue;
    const CardSetup& setup = *snapshot.cards[card];
    WriteCardSetup(card, setup, setup.Designation, path);
  }
}

bool LoadLastSetupFile(kx24rtlmgrclass& manager) {
  const std::string path = LastSetupFilePath();
  const int32_t cards = CardsToRestore(manager, path, "At LoadLastSetupFile(), rtlmgr says bogus num cards");
  if (cards < 0) return false;
  for (int32_t i = 0; i < cards; ++i) {
    std::string recorded;
    if (!ReadIniText(path, "KX24_" + std::to_string(i), "SetupFileName", recorded)) continue;
    // Only setup files in the setup folder are restored, whatever folder the name recorded.
    const std::string candidate = SetupFilePath(FileStem(recorded));
    // A name whose file is gone leaves the card's SetupFileNames entry and setup as they were.
    if (!PathExists(candidate)) continue;
    manager.SetupFileNames[i] = candidate;
    ReadSetupFile(manager, i, candidate);
  }
  // True even when no card was restored; false only from CardsToRestore.
  return true;
}

bool LoadLastSetupStateFile(kx24rtlmgrclass& manager) {
  const std::string path = LastStateFilePath();
  const int32_t cards =
      CardsToRestore(manager, path, "At LoadLastSetupStateFile(), rtlmgr says bogus num cards");
  if (cards < 0) return false;
  for (int32_t i = 0; i < cards; ++i) {
    std::string stateFile;
    // State files are read at the recorded path, and SetupFileNames is left alone.
    if (ReadIniText(path, "KX24_" + std::to_string(i), "SetupFileName", stateFile) && PathExists(stateFile))
      ReadSetupFile(manager, i, stateFile);
  }
  return true;
}

bool ResetCardSetup(kx24rtlmgrclass& manager, int32_t card) {
  if (card < 0 || card >= kMaxCards) return false;
  CardSetup* setup = manager.CardSetupOf(card);
  if (setup == nullptr) return false;
  // Only the two channels are reset; the designation and the rest of the setup stay.
  CardSetup defaults;
  DefaultCardSetup(card, defaults);
  for (int channel = 0; channel < 2; ++channel) {
    ChannelSetup& values = setup->UDConverter[channel];
    values = defaults.UDConverter[channel];
    // The defaults down-convert, so this moves the default input carrier to the output side.
    ApplyModeRule(manager, card, values.ModeUpConvert, values.CarrierInHz, values.CarrierOutHz);
  }
  // The reset setup goes to the card; no file is written.
  manager.LoadCardAndSetup(card);
  return true;
}

namespace {

// Turns SetupFileKind's own codes into reasons; any other errno goes through Csysermsg.
std::string FailureText(int failure) {
  switch (failure) {
    case ELOOP:
      return "it is a symbolic link";
    case EISDIR:
      return "it is a folder";
    case EINVAL:
      return "it is not a regular file";
    default:
      return Csysermsg(failure).text();
  }
}

// What the setup folder holds at the name: 0 for a regular file or nothing, else why it is
// not a setup file.
int SetupFileKind(const std::string& path) {
  struct stat info {};
  // lstat does not follow a link, so a link at the name is reported as one; a missing file gives 0
  // so that a new setup can be created.
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  return S_ISREG(info.st_mode) ? 0 : EINVAL;
}

// The setup's sections written over the file's other sections, which stay.
int WriteSetupOver(const kx24rtlmgrclass& manager, int32_t card, const std::string& path,
                   const std::string& current) {
  const CardSetup* setup = manager.CardSetupOf(card);
  // ENODEV when the card has no setup.
  if (setup == nullptr) return ENODEV;
  // The batch is given the content the caller read (empty for a new file) as its starting point.
  IniFileBatch batch(path, std::string_view(current));
  WriteIniText(path, "Stream Designation" + Suffix(card), "Designation", CardDesignation(manager, card));
  WriteChannel(path, ChannelSection(0, card), setup->UDConverter[0]);
  WriteChannel(path, ChannelSection(1, card), setup->UDConverter[1]);
  // errno is cleared so that a Commit failing without setting it is reported as EIO.
  errno = 0;
  if (batch.Commit()) return 0;
  return errno != 0 ? errno : EIO;
}

}  // namespace

int SaveSetupInFolder(kx24rtlmgrclass& manager, int32_t card, const std::string& stem) {
  if (card < 0 || card >= kMaxCards) return ENODEV;
  // The file name is upper-cased, so stems differing only in case share a file.
  const std::string path = WithUpperCaseFileName(SetupFilePath(stem));
  std::string current;
  int failure = SetupFileKind(path);
  if (failure == 0) {
    failure = platform::ReadRegularFile(path, current);
    // A file vanishing between the check and the read counts as new.
    if (failure == ENOENT) failure = 0;  // a new setup file
  }
  if (failure == 0) failure = WriteSetupOver(manager, card, path, current);
  if (failure != 0) {
    // The card is logged by its 1-based number.
    ErrLogError("Setup file " + path + " not saved: " + FailureText(failure), card + 1, false);
    return failure;
  }
  // SetupFileNames changes only after a successful write.
  manager.SetupFileNames[card] = path;
  return 0;
}

int RecallSetupInFolder(kx24rtlmgrclass& manager, int32_t card, const std::string& stem) {
  if (card < 0 || card >= kMaxCards) return ENODEV;
  const std::string path = WithUpperCaseFileName(SetupFilePath(stem));
  std::string bytes;
  const int failure = platform::ReadRegularFile(path, bytes);
  if (failure != 0) {
    // A missing file returns ENOENT without a log entry.
    if (failure != ENOENT)
      ErrLogError("Setup file " + path + " not recalled: " + FailureText(failure), card + 1, false);
    return failure;
  }
  {
    // Read as checked: the name is not opened again.
    platform::ProfileSnapshot snapshot(path, bytes);
    ReadSetupFile(manager, card, path);
  }
  manager.SetupFileNames[card] = path;
  // After reading, the setup goes to the card and the last-setup and last-state files are
  // rewritten.
  manager.LoadCardAndSetup(card);
  SaveLastSetupFile(manager);
  return 0;
}

bool RecallCardSetup(kx24rtlmgrclass& manager, int32_t card) {
  // Rereads the file recorded for the card; false when the card is out of range or that file is
  // missing.
  if (card < 0 || card >= kMaxCards) return false;
  if (!ReadSetupFile(manager, card, manager.SetupFileNames[card])) return false;
  manager.LoadCardAndSetup(card);
  SaveLastSetupFile(manager);
  return true;
}

}  // namespace kx24
