// The entry points of the stand-in driver library, exported under the maker's names with C
// linkage. The fifteen the program calls work over the card emulator; every other one answers
// "not supported" (zero) and changes nothing.
#include <cstdint>

#include "card_emulator.h"
#include "hardware/driver_records.h"
#include "platform/version.h"

#define KX_EXPORT extern "C" __attribute__((visibility("default")))

using kx24::CardInfo;
using kx24::FpgaInfoRecord;
using kx24::PciCardRecord;
using kx24::emulator::CardEmulator;
using kx24::emulator::CloseEmulator;
using kx24::emulator::Emulator;
using kx24::emulator::OpenEmulator;

#define KX_BOUND(prefix, name) \
  KX_EXPORT uint32_t prefix##name() { return 0; }
#define KX_CALLED(prefix, name)
#include "hardware/driver_entry_points.inc"
#undef KX_BOUND
#undef KX_CALLED

// Every call between Q900ApiOpenTheDll and Q900ApiCloseTheDll works on the emulator; before the
// open or after the close there is none, and each call fails (false, zero, nothing written).
#define KX_WITH_EMULATOR(fallback)     \
  CardEmulator* emulator = Emulator(); \
  if (emulator == nullptr) return fallback

KX_EXPORT uint8_t Q900ApiOpenTheDll() {
  OpenEmulator();
  return 1;
}

KX_EXPORT void Q900ApiCloseTheDll() { CloseEmulator(); }

KX_EXPORT void Q900ApiGetCardInfo(int32_t* count, PciCardRecord* records, CardInfo* infos) {
  KX_WITH_EMULATOR();
  emulator->GetCardInfo(count, records, infos);
}

KX_EXPORT uint8_t Q900ApiOpenCard(int32_t card, uint8_t* openBuffer) {
  KX_WITH_EMULATOR(0);
  return emulator->OpenCard(card, openBuffer);
}

KX_EXPORT void Q900ApiCloseCard(int32_t card) {
  KX_WITH_EMULATOR();
  emulator->CloseCard(card);
}

KX_EXPORT uint8_t Q900ApiDtrd_IsThisFpgaMcsLoaded(int32_t card) {
  KX_WITH_EMULATOR(0);
  return emulator->IsImageLoaded(card);
}

KX_EXPORT uint8_t Q900ApiDtrd_LoadBothFpgaMcsFromZentRecFile(int32_t card, const char* path) {
  KX_WITH_EMULATOR(0);
  return emulator->LoadImage(card, path);
}

KX_EXPORT void Q900ApiDtrd_GetFpgaInfo(int32_t card, FpgaInfoRecord* records) {
  KX_WITH_EMULATOR();
  emulator->GetFpgaInfo(card, records);
}

KX_EXPORT uint8_t Q900ApiDtrd_PeekRegOnFpga(int32_t card, int32_t fpga, uint32_t first, uint32_t* destination,
                                            int32_t count) {
  KX_WITH_EMULATOR(0);
  return emulator->Peek(card, fpga, first, destination, count);
}

KX_EXPORT uint8_t Q900ApiDtrd_PokeRegOnFpga(int32_t card, int32_t fpga, uint32_t reg, uint32_t value) {
  KX_WITH_EMULATOR(0);
  return emulator->Poke(card, fpga, reg, value);
}

KX_EXPORT void Q900ApiDtrd_SetFftLoggingMask(int32_t card, int32_t fpga, uint32_t mask) {
  KX_WITH_EMULATOR();
  emulator->SetLoggingMask(card, fpga, mask);
}

KX_EXPORT void Q900Api_GetKx24StatusValues(int32_t card, int32_t channel, double* value0, double* value3,
                                           double* value2, double* value1) {
  KX_WITH_EMULATOR();
  emulator->GetStatus(card, channel, value0, value3, value2, value1);
}

KX_EXPORT uint8_t Q900Api_UserDoTotalSetupNonDac(int32_t card, int32_t channel, double carrierOutHz,
                                                 double carrierInHz, double scale) {
  KX_WITH_EMULATOR(0);
  return emulator->Setup(card, channel, carrierOutHz, carrierInHz, scale);
}

KX_EXPORT uint8_t Q900Api_UserSetScale(int32_t card, int32_t channel, double scale) {
  KX_WITH_EMULATOR(0);
  return emulator->SetScale(card, channel, scale);
}

KX_EXPORT uint8_t Q900Api_UserResetConverter(int32_t card, int32_t channel) {
  KX_WITH_EMULATOR(0);
  return emulator->ResetChannel(card, channel);
}

// Not the maker's entry points. The library's identity, which the program logs at bind time:
KX_EXPORT const char* KxLibraryIdentity() {
  return "rtQ90024P2 stand-in " KX_VERSION_TEXT
         ": a card emulator, not the maker's driver. It drives only the cards of a "
         "fixture PCI tree marked KX24_FIXTURE; real cards are not driven";
}

// For tests: the logging mask a card was last sent, the calls refused for a bad value and the calls
// failed by a fault rule.
KX_EXPORT uint32_t KxEmulator_LoggingMask(int32_t card, int32_t fpga) {
  KX_WITH_EMULATOR(0);
  return emulator->LoggingMask(card, fpga);
}

KX_EXPORT uint32_t KxEmulator_RefusedCalls() {
  KX_WITH_EMULATOR(0);
  return emulator->RefusedCalls();
}

KX_EXPORT uint32_t KxEmulator_FailedCalls() {
  KX_WITH_EMULATOR(0);
  return emulator->FailedCalls();
}
