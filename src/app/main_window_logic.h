#pragma once
// The main window's logic: its state flags, the per-card window tables, the Tools menu, the 10 ms
// master timer's duties, the captions and the status texts.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/main_window_view.h"
#include "app/program_parts.h"
#include "hardware/driver_records.h"
#include "setup/last_state_keeper.h"
#include "support/process_control.h"
#include "support/window_messages.h"

enum class CardWindow { PeekPoke, FilePoke, FpgaInfo, CardSetup };
inline constexpr int kCardWindowKinds = 4;
inline constexpr int kToolSlots = 32;

struct CardStatus {
  std::string text;
  int32_t color = 0x00FFFF;  // yellow: red and green
};

// " HW Simulated " and "  FPGA LOADING" notices after "Notice::", or an empty text (manager: null
// while there is none).
CardStatus CardStatusText(const kx24::HardwareModes& modes, const kx24::kx24rtlmgrclass* manager, int card);
// "Kx24UDCvt  Ver 2.12", the mode marks, the clock, and the no-card notice.
std::string MainCaptionText(const AppModes& app, const kx24::HardwareModes& modes, double now, int cardCount);

// The status caption while the cards are brought up or loaded.
inline constexpr const char* kLoadingCaption = "Please wait...Loading System Firmware";

class MainWindowLogic {
 public:
  using WindowFactory = std::function<std::unique_ptr<StandAloneWindow>(int card)>;

  // messages: the main window's (the station's), which outlive the logic.
  MainWindowLogic(MainWindowView& view, ProgramParts& parts, WindowMessages& messages);
  ~MainWindowLogic();

  WindowMessages& Messages() const { return messages_; }

  // The windows of each kind are made by a factory the window's own code installs.
  void SetWindowFactory(CardWindow kind, WindowFactory factory);
  StandAloneWindow* Window(CardWindow kind, int card) const;
  // The view that installed the factories goes: its windows are deleted as they are (the close
  // has recorded and closed them already when it ran) and no more are made.
  void DropWindowFactories();

  void MasterTimerTimer();
  // The 0.2 s duty: poll every channel, refresh the visible setup windows' status, the status
  // bars and the caption. Called with the FPGA command lock held.
  void FastDuty(double now);
  void AssignUserTools();
  void RunTool(int slot);
  void ViewErrorLogs();
  void CreateMenus();
  void SetCardSetupVisibility();
  void SetCardSetupCaptions();
  void BuildFactoryMenus();
  void OpenFactoryWindow(CardWindow kind, int card);
  void OpenCardSetupWindow(int card);
  void SetLoggingMask(int card, uint32_t mask);
  void ReopenWindows();
  void CreateStatusBars();
  void ApplyColors();
  void SetMainCaption();
  void OnFpgaLoad(int card, intptr_t loading);
  void ToggleForceLoad();
  // System > Options: the timer rests while the dialog runs; then the options are saved and the
  // speaker, priority, affinity, Card Setup items and colours applied.
  void RunOptions(const std::function<void()>& editOptions);
  // System > Hardware Configuration: a change closes the cards and restarts the program.
  void RunHardwareConfiguration(const std::function<bool()>& runDialog);
  void UpdateSizePosInfo();
  void CloseStandAloneApps();
  void CloseStandAloneForms();
  void CloseHwCfgStuff();
  // Before the close writes the last-state files itself: the keeper writes no more.
  void StopKeepingState() { stateKeeper_.Stop(); }
  kx24::LastStateKeeper& StateKeeper() { return stateKeeper_; }

  bool running = false;
  bool polling = false;
  bool startUpComplete = false;
  double lastSecondDuty = 0;
  double lastFastDuty = 0;
  double lastReading = 0;

 private:
  struct Tool {
    std::string path;
    ProcessHandle process = 0;
  };

  void SecondDuty(double now);
  int CardCount() const;
  void DestroyWindow(CardWindow kind, int card);

  MainWindowView& view_;
  ProgramParts& parts_;
  WindowMessages& messages_;
  std::array<Tool, kToolSlots> tools_;
  ProcessHandle viewer_ = 0;
  std::array<WindowFactory, kCardWindowKinds> factories_;
  std::array<std::array<std::unique_ptr<StandAloneWindow>, kx24::kMaxCards>, kCardWindowKinds> windows_;
  // The last-state files follow every change of a card's setup (KX24_STATE_AT_CHANGE=NO turns
  // this off, for benchmarks that compare the two).
  bool keepStateAtChange_ = true;
  kx24::LastStateKeeper stateKeeper_;
};
