#pragma once
// The device's own bits of the OPERation and QUEStionable condition registers, read from the
// program's state whenever a session looks: every command and every status poll.
#include <cstdint>

namespace kx24 {
class kx24rtlmgrclass;
}

namespace kx24::remote {

// OPERation condition bits.
inline constexpr uint16_t kOperationDialogOpen = 1 << 8;   // an operator dialog or box runs: settings wait
inline constexpr uint16_t kOperationFpgaLoading = 1 << 9;  // an FPGA image load runs

// QUEStionable condition bits.
inline constexpr uint16_t kQuestionableCardUnusable = 1 << 9;   // a card failed to open or to load its image
inline constexpr uint16_t kQuestionableSimulated = 1 << 10;     // the cards are simulated
inline constexpr uint16_t kQuestionableStatusUnread = 1 << 11;  // a channel's status could not be read

// manager may be null (no cards yet).
uint16_t OperationCondition(const kx24rtlmgrclass* manager, bool dialogOpen);
uint16_t QuestionableCondition(const kx24rtlmgrclass* manager);

// True when the card is open, talks, and its FPGAs hold their image (simulated cards always are).
bool CardUsable(const kx24rtlmgrclass& manager, int32_t card);

// *TST?: checks that the driver library is bound, each card open with its image loaded and each
// channel's status readable now; 0 when all hold, else the bits of scpi_commands.h. Simulated
// cards need no library and pass. Changes no setting.
int SelfTestResult(kx24rtlmgrclass& manager);

}  // namespace kx24::remote
