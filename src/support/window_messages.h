#pragma once
// The program's own window messages. The main window receives them; the core sends or posts
// them through this interface, which the station implements (and tests record).
#include <cstdint>

inline constexpr uint32_t MSG_RESTART = 18763;
inline constexpr uint32_t MSG_COLORS_CHANGED = 30000;
inline constexpr uint32_t MSG_START_UP = 32767;
inline constexpr uint32_t MSG_FPGA_LOAD = 50000;

class WindowMessages {
 public:
  virtual ~WindowMessages() = default;
  // Handled before the call returns.
  virtual void Send(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
  // Handled later by the message loop.
  virtual void Post(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
};

// For a user of the cards that has no main window to tell (benchmarks, fuzz targets).
class NoWindowMessages final : public WindowMessages {
 public:
  void Send(uint32_t, intptr_t, intptr_t) override {}
  void Post(uint32_t, intptr_t, intptr_t) override {}
};
