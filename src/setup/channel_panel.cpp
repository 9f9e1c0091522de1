/*
 * Carries out the channel panel's handlers and texts. Each call looks the channel's ChannelSetup
 * up through the manager afresh; without one, handlers return and views stay empty. A handler
 * edits the setup, then SendSetup applies the direction rule, sends the non-DAC setup to the card
 * object if there is one and fires the change callback; the scroll bar sends only the scale.
 */
#include "setup/channel_panel.h"

#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "settings/options_store.h"
#include "setup/channel_rules.h"
#include "support/formatting.h"
#include "support/speaker.h"

namespace kx24 {
namespace {

// Indexed by the FreqSelType saved with each channel; entry 0 is the typed Custom frequency, and
// ReadChannel clamps loaded values to 0..16.
constexpr Preset kPresets[kPresetCount] = {
    {"Custom", 0},         {"112.5 kHz", 112500}, {"150.0 kHz", 150000}, {"225.0 kHz", 225000},
    {"300.0 kHz", 300000}, {"450.0 kHz", 450000}, {"600.0 kHz", 600000}, {"900.0 kHz", 900000},
    {"1.2 MHz", 1200000},  {"1.5 MHz", 1500000},  {"1.8 MHz", 1800000},  {"2.1 MHz", 2100000},
    {"2.4 MHz", 2400000},  {"3.6 MHz", 3600000},  {"4.8 MHz", 4800000},  {"7.2 MHz", 7200000},
    {"9.6 MHz", 9600000},
};

std::string LevelText(double value) { return FixedText(9, 1, value); }

// Without options both fudge factors are 0, so levels show as read.
double FudgeVpp(const kx24optionclass* options) {
  return options != nullptr ? options->Options.FudgeFactorVpp : 0.0;
}

double FudgeDb(const kx24optionclass* options) {
  return options != nullptr ? options->Options.FudgeFactorDb : 0.0;
}

// The operator's frequency in kHz, as the prompt shows it.
constexpr ValueRange<double> kCustomKhz{.minimum = KiloHertzOf(kOperatorFrequencyRange.minHz),
                                        .maximum = KiloHertzOf(kOperatorFrequencyRange.maxHz)};

}  // namespace

// An index outside the table gives Custom: PresetAt(17) and PresetAt(-1) both do.
const Preset& PresetAt(int index) { return kPresets[(index >= 0 && index < kPresetCount) ? index : 0]; }

std::string KiloHertzText(double hz) { return FixedText(9, 1, hz * 0.001); }

ChannelPanel::ChannelPanel(kx24rtlmgrclass& manager, int32_t card, int32_t channel,
                           const kx24optionclass* options, std::function<void()> changed)
    : manager_(manager), card_(card), channel_(channel), options_(options), changed_(std::move(changed)) {}

ChannelSetup* ChannelPanel::Setup() const {
  CardSetup* setup = manager_.CardSetupOf(card_);
  return setup != nullptr ? &setup->UDConverter[channel_] : nullptr;
}

// The operator's carrier is the input one when up-converting and the output one when
// down-converting. The scroll position is Scale times 10 floored, so Scale 2.5 gives 25; a
// FreqSelType outside the table checks no preset.
ChannelPanelView ChannelPanel::View() const {
  ChannelPanelView view;
  const ChannelSetup* setup = Setup();
  if (setup == nullptr) return view;
  view.upConvert = setup->ModeUpConvert;
  view.modeCaption = view.upConvert ? "Upconvert" : "Downconvert";
  view.inOutLabel = view.upConvert ? "Input Freq (kHz)" : "Output Freq (kHz)";
  view.scaleLabel = view.upConvert ? "Output Level (dBm)" : "Output Level (Vpp)";
  view.inOutValue = KiloHertzText(view.upConvert ? setup->CarrierInHz : setup->CarrierOutHz);
  view.levelVisible = !view.upConvert;
  view.scrollPosition = FloorToInt(setup->Scale * 10);
  view.scaleText = LevelText(FudgeVpp(options_) + setup->Scale);
  view.checkedPreset =
      (setup->FreqSelType >= 0 && setup->FreqSelType < kPresetCount) ? setup->FreqSelType : -1;
  return view;
}

ChannelStatusView ChannelPanel::StatusView() const {
  return ChannelStatusOf(manager_, options_, card_, channel_);
}

// Up-converting, the level is not read but shown as the dB fudge minus 20 (-20.0 with no options);
// down-converting it is status value 2 plus the Vpp fudge.
ChannelStatusView ChannelStatusOf(const kx24rtlmgrclass& manager, const kx24optionclass* options,
                                  int32_t card, int32_t channel) {
  ChannelStatusView view;
  const CardSetup* cardSetup = manager.CardSetupOf(card);
  if (cardSetup == nullptr) return view;
  const ChannelSetup* setup = &cardSetup->UDConverter[channel];
  const ChannelStatus& status = manager.StatusValues[card][channel];
  view.carrierOut = KiloHertzText(status.value[0]);
  view.carrierIn = KiloHertzText(status.value[1]);
  view.level = LevelText(setup->ModeUpConvert ? FudgeDb(options) - 20 : FudgeVpp(options) + status.value[2]);
  return view;
}

// The direction rule runs on the stored carriers before sending, so the card and the panel hold
// the same pair.
void ChannelPanel::SendSetup() {
  ChannelSetup* setup = Setup();
  kx24cardclass* card = manager_.CardObject(card_);
  if (setup == nullptr) return;
  ApplyModeRule(manager_, card_, setup->ModeUpConvert, setup->CarrierInHz, setup->CarrierOutHz);
  if (card != nullptr)
    card->DoTotalSetupNonDac(channel_, setup->CarrierOutHz, setup->CarrierInHz, setup->Scale);
  Changed();
}

void ChannelPanel::Changed() {
  if (changed_) changed_();
}

// A channel that may not up-convert beeps and is forced to down-convert, and is still sent.
void ChannelPanel::DirectionClicked(bool buttonDown) {
  ChannelSetup* setup = Setup();
  if (setup == nullptr) return;
  if (!MayUpConvert(channel_)) {
    SpeakerRefusal();
    setup->ModeUpConvert = false;
  } else {
    setup->ModeUpConvert = buttonDown;
  }
  SendSetup();
}

// An invalid index changes nothing; Custom only records the choice, sending nothing and firing no
// callback.
void ChannelPanel::ChoosePreset(int index) {
  ChannelSetup* setup = Setup();
  if (setup == nullptr || index < 0 || index >= kPresetCount) return;
  if (index == kCustomPreset) {
    setup->FreqSelType = kCustomPreset;
    return;
  }
  const double hz = kPresets[index].hz;
  setup->FreqSelType = index;
  // The preset fills the operator's carrier; the other side gets the card's fixed frequency.
  if (setup->ModeUpConvert) {
    setup->CarrierInHz = hz;
    setup->CarrierOutHz = ConverterDefaultHz(manager_, card_, true);
  } else {
    setup->CarrierInHz = ConverterDefaultHz(manager_, card_, false);
    setup->CarrierOutHz = hz;
  }
  SendSetup();
}

// The range is 5 to 10000 kHz, from kOperatorFrequencyRange.
std::optional<DoublePrompt> ChannelPanel::CustomFrequencyPrompt() const {
  const ChannelSetup* setup = Setup();
  if (setup == nullptr) return std::nullopt;
  const bool up = setup->ModeUpConvert;
  return DoublePrompt{.title = up ? "Enter the input frequency in kHz" : "Enter the output frequency in kHz",
                      .value = (up ? setup->CarrierInHz : setup->CarrierOutHz) * 0.001,
                      .decimals = 0,
                      .range = kCustomKhz};
}

bool ChannelPanel::SetCustomKiloHertz(double khz) {
  ChannelSetup* setup = Setup();
  // khz != khz is true only for NaN.
  if (setup == nullptr || !InRange(khz, kCustomKhz.minimum, kCustomKhz.maximum) || khz != khz) return false;
  // 1500.7 kHz becomes 1500000 Hz.
  const double hz = FloorToInt(khz) * 1000.0;
  setup->FreqSelType = kCustomPreset;
  if (setup->ModeUpConvert) {
    setup->CarrierInHz = hz;
    setup->CarrierOutHz = ConverterDefaultHz(manager_, card_, true);
  } else {
    setup->CarrierInHz = ConverterDefaultHz(manager_, card_, false);
    setup->CarrierOutHz = hz;
  }
  SendSetup();
  return true;
}

void ChannelPanel::ScrollBarChanged(int position) {
  ChannelSetup* setup = Setup();
  if (setup == nullptr) return;
  // Position 25 stores 2.5; only the scale is sent, without the direction rule.
  setup->Scale = position * 0.1;
  kx24cardclass* card = manager_.CardObject(card_);
  if (card != nullptr) card->SetScale(channel_, setup->Scale);
  Changed();
}

}  // namespace kx24
