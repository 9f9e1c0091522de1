#pragma once
// The setup files and the rules around them (the channel's own rules are in channel_rules.h):
// card designations, setup files ("*.Kx24"), the last-setup file and the last-state files.
// They work on the runtime manager's card objects and send nothing to the hardware.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hardware/card_setup.h"

namespace kx24 {

class kx24rtlmgrclass;

// Byte-exact: see docs/compatibility.md#file-names
inline constexpr const char* kSetupFolder = "\\USER\\SETUPFILES\\";
inline constexpr const char* kSetupExtension = "Kx24";
inline constexpr const char* kDefaultSetupName = "A_DEFAULT.Kx24";
inline constexpr const char* kLastSetupFile = "Kx24Last.last";
inline constexpr const char* kLastStateFile = "Kx24LastState.last";

// Each works on the cards of the runtime manager it is given.
std::string CardDesignation(const kx24rtlmgrclass& manager, int32_t card);
void SetCardDesignation(kx24rtlmgrclass& manager, int32_t card, const std::string& text);

void WriteSetupFile(const kx24rtlmgrclass& manager, int32_t card, const std::string& path);
// False, changing nothing, when the file does not exist.
bool ReadSetupFile(kx24rtlmgrclass& manager, int32_t card, const std::string& path);

void SaveLastSetupFile(const kx24rtlmgrclass& manager);
void SaveLastSetupStateFile(const kx24rtlmgrclass& manager);

// What the last-state files hold, copied from the card objects so that another thread can write
// it while the cards go on changing.
struct LastStateSnapshot {
  // The main last-state file; card i's own file is this path followed by i.
  std::string path;
  // The card count; the files are not written for a bogus one.
  int32_t count = 0;
  // One per card below the count; none where the card has no object.
  std::vector<std::optional<CardSetup>> cards;
  // The order in which snapshots were taken: a file is never written from a snapshot older than
  // the one it was last written from (a background write handed over before a checkpoint or a
  // save must not land after it). Not part of what the snapshot holds.
  uint64_t taken = 0;

  bool operator==(const LastStateSnapshot& other) const {
    return path == other.path && count == other.count && cards == other.cards;
  }
};
LastStateSnapshot TakeLastStateSnapshot(const kx24rtlmgrclass& manager);
// Writes the main last-state file (when list is set) and the own files of the cards listed, as
// SaveLastSetupStateFile writes them. Safe from any thread: the writers of these files take
// turns, so a write from another thread never interleaves with the station's own.
void WriteLastState(const LastStateSnapshot& snapshot, bool list, const std::vector<int32_t>& cards);
bool LoadLastSetupFile(kx24rtlmgrclass& manager);
bool LoadLastSetupStateFile(kx24rtlmgrclass& manager);

// Reads the setup file last recalled for the card; on success loads the card, sends the setup
// and saves the last-setup file.
bool RecallCardSetup(kx24rtlmgrclass& manager, int32_t card);

// The setup file named stem in the setup folder, for a caller that must know whether it worked
// (remote control). A file is only written or read when it is a regular file at its name (a
// symbolic link is not followed, a folder is not read); the file is written atomically. Each
// returns 0, or the errno of the failure and logs one line saying so: ELOOP for a symbolic link,
// EISDIR for a folder, EINVAL for another kind of file, ENOENT (not logged) for a setup that does
// not exist, else what the system said (EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EMFILE...).
// Saving records the file as the card's setup file; recalling also loads the card, sends the
// setup and saves the last-setup file, as RecallCardSetup does.
int SaveSetupInFolder(kx24rtlmgrclass& manager, int32_t card, const std::string& stem);
int RecallSetupInFolder(kx24rtlmgrclass& manager, int32_t card, const std::string& stem);

// Every channel of the card back to the setup defaults with the direction rule applied, sent to
// the card as a recall sends it; the designation, the setup file's name and the files stay.
// False for a card that is not there.
bool ResetCardSetup(kx24rtlmgrclass& manager, int32_t card);

// Full paths in the program folder.
std::string LastSetupFilePath();
std::string LastStateFilePath();
std::string SetupFilePath(const std::string& stem);

}  // namespace kx24
