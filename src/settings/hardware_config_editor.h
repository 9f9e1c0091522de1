#pragma once
// The rules of the hardware configuration dialog: simulation on or off and the number of simulated
// cards; a change is written to the simulation file when the operator accepts it.
#include <cstdint>

#include "hardware/hardware_modes.h"
#include "support/value_prompts.h"

namespace kx24 {

class HardwareConfigEditor {
 public:
  // Takes the running modes and the number of cards found on the bus.
  void Begin(const HardwareModes& running, int32_t detectedCards);

  void SimulationClicked(bool checked);
  // The number prompt from the right-click menu; the dialog runs it and hands the answer to
  // SetNumber, which tells the operator that it takes effect at the next start.
  IntPrompt NumberPrompt() const;
  void SetNumber(int32_t number);
  // Accepted: writes the simulation file when something changed. True when it did.
  bool Finish(bool accepted);

  bool editedSimulate = false;
  int32_t editedNumber = 0;
  int32_t detected = 0;

 private:
  bool openedSimulate_ = false;
  int32_t openedNumber_ = 0;
};

// Byte-exact: see docs/compatibility.md#box-texts
inline constexpr const char* kRestartNotice = "You need to restart the application for this to take affect";

}  // namespace kx24
