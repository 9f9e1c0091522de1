#include "platform/tone_output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/loaded_library.h"

namespace platform {
namespace {

constexpr unsigned kSampleRate = 48000;
constexpr int16_t kAmplitude = 6000;

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The sound library is loaded on the first tone, not with the program: most runs sound nothing,
// and a machine without it still keeps the tones' timing.
struct Alsa {
  decltype(&snd_lib_error_set_handler) setErrorHandler = nullptr;
  decltype(&snd_pcm_open) open = nullptr;
  decltype(&snd_pcm_set_params) setParams = nullptr;
  decltype(&snd_pcm_close) close = nullptr;
  decltype(&snd_pcm_writei) writei = nullptr;
  decltype(&snd_pcm_recover) recover = nullptr;
  decltype(&snd_pcm_drain) drain = nullptr;
  decltype(&snd_pcm_prepare) prepare = nullptr;

  bool Load() {
    if (!library.Open("libasound.so.2")) return false;
    library.KeepLoaded();  // its configuration tree stays cached inside it
    return library.Bind(setErrorHandler, "snd_lib_error_set_handler") && library.Bind(open, "snd_pcm_open") &&
           library.Bind(setParams, "snd_pcm_set_params") && library.Bind(close, "snd_pcm_close") &&
           library.Bind(writei, "snd_pcm_writei") && library.Bind(recover, "snd_pcm_recover") &&
           library.Bind(drain, "snd_pcm_drain") && library.Bind(prepare, "snd_pcm_prepare");
  }
  // Loaded with the first tone, for good.
  LoadedLibrary library;
};

// A tone that cannot sound still takes its time, and a pause between tones is silence: the
// signals keep their rhythm, and the caller is blocked as long as the tone would have played.
void SleepFor(int durationMs) {
  if (durationMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
}

class AlsaToneOutput final : public ToneOutput {
 public:
  ~AlsaToneOutput() override {
    if (pcm_ != nullptr) alsa_.close(pcm_);
  }

  void Tone(int frequencyHz, int durationMs) override {
    if (durationMs <= 0) return;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!Open() || !Play(frequencyHz, durationMs)) SleepFor(durationMs);
  }

  void Pause(int durationMs) override { SleepFor(durationMs); }

 private:
  // Opens the default device once; a machine without one is not asked again.
  bool Open() {
    if (pcm_ != nullptr) return true;
    if (unavailable_) return false;
    if (!alsa_.Load()) {
      unavailable_ = true;
      return false;
    }
    alsa_.setErrorHandler(SilentAlsaErrors);
    if (alsa_.open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
        alsa_.setParams(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                        50000) < 0) {
      if (pcm_ != nullptr) alsa_.close(pcm_);
      pcm_ = nullptr;
      unavailable_ = true;
      return false;
    }
    return true;
  }

  bool Play(int frequencyHz, int durationMs) {
    const size_t frames = static_cast<size_t>(kSampleRate) * static_cast<size_t>(durationMs) / 1000;
    const double period = static_cast<double>(kSampleRate) / std::max(frequencyHz, 1);
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i)
      samples[i] = std::fmod(static_cast<double>(i), period) < period / 2 ? kAmplitude : -kAmplitude;
    size_t done = 0;
    while (done < frames) {
      snd_pcm_sframes_t written = alsa_.writei(pcm_, samples.data() + done, frames - done);
      if (written < 0) written = alsa_.recover(pcm_, static_cast<int>(written), 1);
      if (written < 0) return false;
      done += static_cast<size_t>(written);
    }
    alsa_.drain(pcm_);
    alsa_.prepare(pcm_);
    return true;
  }

  std::mutex mutex_;
  Alsa alsa_;
  snd_pcm_t* pcm_ = nullptr;
  bool unavailable_ = false;
};

std::atomic<ToneOutput*> gInstalledOutput{nullptr};

}  // namespace

ToneOutput& SystemToneOutput() {
  static AlsaToneOutput output;
  return output;
}

ToneOutput& ActiveToneOutput() {
  ToneOutput* installed = gInstalledOutput.load();
  return installed != nullptr ? *installed : SystemToneOutput();
}

void InstallToneOutput(ToneOutput* output) { gInstalledOutput.store(output); }

}  // namespace platform
