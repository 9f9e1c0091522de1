/*
 * Gives a card's fixed converter frequency and ties a channel's two carriers to its direction.
 */
#include "setup/channel_rules.h"

#include "hardware/kx24rtlmgrclass.h"

namespace kx24 {

double ConverterDefaultHz(const kx24rtlmgrclass& manager, int32_t card, bool upConvert) {
  double mhz = kDefaultConverterMHz;
  if (card >= 0 && card < kMaxCards)
    mhz = upConvert ? manager.UpConvertDefaultMHz[card] : manager.DownConvertDefaultMHz[card];
  return mhz * 1000000.0;
}

void ApplyModeRule(const kx24rtlmgrclass& manager, int32_t card, bool modeUpConvert, double& inHz,
                   double& outHz) {
  const double oldIn = inHz;
  const double oldOut = outHz;
  if (modeUpConvert) {
    const double up = ConverterDefaultHz(manager, card, true);
    outHz = up;
    // With both fixed frequencies at 70 MHz, a down-converting pair of input 70 MHz and output 1.5
    // MHz becomes input 1.5 MHz, output 70 MHz when switched up.
    if (!(up > oldIn)) inHz = oldOut;
  } else {
    const double down = ConverterDefaultHz(manager, card, false);
    inHz = down;
    if (!(down > oldOut)) outHz = oldIn;
  }
}

}  // namespace kx24
