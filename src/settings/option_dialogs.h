#pragma once
// The rules of the system options dialog and the colour dialog: both edit the live options record
// in place and keep a copy for Cancel.
#include <cstdint>
#include <string>

#include "settings/options_store.h"
#include "support/value_prompts.h"
#include "support/window_messages.h"

// What the options dialog shows.
struct OptionsDialogView {
  bool hardcopyBmp = false, disableSpeaker = false, dataRateBps = false;
  bool loadLastState = false, loadLastSetupFile = false, alwaysSave = false;
  enum Priority { Normal, High, RealTime } priority = Normal;
  bool cpu[8] = {};
  bool cpuVisible[8] = {};
  bool allCpus = false;
  bool factoryVisible = false;
  std::string fudgeVpp, fudgeDb;
};

class OptionsEditor {
 public:
  // Reads the options file into the store's record and keeps a copy of it. messages: the main
  // window's, told when the colours change; they outlive the editing.
  void Begin(kx24optionclass& options, bool factoryMode, WindowMessages& messages);
  OptionsDialogView View() const;

  void SetOperations(bool hardcopyBmp, bool disableSpeaker, bool dataRateBps, bool loadLastState,
                     bool loadLastSetupFile, bool alwaysSave);
  // fromAllCpus: the "All CPUs" box was the one clicked.
  void SetCpuUsage(bool high, bool realtime, const bool cpu[8], bool fromAllCpus, bool allChecked);
  // 0 Grays, 1 QX's, 2 ZV's; the windows are recoloured at once.
  void SetDefaultColors(int scheme);
  // The fudge factor prompts; the dialog runs them and hands each answer to its setter.
  DoublePrompt FudgeFactorVppPrompt() const;
  DoublePrompt FudgeFactorDbPrompt() const;
  void SetFudgeFactorVpp(double value);
  void SetFudgeFactorDb(double value);
  void Cancel();
  // Writes the options file, whatever the outcome.
  void Finish();

  bool cancelled = false;

 private:
  kx24optionclass* options_ = nullptr;
  OptionsRecord* record_ = nullptr;
  OptionsRecord backup_;
  bool factoryMode_ = false;
  WindowMessages* messages_ = nullptr;
};

class ColorEditor {
 public:
  void Begin(OptionsRecord& record, WindowMessages& messages);
  // Stores one of the nine colours and recolours the windows.
  void StoreColor(int index, int32_t color);
  // Puts the colours of the opening back and recolours the windows.
  void Cancel();
  int32_t Color(int index) const { return record_->Colors.Color[index]; }

 private:
  OptionsRecord* record_ = nullptr;
  ColorScheme backup_;
  WindowMessages* messages_ = nullptr;
};

// Recolours every window: MSG_COLORS_CHANGED to the main window, then the waiting events.
void ColorsChanged(WindowMessages& messages);
