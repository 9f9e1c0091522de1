#pragma once
// Tone signals that mark errors, warnings, completions and refusals.
#include <atomic>

class veskspeakerclass {
 public:
  veskspeakerclass() = default;
  // True: no sound. Tested before every tone and pause of a signal.
  std::atomic<bool> silent{false};
};

extern veskspeakerclass* gSpeaker;

void SetSpeakerOn(bool on);
void SpeakerClick();
void SpeakerWarning();
void SpeakerError();
void SpeakerCompletion();
void SpeakerRefusal();

// Used by the error log's start and end.
void CreateSpeaker();
void DestroySpeaker();
