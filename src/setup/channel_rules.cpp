#include "setup/channel_rules.h"

#include "hardware/kx24rtlmgrclass.h"

namespace kx24 {

double ConverterDefaultHz(int32_t card, bool upConvert) {
  double mhz = kDefaultConverterMHz;
  if (gRtl24Mgr != nullptr && card >= 0 && card < kMaxCards)
    mhz = upConvert ? gRtl24Mgr->UpConvertDefaultMHz[card] : gRtl24Mgr->DownConvertDefaultMHz[card];
  return mhz * 1000000.0;
}

void ApplyModeRule(int32_t card, bool modeUpConvert, double& inHz, double& outHz) {
  const double oldIn = inHz;
  const double oldOut = outHz;
  if (modeUpConvert) {
    const double up = ConverterDefaultHz(card, true);
    outHz = up;
    if (!(up > oldIn)) inHz = oldOut;
  } else {
    const double down = ConverterDefaultHz(card, false);
    inHz = down;
    if (!(down > oldOut)) outHz = oldIn;
  }
}

}  // namespace kx24
