#pragma once
// The rules of a converter channel that the card setup window, the remote commands and the setup
// files share, written once: which channel may up-convert, the card's fixed frequency on each
// side, the range of the operator's frequency, and the direction rule that ties a channel's two
// carriers together. docs/remote-control.md states them; a unit test holds it to these.
#include <cstdint>

#include "hardware/card_setup.h"

namespace kx24 {

class kx24rtlmgrclass;

// Only the first channel can up-convert; the second always down-converts.
constexpr bool MayUpConvert(int32_t channel) { return channel == 0; }

// The operator's frequency (the input carrier in up-convert, the output carrier in down-convert):
// typed in whole kHz, the fraction dropped.
inline constexpr FrequencyRange kOperatorFrequencyRange{.minHz = 5000.0, .maxHz = 10000000.0};
inline constexpr double kOperatorFrequencyStepHz = 1000.0;
// That of the setup defaults: they down-convert, and the direction rule moves the default input
// carrier to the output side.
inline constexpr double kDefaultOperatorFrequencyHz = ChannelSetup{}.CarrierInHz;

// The operator's frequency in kHz, as the window's prompt takes it.
constexpr double KiloHertzOf(double hz) { return hz / 1000.0; }

// The card's fixed frequency for a direction, from its EEPROM (70 MHz when the card is unknown or
// the word is not programmed): the output carrier in up-convert, the input in down-convert.
double ConverterDefaultHz(const kx24rtlmgrclass& manager, int32_t card, bool upConvert);

// The card's fixed frequency sits on the converter's high side; switching the direction moves the
// operator's frequency to the other side.
void ApplyModeRule(const kx24rtlmgrclass& manager, int32_t card, bool modeUpConvert, double& inHz,
                   double& outHz);

}  // namespace kx24
