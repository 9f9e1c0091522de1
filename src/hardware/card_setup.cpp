/*
 * Resets a card's setup: index 0 is named "UD Converter 1", and both channels take ChannelSetup's
 * defaults.
 */
#include "hardware/card_setup.h"

namespace kx24 {

void DefaultCardSetup(int32_t cardIndex, CardSetup& setup) {
  setup.Designation = "UD Converter " + std::to_string(cardIndex + 1);
  setup.UDConverter[0] = ChannelSetup{};
  setup.UDConverter[1] = ChannelSetup{};
}

}  // namespace kx24
