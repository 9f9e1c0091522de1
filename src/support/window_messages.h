#pragma once
// The program's own window messages. The main window receives them; the core sends or posts
// them through this interface, which the main window implements (and tests record).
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

// The main window's receiver; without one, messages go nowhere. Installed rather than handed down:
// a card's FPGA load and the options dialog tell whichever program runs, windowed or not.
WindowMessages& MainWindowMessages();
void InstallMainWindowMessages(WindowMessages* receiver);
