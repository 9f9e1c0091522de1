#pragma once
// A card's converter setup: its designation and the two channels' direction, frequencies and
// output level. The card object owns one; the channel panels edit it in place.
#include <cstdint>
#include <string>

namespace kx24 {

inline constexpr int kDesignationLength = 17;

// A range of frequencies in Hz, as a type so that its ends cannot be swapped or mixed with kHz.
struct FrequencyRange {
  double minHz;
  double maxHz;
};

// The ranges of a channel's setup fields. The card's own fixed frequency (from its EEPROM) may lie
// above kCarrierRange; the card object allows it too.
inline constexpr FrequencyRange kCarrierRange{.minHz = 5000.0, .maxHz = 70000000.0};
inline constexpr double kMinScale = 1.0;
inline constexpr double kMaxScale = 4.0;
inline constexpr double kMinDacGain = 0.0;
inline constexpr double kMaxDacGain = 1.0;

struct ChannelSetup {
  bool ModeUpConvert = false;
  int32_t FreqSelType = 0;  // 0: custom, else the preset's index
  double DacGain = 0.0;
  double CarrierOutHz = 70000000.0;
  double CarrierInHz = 5000.0;
  double Scale = 2.0;  // output level, steps of 0.1

  bool operator==(const ChannelSetup&) const = default;
};

struct CardSetup {
  std::string Designation;  // at most 17 characters
  ChannelSetup UDConverter[2];

  bool operator==(const CardSetup&) const = default;
};

// "UD Converter " + card number and both channels at their defaults; no mode rule applied.
void DefaultCardSetup(int32_t cardIndex, CardSetup& setup);

}  // namespace kx24
