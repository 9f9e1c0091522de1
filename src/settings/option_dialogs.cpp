/*
 * Backs the options and colour dialogs. Each Begin points the editor at a live options record and
 * copies it, the setters write straight into that record, and Cancel puts the copy back. View
 * turns the record into what the options dialog shows, and Finish saves the record through the
 * store. Colour changes are broadcast at once through ColorsChanged, so the windows repaint while
 * a dialog is still open. Begin must come first, as the other methods dereference the pointers it
 * sets.
 */
#include "settings/option_dialogs.h"

#include "support/formatting.h"
#include "support/operator_interaction.h"
#include "support/window_messages.h"

namespace {
constexpr ValueRange<double> kFudgeRange{.minimum = kMinFudgeFactor, .maximum = kMaxFudgeFactor};
}  // namespace

void ColorsChanged(WindowMessages& messages) {
  messages.Send(MSG_COLORS_CHANGED, 0, 0);
  Operator().ProcessPendingMessages();  // the windows repaint in their new colours now
}

void OptionsEditor::Begin(kx24optionclass& options, bool factoryMode, WindowMessages& messages) {
  cancelled = false;
  messages_ = &messages;
  // The file is read into the store's Options before the backup is taken, so Cancel restores the
  // file's values, fudge factors included, not whatever memory held before the dialog opened.
  options.LoadOptionsFromFile(options.OptionsFile(), options.Options);
  options_ = &options;
  record_ = &options.Options;
  backup_ = options.Options;
  factoryMode_ = factoryMode;
}

OptionsDialogView OptionsEditor::View() const {
  OptionsDialogView view;
  const OptionsRecord& record = *record_;
  view.hardcopyBmp = record.HardcopyFileTypeBmp;
  view.disableSpeaker = record.DisableSpeaker;
  view.dataRateBps = record.DataRateEntryInBps;
  view.loadLastState = record.LoadLastSetupState;
  view.loadLastSetupFile = record.LoadLastSetupFile;
  view.alwaysSave = record.AlwaysSaveSetups;
  // One radio group: the last one set wins, so both flags show "Real Time".
  view.priority = OptionsDialogView::Normal;
  if (record.CpuUsage.PriorityHigh) view.priority = OptionsDialogView::High;
  if (record.CpuUsage.PriorityRealTime) view.priority = OptionsDialogView::RealTime;
  // A box is shown only for a processor that exists: with ProcessorCount 4, boxes 0 to 3 are
  // visible and boxes 4 to 7 stay hidden and unchecked whatever the mask holds.
  for (int n = 0; n < 8; ++n) {
    view.cpuVisible[n] = record.CpuUsage.ProcessorCount >= n + 1;
    view.cpu[n] = view.cpuVisible[n] && BitIsSet(record.CpuUsage.ProcessorAffinityMask, n);
  }
  // Checked only on an exact match: a system mask of 0x0F with an affinity mask of 0x07 leaves All
  // CPUs unchecked.
  view.allCpus = record.CpuUsage.ProcessorAffinityMask == record.CpuUsage.SystemAffinityMask;
  view.factoryVisible = factoryMode_;
  view.fudgeVpp = FixedText(10, 5, record.FudgeFactorVpp);
  view.fudgeDb = FixedText(10, 5, record.FudgeFactorDb);
  return view;
}

void OptionsEditor::SetOperations(bool hardcopyBmp, bool disableSpeaker, bool dataRateBps, bool loadLastState,
                                  bool loadLastSetupFile, bool alwaysSave) {
  record_->DisableSpeaker = disableSpeaker;
  record_->HardcopyFileTypeBmp = hardcopyBmp;
  record_->DataRateEntryInBps = dataRateBps;
  record_->LoadLastSetupState = loadLastState;
  record_->LoadLastSetupFile = loadLastSetupFile;
  record_->AlwaysSaveSetups = alwaysSave;
}

void OptionsEditor::SetCpuUsage(bool high, bool realtime, const bool cpu[8], bool fromAllCpus,
                                bool allChecked) {
  CpuUsageInfo& usage = record_->CpuUsage;
  usage.PriorityHigh = high;
  usage.PriorityRealTime = realtime;
  // The mask starts as the current one limited to processors the system has, so bits above the
  // eight boxes survive only where the system mask allows them.
  uint32_t mask = usage.ProcessorAffinityMask & usage.SystemAffinityMask;
  // Only a click on All CPUs that leaves it checked takes every system processor. Any other click
  // sets or clears bits 0 to 7 from the boxes; for example, boxes 0 and 2 checked and the rest
  // clear give 0x05 in the low byte.
  if (fromAllCpus && allChecked) {
    mask = usage.SystemAffinityMask;
  } else {
    for (int n = 0; n < 8; ++n) mask = cpu[n] ? SetBit(mask, n) : ClearBit(mask, n);
  }
  usage.ProcessorAffinityMask = mask;
}

void OptionsEditor::SetDefaultColors(int scheme) {
  ::SetDefaultColors(scheme, record_->Colors);
  ColorsChanged(*messages_);
}

DoublePrompt OptionsEditor::FudgeFactorVppPrompt() const {
  return {.title = "Enter the VPP Fudge Factor",
          .value = record_->FudgeFactorVpp,
          .decimals = 4,
          .range = kFudgeRange};
}

DoublePrompt OptionsEditor::FudgeFactorDbPrompt() const {
  return {.title = "Enter the Db Fudge Factor",
          .value = record_->FudgeFactorDb,
          .decimals = 4,
          .range = kFudgeRange};
}

void OptionsEditor::SetFudgeFactorVpp(double value) { record_->FudgeFactorVpp = value; }

void OptionsEditor::SetFudgeFactorDb(double value) { record_->FudgeFactorDb = value; }

void OptionsEditor::Cancel() {
  // The copy from Begin replaces the whole record, not just the fields this dialog touched.
  cancelled = true;
  *record_ = backup_;
}

// The record is saved as it stands, so after Cancel the values read at Begin are written back.
void OptionsEditor::Finish() { options_->SaveOptionsToFile(*record_); }

void ColorEditor::Begin(OptionsRecord& record, WindowMessages& messages) {
  record_ = &record;
  messages_ = &messages;
  // Only the colours are copied, so Cancel restores nothing else in the record.
  backup_ = record.Colors;
}

void ColorEditor::StoreColor(int index, int32_t color) {
  // An index outside the nine colours changes nothing and sends no recolour message.
  if (index < 0 || index >= kColorCount) return;
  record_->Colors.Color[index] = color;
  ColorsChanged(*messages_);
}

void ColorEditor::Cancel() {
  record_->Colors = backup_;
  ColorsChanged(*messages_);
}
