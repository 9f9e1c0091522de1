#pragma once
// Tone signals that mark errors, warnings, completions and refusals.
#include <atomic>

class veskspeakerclass {
 public:
  veskspeakerclass() = default;
  // True: no sound. Tested before every tone and pause of a signal.
  std::atomic<bool> silent{false};
};

void SetSpeakerOn(bool on);
void SpeakerClick();
void SpeakerWarning();
void SpeakerError();
void SpeakerCompletion();
void SpeakerRefusal();

// Used by the error log's start and end, which own the speaker: a fresh one sounds until silenced.
void CreateSpeaker();
void DestroySpeaker();
// The speaker the signals play on now (nullptr: none yet; the next signal makes one).
const veskspeakerclass* CurrentSpeaker();
