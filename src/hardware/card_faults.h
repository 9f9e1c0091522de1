#pragma once
// A card's faults, logged when each begins and when it ends rather than at every failing call: a
// card that stops answering would otherwise add a line at every 0.2 s poll, for weeks.
#include <cstdint>
#include <functional>
#include <string>

namespace kx24 {

enum class FaultKind {
  StatusUnread,       // the status call wrote nothing
  StatusImplausible,  // it wrote values no card gives (not finite, out of range)
  ConverterRefused,   // a setup, scale or reset call failed
  RegisterAccess,     // a peek or poke failed
};
inline constexpr int kFaultKinds = 4;

// A fault ends once a call of its kind succeeds after this long without a failure, so that a card
// failing now and then makes one fault, not a pair of lines at every failure.
inline constexpr double kFaultQuietSeconds = 10.0;

class CardFaults {
 public:
  using Clock = std::function<double()>;  // seconds, monotonic
  CardFaults(int32_t cardIndex, double quietSeconds, Clock clock = SteadySeconds);
  ~CardFaults();
  CardFaults(const CardFaults&) = delete;
  CardFaults& operator=(const CardFaults&) = delete;

  void Failed(FaultKind kind);
  void Succeeded(FaultKind kind);
  // Ends every fault under way, with the reason in its line.
  void EndAll(const std::string& reason);
  bool Active(FaultKind kind) const { return state_[Index(kind)].active; }
  uint64_t Failures(FaultKind kind) const { return state_[Index(kind)].failures; }
  // How many faults of the kind began since the card opened (monitoring counts them).
  uint64_t Began(FaultKind kind) const { return began_[Index(kind)]; }

  static double SteadySeconds();
  static const char* Describe(FaultKind kind);

 private:
  struct State {
    bool active = false;
    uint64_t failures = 0;
    double began = 0.0;
    double lastFailure = 0.0;
  };
  static int Index(FaultKind kind) { return static_cast<int>(kind); }
  void End(FaultKind kind, const std::string& reason);

  int32_t cardIndex_;
  double quietSeconds_;
  Clock clock_;
  State state_[kFaultKinds];
  uint64_t began_[kFaultKinds] = {};
};

}  // namespace kx24
