#pragma once
// The rules of a card's setup window: its caption, which channel panels it shows, and its File
// menu (Save, Save As, Recall), Reset and Reload FPGA.
#include <cstdint>
#include <string>

#include "settings/options_store.h"

namespace kx24 {

class kx24rtlmgrclass;

class SetupWindow {
 public:
  // manager: the runtime manager that holds the card, its setup and its setup file's name;
  // options: the operator's preferences the File menu and the close follow (nullptr: none, for
  // Reset and Reload FPGA alone).
  SetupWindow(kx24rtlmgrclass& manager, int32_t card, const kx24optionclass* options = nullptr);

  // "* " when edited, three blanks, the designation, ":: ", " Setup File -> " and the file's stem.
  std::string Caption() const;
  // Channel 1's panel shows on a dual card while channel 0 down-converts.
  bool ChannelOneVisible() const;
  bool DualChannel() const;

  void Save(void* owner);
  // At the window's close: saves when the option AlwaysSaveSetups is set.
  void SaveWhenAlwaysSaving(void* owner);
  void SaveAs(void* owner);
  // Asks, saves when needed, and reads the chosen file into the card.
  void Recall(void* owner);
  void Reset();
  // tellOperator: in simulation a box says that the image was loaded (the operator's button).
  void ReloadFpga(bool tellOperator = true);

  void MarkEdited() { edited = true; }

  bool edited = false;
  // Cleared while a recall or a reload runs: the periodic refreshes skip the window then.
  bool shown = false;

 private:
  std::string& FileName() const;
  bool AlwaysSaveSetups() const { return options_ != nullptr && options_->Options.AlwaysSaveSetups; }

  kx24rtlmgrclass& manager_;
  int32_t card_;
  const kx24optionclass* options_;
};

}  // namespace kx24
