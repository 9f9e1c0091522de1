#pragma once
// The rules of one channel's setup panel: direction, preset or typed frequency, output level, and
// the texts the panel shows. Every change is written into the card's ChannelSetup, sent to the
// card at once and reported through the change callback (the card setup window's edited mark).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hardware/card_setup.h"
#include "hardware/driver_records.h"
#include "support/value_prompts.h"

class kx24optionclass;

namespace kx24 {

class kx24rtlmgrclass;

inline constexpr int kPresetCount = 17;
inline constexpr int kCustomPreset = 0;  // "Custom": the operator types the frequency

struct Preset {
  const char* caption;
  double hz;  // 0 for "Custom"
};
const Preset& PresetAt(int index);

// What the panel shows of the setup.
struct ChannelPanelView {
  bool upConvert = false;
  std::string modeCaption;    // "Upconvert" / "Downconvert"
  std::string inOutLabel;     // "Input Freq (kHz)" / "Output Freq (kHz)"
  std::string scaleLabel;     // "Output Level (dBm)" / "Output Level (Vpp)"
  std::string inOutValue;     // the operator's frequency in kHz
  bool levelVisible = false;  // PanelDacGain: down-convert only
  int scrollPosition = 0;
  std::string scaleText;  // LabelScale
  int checkedPreset = -1;
};

struct ChannelStatusView {
  std::string carrierOut;
  std::string carrierIn;
  std::string level;
};

// Hz as kHz with one decimal, at most 9 characters.
std::string KiloHertzText(double hz);

// The status texts of a channel's panel (empty without a setup), for readers that change nothing;
// options as for the panel.
ChannelStatusView ChannelStatusOf(const kx24rtlmgrclass& manager, const kx24optionclass* options,
                                  int32_t card, int32_t channel);

class ChannelPanel {
 public:
  // manager: the runtime manager whose card the panel shows and changes; options: the operator's
  // preferences whose fudge factors the levels are shown with (nullptr: none, the levels as read).
  ChannelPanel(kx24rtlmgrclass& manager, int32_t card, int32_t channel, const kx24optionclass* options,
               std::function<void()> changed = {});

  ChannelPanelView View() const;
  ChannelStatusView StatusView() const;

  void DirectionClicked(bool buttonDown);
  // kCustomPreset only marks the frequency as typed: the window then asks for it with
  // CustomFrequencyPrompt and hands the answer to SetCustomKiloHertz.
  void ChoosePreset(int index);
  // The prompt for a typed frequency, in kHz, starting at the operator's frequency; none without
  // a setup to change.
  std::optional<DoublePrompt> CustomFrequencyPrompt() const;
  // The typed frequency: whole kHz (the fraction is dropped); false, changing nothing, outside
  // kOperatorFrequencyRange or when not finite.
  bool SetCustomKiloHertz(double khz);
  void ScrollBarChanged(int position);

  int32_t Card() const { return card_; }
  int32_t Channel() const { return channel_; }

 private:
  ChannelSetup* Setup() const;
  void SendSetup();
  void Changed();

  kx24rtlmgrclass& manager_;
  int32_t card_;
  int32_t channel_;
  const kx24optionclass* options_;
  std::function<void()> changed_;
};

}  // namespace kx24
