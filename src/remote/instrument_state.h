#pragma once
// What a client sees of the instrument's status, one per session: the error queue, the Standard
// Event Status Register with its enable register, the Service Request Enable register, and the
// OPERation and QUEStionable registers with their transition filters. Plain data and rules; the
// session feeds the device conditions in and the commands read and write the registers.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace kx24::remote {

// Standard Event Status Register bits.
inline constexpr uint8_t kEsrOperationComplete = 1 << 0;
inline constexpr uint8_t kEsrQueryError = 1 << 2;
inline constexpr uint8_t kEsrDeviceDependentError = 1 << 3;
inline constexpr uint8_t kEsrExecutionError = 1 << 4;
inline constexpr uint8_t kEsrCommandError = 1 << 5;

// Status Byte bits.
inline constexpr uint8_t kStbErrorQueue = 1 << 2;
inline constexpr uint8_t kStbQuestionable = 1 << 3;
inline constexpr uint8_t kStbMessageAvailable = 1 << 4;
inline constexpr uint8_t kStbEventStatus = 1 << 5;
inline constexpr uint8_t kStbMasterSummary = 1 << 6;
inline constexpr uint8_t kStbOperation = 1 << 7;

// Bit 15 of the SCPI registers is never used, so that their values stay positive 16-bit numbers.
inline constexpr uint16_t kScpiRegisterMask = 0x7FFF;

// A SCPI status register: the condition is the device's state now; a change of a condition bit
// that its transition filter passes latches the bit in the event register until it is read.
struct StatusRegister {
  uint16_t condition = 0;
  uint16_t event = 0;
  uint16_t enable = 0;
  uint16_t positiveTransition = kScpiRegisterMask;
  uint16_t negativeTransition = 0;

  void SetCondition(uint16_t now);
  // The event register's value; reading clears it.
  uint16_t TakeEvent();
  bool Summary() const { return (event & enable) != 0; }
  // STATus:PRESet: nothing enabled, rising edges pass, falling edges do not.
  void Preset();
};

// The FIFO error queue. When it is full the newest entry is replaced by -350, so that the
// client learns that errors were lost.
class ErrorQueue {
 public:
  static constexpr size_t kCapacity = 16;

  void Push(int code);
  // The oldest code, 0 when empty.
  int Pop();
  size_t Count() const { return codes_.size(); }
  void Clear() { codes_.clear(); }

 private:
  std::deque<int> codes_;
};

class InstrumentState {
 public:
  // Queues the error and sets its class's event bit: -1xx command, -2xx execution, -3xx device
  // dependent, -4xx query error.
  void PushError(int code);
  ErrorQueue& Errors() { return errors_; }
  const ErrorQueue& Errors() const { return errors_; }

  void SetEvent(uint8_t bits) { eventStatus_ |= bits; }
  // *ESR?: the register's value; reading clears it.
  uint8_t TakeEventStatus();
  uint8_t EventStatus() const { return eventStatus_; }

  // The device's conditions now: OPERation and QUEStionable take their transitions from them.
  void SetConditions(uint16_t operation, uint16_t questionable);

  // The Status Byte as *STB? reads it: bit 6 is the master summary of the others under the
  // service request enable register. messageAvailable: answers wait to be read.
  uint8_t StatusByte(bool messageAvailable) const;

  // *CLS: the error queue and every event register emptied; enable registers stay.
  void Clear();
  // STATus:PRESet.
  void Preset();

  uint8_t eventStatusEnable = 0;
  uint8_t serviceRequestEnable = 0;
  StatusRegister operation;
  StatusRegister questionable;

 private:
  ErrorQueue errors_;
  uint8_t eventStatus_ = 0;
};

}  // namespace kx24::remote
