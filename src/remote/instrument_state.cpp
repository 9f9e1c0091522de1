/*
 * Keeps the per-session SCPI status model. Condition changes latch into event registers through
 * the transition filters, and errors go to a bounded queue and set their class bit in the Standard
 * Event Status Register. StatusByte folds all of these into one byte. Take methods read and clear,
 * Clear empties events but keeps enables, and Preset resets filters and enables.
 */
#include "remote/instrument_state.h"

namespace kx24::remote {

void StatusRegister::SetCondition(uint16_t now) {
  // Bit 15 is stripped before comparing, so it can never latch.
  now &= kScpiRegisterMask;
  const auto rising = static_cast<uint16_t>(now & ~condition);
  const auto falling = static_cast<uint16_t>(condition & ~now);
  // With condition 0b0011 and now 0b0110, rising is 0b0100 and falling 0b0001; with the preset
  // filters only 0b0100 latches, and it stays until TakeEvent.
  event |= static_cast<uint16_t>((rising & positiveTransition) | (falling & negativeTransition));
  condition = now;
}

uint16_t StatusRegister::TakeEvent() {
  const uint16_t value = event;
  event = 0;
  return value;
}

void StatusRegister::Preset() {
  enable = 0;
  positiveTransition = kScpiRegisterMask;
  negativeTransition = 0;
}

void ErrorQueue::Push(int code) {
  if (codes_.size() >= kCapacity) {
    // Older entries are kept; repeated overflow leaves a single -350 at the end.
    codes_.back() = -350;
    return;
  }
  codes_.push_back(code);
}

int ErrorQueue::Pop() {
  if (codes_.empty()) return 0;
  const int code = codes_.front();
  codes_.pop_front();
  return code;
}

void InstrumentState::PushError(int code) {
  errors_.Push(code);
  // -222 sets the execution bit; 0 and codes at -500 or below are queued but set no bit.
  if (code <= -100 && code > -200)
    eventStatus_ |= kEsrCommandError;
  else if (code <= -200 && code > -300)
    eventStatus_ |= kEsrExecutionError;
  else if ((code <= -300 && code > -400) || code > 0)  // the device's own errors count as -3xx
    eventStatus_ |= kEsrDeviceDependentError;
  else if (code <= -400 && code > -500)
    eventStatus_ |= kEsrQueryError;
}

uint8_t InstrumentState::TakeEventStatus() {
  const uint8_t value = eventStatus_;
  eventStatus_ = 0;
  return value;
}

void InstrumentState::SetConditions(uint16_t operationNow, uint16_t questionableNow) {
  operation.SetCondition(operationNow);
  questionable.SetCondition(questionableNow);
}

uint8_t InstrumentState::StatusByte(bool messageAvailable) const {
  uint8_t status = 0;
  if (errors_.Count() > 0) status |= kStbErrorQueue;
  if (questionable.Summary()) status |= kStbQuestionable;
  if (messageAvailable) status |= kStbMessageAvailable;
  if ((eventStatus_ & eventStatusEnable) != 0) status |= kStbEventStatus;
  if (operation.Summary()) status |= kStbOperation;
  // The master summary bit is masked out of the test so it cannot feed itself: with SRE 0x10 and a
  // message waiting, the byte is 0x50.
  if ((status & serviceRequestEnable & ~kStbMasterSummary) != 0) status |= kStbMasterSummary;
  return status;
}

void InstrumentState::Clear() {
  errors_.Clear();
  eventStatus_ = 0;
  operation.event = 0;
  questionable.event = 0;
}

void InstrumentState::Preset() {
  operation.Preset();
  questionable.Preset();
}

}  // namespace kx24::remote
