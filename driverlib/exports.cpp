// The entry points of the stand-in driver library, exported under the maker's names with C
// linkage. The fifteen the program calls work over the card emulator; every other one answers
// "not supported" (zero) and changes nothing.
#include <cstdint>

#include "card_emulator.h"
#include "hardware/driver_records.h"

#define KX_EXPORT extern "C" __attribute__((visibility("default")))

using kx24::CardInfo;
using kx24::FpgaInfoRecord;
using kx24::PciCardRecord;
using kx24::emulator::Emulator;

#define KX_BOUND(prefix, name) \
  KX_EXPORT uint32_t prefix##name() { return 0; }
#define KX_CALLED(prefix, name)
#include "hardware/driver_entry_points.inc"
#undef KX_BOUND
#undef KX_CALLED

KX_EXPORT uint8_t Q900ApiOpenTheDll() {
  Emulator();
  return 1;
}

KX_EXPORT void Q900ApiCloseTheDll() {}

KX_EXPORT void Q900ApiGetCardInfo(int32_t* count, PciCardRecord* records, CardInfo* infos) {
  Emulator().GetCardInfo(count, records, infos);
}

KX_EXPORT uint8_t Q900ApiOpenCard(int32_t card, uint8_t* openBuffer) { return Emulator().OpenCard(card, openBuffer); }

KX_EXPORT void Q900ApiCloseCard(int32_t card) { Emulator().CloseCard(card); }

KX_EXPORT uint8_t Q900ApiDtrd_IsThisFpgaMcsLoaded(int32_t card) { return Emulator().IsImageLoaded(card); }

KX_EXPORT uint8_t Q900ApiDtrd_LoadBothFpgaMcsFromZentRecFile(int32_t card, const char* path) {
  return Emulator().LoadImage(card, path);
}

KX_EXPORT void Q900ApiDtrd_GetFpgaInfo(int32_t card, FpgaInfoRecord* records) { Emulator().GetFpgaInfo(card, records); }

KX_EXPORT uint8_t Q900ApiDtrd_PeekRegOnFpga(int32_t card, int32_t fpga, uint32_t first, uint32_t* destination,
                                           int32_t count) {
  return Emulator().Peek(card, fpga, first, destination, count);
}

KX_EXPORT uint8_t Q900ApiDtrd_PokeRegOnFpga(int32_t card, int32_t fpga, uint32_t reg, uint32_t value) {
  return Emulator().Poke(card, fpga, reg, value);
}

KX_EXPORT void Q900ApiDtrd_SetFftLoggingMask(int32_t card, int32_t fpga, uint32_t mask) {
  Emulator().SetLoggingMask(card, fpga, mask);
}

KX_EXPORT void Q900Api_GetKx24StatusValues(int32_t card, int32_t channel, double* value0, double* value3,
                                           double* value2, double* value1) {
  Emulator().GetStatus(card, channel, value0, value3, value2, value1);
}

KX_EXPORT uint8_t Q900Api_UserDoTotalSetupNonDac(int32_t card, int32_t channel, double carrierOutHz,
                                                 double carrierInHz, double scale) {
  return Emulator().Setup(card, channel, carrierOutHz, carrierInHz, scale);
}

KX_EXPORT uint8_t Q900Api_UserSetScale(int32_t card, int32_t channel, double scale) {
  return Emulator().SetScale(card, channel, scale);
}

KX_EXPORT uint8_t Q900Api_UserResetConverter(int32_t card, int32_t channel) {
  return Emulator().ResetChannel(card, channel);
}

// Not one of the maker's entry points: lets tests see the logging mask a card was sent.
KX_EXPORT uint32_t KxEmulator_LoggingMask(int32_t card, int32_t fpga) { return Emulator().LoggingMask(card, fpga); }
