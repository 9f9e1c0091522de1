#pragma once
// Blocking tones for the speaker signals.
//
// The system output plays a square-wave tone on the default ALSA device; where no sound device
// can be opened (as on a build server) it sleeps for the tone's length so that a signal keeps its
// timing. Tests install a recording output instead.
namespace platform {

class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  // Blocks the caller for durationMs.
  virtual void Tone(int frequencyHz, int durationMs) = 0;
  virtual void Pause(int durationMs) = 0;
};

ToneOutput& SystemToneOutput();

// The output the speaker plays on: the system output unless another one was installed.
ToneOutput& ActiveToneOutput();
// Installs an output (nullptr puts the system output back). The caller keeps ownership.
void InstallToneOutput(ToneOutput* output);

}  // namespace platform
