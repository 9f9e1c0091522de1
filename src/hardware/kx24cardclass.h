#pragma once
// One opened card: its FPGA images, its tables of contents, its converter channels and registers.
#include <cstdint>
#include <string>

#include "hardware/card_faults.h"
#include "hardware/card_setup.h"
#include "hardware/driver_records.h"

namespace kx24 {

inline constexpr const char* kDualImageName = "dtrdU1_UP_DN_Dual.mcs";
inline constexpr const char* kSingleImageName = "dtrdU1_UP_DN_Single.mcs";

// The name of an enumerated FPGA device type, "UNKNOWN  " for any other number.
std::string DeviceTypeName(int32_t number);
// The image file for a card with or without the dual flag.
std::string McsFileName(bool dual);

class kx24rtlmgrclass;
class q900class;

class kx24cardclass {
 public:
  // manager: the runtime manager that owns the card object (its card facts, load flags and the
  // FPGA command mutex).
  kx24cardclass(kx24rtlmgrclass& manager, int32_t cardIndex);
  ~kx24cardclass();
  kx24cardclass(const kx24cardclass&) = delete;
  kx24cardclass& operator=(const kx24cardclass&) = delete;

  bool DoOnOpen();
  void CloseCard();
  bool LoadFpgas();
  bool LoadMcsFile(const std::string& path);
  bool LoadBothFpgas(int32_t cardIndex, const std::string& path);
  void ReportLoadFailure(int32_t cardIndex, const std::string& path);
  bool IsUsable() const;
  bool IsFpgaLoaded() const;
  void ReadFpgaInfo();
  bool PokeReg(int32_t fpga, uint32_t reg, uint32_t value);
  bool PeekReg(int32_t fpga, uint32_t firstRegister, uint32_t* destination, int32_t count);
  void SetLoggingMask(int32_t fpga, uint32_t mask);
  bool GetStatusValues(int32_t channel, ChannelStatus& status);
  bool DoTotalSetupNonDac(int32_t channel, double carrierOutHz, double carrierInHz, double scale);
  bool SetScale(int32_t channel, double scale);
  bool ResetConverter(int32_t channel);

  uint32_t SerialNumber = 0;
  int32_t CardIndex = 0;
  bool DualChannel = false;
  FpgaInfoRecord FpgaInfo[2];
  uint8_t OpenBuffer[kOpenBufferSize];
  bool CommOk = false;
  bool IsOpened = false;
  bool Simulating = false;
  kx24::CardSetup CardSetup;
  // Calls that were not sent because a value was outside its range or not finite.
  int32_t RefusedCalls = 0;
  // What the card got wrong lately; each fault is logged when it begins and when it ends.
  CardFaults Faults;
  // Whether the last status read answered at all, and whether each channel's gave values a card gives.
  bool Answering = true;
  bool StatusReadable[2] = {true, true};

 private:
  void ResetFpgaRecords();
  // Both FPGA records are marked: one image file loads both FPGAs.
  void MarkReady(bool ready);
  std::string CardNumberText(int width) const;
  // The last guard before the driver library: whatever path a value took, nothing outside the
  // ranges of the setup reaches the card.
  bool ValidChannel(int32_t channel) const;
  double HighestCarrierHz() const;
  bool ValidCarrier(double hz) const;
  bool ValidScale(double scale) const;
  bool Refuse(const std::string& call);
  // The library's answer to a converter or register call, noted as a fault or a success.
  bool Answered(bool ok, FaultKind kind);
  bool PlausibleStatus(const double* values) const;
  void LogOpenReason();
  // The manager's driver library binding; null while the cards are simulated.
  const q900class* Library() const;

  kx24rtlmgrclass& manager_;
};

}  // namespace kx24
