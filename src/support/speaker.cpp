/*
 * Holds the one speaker that every layer's sound signals go through and plays each signal as a
 * fixed series of tones and pauses. CreateSpeaker and DestroySpeaker bracket its life and
 * SetSpeakerOn sets its silent flag. A signal made while no speaker is installed creates one.
 */
#include "support/speaker.h"

#include <algorithm>
#include <memory>

#include "platform/tone_output.h"
#include "support/operator_interaction.h"

namespace {

constexpr int kLowestFrequencyHz = 37;

// Every layer signals through the free functions below, as it logs through the error log's: the
// speaker the log's start makes is installed here until the log's end.
std::unique_ptr<veskspeakerclass>& Installed() {
  // Allocated and never deleted, so the holder stays usable while the program exits.
  static auto* speaker = new std::unique_ptr<veskspeakerclass>;
  return *speaker;
}

veskspeakerclass& Speaker() {
  if (!Installed()) Installed() = std::make_unique<veskspeakerclass>();
  return *Installed();
}

void Tone(veskspeakerclass& speaker, int frequencyHz, int durationMs) {
  if (speaker.silent) return;
  // Frequencies below 37 Hz are raised to 37; SpeakerClick's 1 Hz plays at 37 Hz for 1 ms.
  platform::ActiveToneOutput().Tone(std::max(frequencyHz, kLowestFrequencyHz), durationMs);
}

void Pause(veskspeakerclass& speaker, int durationMs) {
  if (!speaker.silent) platform::ActiveToneOutput().Pause(durationMs);
}

}  // namespace

void CreateSpeaker() { Installed() = std::make_unique<veskspeakerclass>(); }

void DestroySpeaker() { Installed().reset(); }

const veskspeakerclass* CurrentSpeaker() { return Installed().get(); }

void SetSpeakerOn(bool on) {
  // Does nothing when no speaker is installed.
  if (Installed()) Installed()->silent = !on;
}

void SpeakerClick() { Tone(Speaker(), 1, 1); }

void SpeakerWarning() {
  veskspeakerclass& speaker = Speaker();
  Tone(speaker, 800, 50);
  Tone(speaker, 700, 50);
}

void SpeakerError() {
  veskspeakerclass& speaker = Speaker();
  Tone(speaker, 100, 50);
  Tone(speaker, 250, 10);
  Pause(speaker, 100);
  Tone(speaker, 100, 50);
  Tone(speaker, 250, 10);
}

void SpeakerCompletion() {
  veskspeakerclass& speaker = Speaker();
  for (int frequencyHz : {880, 1320, 1760, 2200}) Tone(speaker, frequencyHz, 100);
}

void SpeakerRefusal() {
  // Uses the operator's system beep instead of a tone, but the silent flag still mutes it.
  if (!Speaker().silent) Operator().SystemBeep();
}
