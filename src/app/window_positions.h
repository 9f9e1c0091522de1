#pragma once
// Where every window was and whether it was open: one record for the main window and one per card
// for each kind of per-card window, kept for the run and stored in "Kx24Last.pos".
#include <array>
#include <cstdint>
#include <string>

struct WindowRecord {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool WasVisible = false;
};

inline constexpr int kWindowRecordCount = 25;
inline constexpr const char* kPositionFile = "Kx24Last.pos";

// Index of a record: the main window, then per card the FPGA information, peek/poke, file poke
// and card setup windows.
inline constexpr int kMainWindowRecord = 0;
inline int TocRecord(int card) { return 1 + card; }
inline int PeekPokeRecord(int card) { return 7 + card; }
inline int FilePokeRecord(int card) { return 13 + card; }
inline int SetupRecord(int card) { return 19 + card; }

using WindowPositions = std::array<WindowRecord, kWindowRecordCount>;

void SetDefaultPositions(WindowPositions& records);
void LoadGlobalPositionInfo(WindowPositions& records);
void SaveGlobalPositionInfo(const WindowPositions& records);
std::string PositionFilePath();
