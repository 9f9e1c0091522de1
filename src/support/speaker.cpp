#include "support/speaker.h"

#include <algorithm>

#include "platform/tone_output.h"
#include "support/operator_interaction.h"

veskspeakerclass* gSpeaker = nullptr;

namespace {

constexpr int kLowestFrequencyHz = 37;

veskspeakerclass& Speaker() {
  if (gSpeaker == nullptr) gSpeaker = new veskspeakerclass;
  return *gSpeaker;
}

void Tone(veskspeakerclass& speaker, int frequencyHz, int durationMs) {
  if (speaker.silent) return;
  platform::ActiveToneOutput().Tone(std::max(frequencyHz, kLowestFrequencyHz), durationMs);
}

void Pause(veskspeakerclass& speaker, int durationMs) {
  if (!speaker.silent) platform::ActiveToneOutput().Pause(durationMs);
}

}  // namespace

void CreateSpeaker() {
  DestroySpeaker();
  gSpeaker = new veskspeakerclass;
}

void DestroySpeaker() {
  delete gSpeaker;
  gSpeaker = nullptr;
}

void SetSpeakerOn(bool on) {
  if (gSpeaker != nullptr) gSpeaker->silent = !on;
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
  if (!Speaker().silent) Operator().SystemBeep();
}
