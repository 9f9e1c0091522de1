/*
 * Turns per-call outcomes into one fault interval per kind. The first failure of a kind logs a
 * warning and marks it active, and later failures are only counted. A success at least
 * quietSeconds after the last failure logs one end line with the count and duration, then clears
 * the kind. The clock is injected, so the quiet period can be driven in tests, and destruction
 * ends whatever is still active.
 */
#include "hardware/card_faults.h"

#include <chrono>

#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24 {

CardFaults::CardFaults(int32_t cardIndex, double quietSeconds, Clock clock)
    : cardIndex_(cardIndex), quietSeconds_(quietSeconds), clock_(std::move(clock)) {}

CardFaults::~CardFaults() { EndAll("the card was closed"); }

double CardFaults::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* CardFaults::Describe(FaultKind kind) {
  switch (kind) {
    case FaultKind::StatusUnread:
      return "the channel status could not be read";
    case FaultKind::StatusImplausible:
      return "the card gave status values out of range";
    case FaultKind::ConverterRefused:
      return "converter setup calls failed";
    case FaultKind::RegisterAccess:
      return "register peeks or pokes failed";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

void CardFaults::Failed(FaultKind kind) {
  State& state = state_[Index(kind)];
  const double now = clock_();
  state.lastFailure = now;
  ++state.failures;
  // lastFailure and the count are updated before this check, so each further failure pushes the
  // end back.
  if (state.active) return;
  state.active = true;
  state.began = now;
  ++began_[Index(kind)];
  ErrLogWarning("Card " + FixedText(2, 0, cardIndex_ + 1) + " fault: " + Describe(kind) +
                    " (logged once more when it ends)",
                cardIndex_ + 1, false);
}

void CardFaults::Succeeded(FaultKind kind) {
  const State& state = state_[Index(kind)];
  // With a 10 s quiet period, a failure at t=100 is not ended by a success at t=105, but is ended
  // by one at t=110.
  if (state.active && clock_() - state.lastFailure >= quietSeconds_) End(kind, "the card answers again");
}

void CardFaults::EndAll(const std::string& reason) {
  for (int kind = 0; kind < kFaultKinds; ++kind)
    if (state_[kind].active) End(static_cast<FaultKind>(kind), reason);
}

void CardFaults::End(FaultKind kind, const std::string& reason) {
  State& state = state_[Index(kind)];
  ErrLogInfo("Card " + FixedText(2, 0, cardIndex_ + 1) + " fault ended (" + reason + "): " + Describe(kind) +
                 ", " + std::to_string(state.failures) + " failed calls in " +
                 CFormat("%.1f", state.lastFailure - state.began) + " s",
             cardIndex_ + 1, false);
  // The reset clears the failure count, so the next fault of this kind counts from zero; began_ is
  // kept.
  state = State{};
}

}  // namespace kx24
