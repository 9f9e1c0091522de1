/*
 * Carries out a card's setup window actions on the runtime manager. The card's setup file name
 * lives in the manager's SetupFileNames entry, so Save, Save As and Recall read and replace that
 * entry in place through FileName. Save As and Recall ask for a name in the setup folder, then end
 * in Save or in RecallCardSetup. Recall and ReloadFpga clear shown while they work, so the
 * periodic refreshes skip the window.
 */
#include "setup/setup_window.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "setup/setup_files.h"
#include "support/error_log.h"
#include "support/operator_interaction.h"
#include "support/speaker.h"

namespace kx24 {
namespace {

std::string SetupFolder() { return platform::ResolvePath(platform::JoinPath(StartDir(), kSetupFolder)); }

}  // namespace

SetupWindow::SetupWindow(kx24rtlmgrclass& manager, int32_t card, const kx24optionclass* options)
    : manager_(manager), card_(card), options_(options) {}

// Returns a reference into the manager's array, so an assignment here renames the card's setup
// file for every user of the manager.
std::string& SetupWindow::FileName() const { return manager_.SetupFileNames[card_]; }

// Byte-exact: see docs/compatibility.md#box-texts
std::string SetupWindow::Caption() const {
  const std::string stem = FileStem(FileName());
  return std::string(edited ? "* " : "") + "   " + CardDesignation(manager_, card_) +
         ":: " + " Setup File -> " + stem;
}

bool SetupWindow::DualChannel() const { return manager_.IsDualChannel(card_); }

bool SetupWindow::ChannelOneVisible() const {
  const CardSetup* setup = manager_.CardSetupOf(card_);
  return DualChannel() && setup != nullptr && !setup->UDConverter[0].ModeUpConvert;
}

void SetupWindow::Save(void* owner) {
  // With no name, Save hands over to Save As, unless the operator always saves. In that case the
  // file takes the default name in the setup folder.
  if (FileName().empty()) {
    if (!AlwaysSaveSetups()) {
      SaveAs(owner);
      return;
    }
    FileName() = SetupFilePath("A_DEFAULT");
  }
  WriteSetupFile(manager_, card_, FileName());
  SaveLastSetupFile(manager_);
  edited = false;
}

void SetupWindow::SaveWhenAlwaysSaving(void* owner) {
  if (AlwaysSaveSetups()) Save(owner);
}

void SetupWindow::SaveAs(void* owner) {
  std::string chosen;
  if (AskSaveFileName(owner, SetupFolder(), kSetupExtension, FileName(), chosen)) {
    // Only the name is upper-cased: the folders are case-sensitive here. Every file access
    // resolves the name to an existing file of any case.
    FileName() = WithUpperCaseFileName(chosen);
    // FileName is no longer empty here, so Save writes the file and does not come back into
    // SaveAs.
    Save(owner);
  }
  // Runs whether or not a name was chosen.
  RestoreStartDir();
}

void SetupWindow::Recall(void* owner) {
  if (AlwaysSaveSetups()) {
    Save(owner);
  } else if (edited) {
    const BoxAnswer answer = Operator().AskYesNoCancel("SAVE", "Setup Edited Without Saving.  Save First?");
    if (answer == BoxAnswer::Cancel) return;
    if (answer == BoxAnswer::Yes) Save(owner);
  }
  shown = false;
  // As long as it has always been: a refresh under way ends before the file is replaced (the
  // refreshes run on this thread here, so none is).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Kept so that a failed recall can put the previous name back.
  const std::string old = FileName();
  std::string chosen;
  if (AskOpenFileName(owner, SetupFolder(), kSetupExtension, FileName(), chosen)) {
    FileName() = WithUpperCaseFileName(chosen);
    if (RecallCardSetup(manager_, card_)) {
      edited = false;
    } else {
      // The chosen name is dropped, so the caption and later saves go back to the file named
      // before the recall.
      FileName() = old;
      ErrLogError("INVALID SETUP FILE..ABORT LOAD", card_ + 1, true);
    }
  }
  shown = true;
}

void SetupWindow::Reset() {
  kx24cardclass* card = manager_.CardObject(card_);
  if (card == nullptr) return;
  card->ResetConverter(0);
  // Channel 1 is reset only on a dual-channel card.
  if (DualChannel()) card->ResetConverter(1);
}

void SetupWindow::ReloadFpga(bool tellOperator) {
  kx24cardclass* card = manager_.CardObject(card_);
  if (card == nullptr) return;
  shown = false;
  // Set before the load. In simulation nothing is loaded, so the flag is cleared at once; on
  // hardware it is left for LoadFpgas.
  manager_.ForceLoad[card_] = true;
  if (manager_.Modes().SimulateHardware) {
    if (tellOperator) {
      SpeakerWarning();
      Operator().ShowMessage("INFO", "Loaded the FPGA", BoxIcon::Information);
    }
    manager_.ForceLoad[card_] = false;
  } else {
    card->LoadFpgas();
  }
  shown = true;
  // The setup is sent after the load, so the card gets its channels back.
  manager_.SendCardSetup(card_);
}

}  // namespace kx24
