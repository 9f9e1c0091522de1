/*
 * Holds the hardware dialog's edits beside the values it opened with. Begin copies the running
 * simulation mode and card count into both, the setters change only the edited copies and show the
 * restart notice, and Finish writes the simulation file only when the operator accepted and a
 * value differs.
 */
#include "settings/hardware_config_editor.h"

#include "hardware/driver_records.h"
#include "hardware/hardware_modes.h"
#include "hardware/simulation_file.h"
#include "support/operator_interaction.h"

namespace kx24 {

void HardwareConfigEditor::Begin(const HardwareModes& running, int32_t detectedCards) {
  openedSimulate_ = editedSimulate = running.SimulateHardware;
  openedNumber_ = editedNumber = running.NumSimulatedCards;
  detected = detectedCards;
}

void HardwareConfigEditor::SimulationClicked(bool checked) {
  editedSimulate = checked;
  Operator().ShowPlainMessage(kRestartNotice);
}

IntPrompt HardwareConfigEditor::NumberPrompt() const {
  return {.title = "Enter Number of KX-24 Cards if simulating hardware",
          .value = editedNumber,
          .range = {.minimum = 1, .maximum = kMaxCards}};
}

void HardwareConfigEditor::SetNumber(int32_t number) {
  Operator().ShowPlainMessage(kRestartNotice);
  editedNumber = number;
}

bool HardwareConfigEditor::Finish(bool accepted) {
  if (!accepted) return false;
  // Example: opened with 4 cards, set to 6, then back to 4: nothing differs, so no file is written
  // and Finish returns false.
  const bool changed = editedSimulate != openedSimulate_ || editedNumber != openedNumber_;
  if (changed) WriteSimFile(editedSimulate, editedNumber, kSimulationFileName);
  return changed;
}

}  // namespace kx24
