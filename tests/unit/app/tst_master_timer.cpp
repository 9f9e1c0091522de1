#include <memory>

#include <gtest/gtest.h>

#include "../hardware/hardware_fixture.h"
#include "../support/fake_time.h"
#include "app/main_window_logic.h"
#include "support/timers.h"

namespace {

// The main window as the timer's duties see it: only the status bars' refreshes are counted.
class CountingView : public MainWindowView {
 public:
  void SetCaption(const std::string&) override {}
  void SetStatusCaption(const std::string&) override {}
  void HideMainWindow() override {}
  void PlaceMainWindow(const WindowRecord&) override {}
  bool IsMaximised() const override { return false; }
  WindowRecord Geometry() const override { return {}; }
  void SetTooltipHideDelay(int) override {}
  void SetFactoryMenuVisible(bool) override {}
  void SetHardwareConfigurationVisible(bool) override {}
  void SetForceLoadChecked(bool) override {}
  void SetToolItems(const std::vector<std::string>&) override {}
  void CreateCardSetupItems() override {}
  void SetCardSetupItemVisible(int, bool) override {}
  bool SetCardSetupItemCaption(int, const std::string&) override { return true; }
  void BuildFactoryMenus(const std::vector<bool>&) override {}
  void CreateStatusBars(int) override {}
  void RefreshStatusBars() override { ++statusRefreshes; }
  void DestroyStatusBars() override {}
  void ApplyColors(const ColorScheme&) override {}
  void Quit() override {}

  int statusRefreshes = 0;
};

}  // namespace

class MasterTimer : public HardwareTest {
 protected:
  void SetUp() override {
    PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
    StartAndOpen();
    parts.Rtl24Mgr = std::move(manager);  // the logic polls the cards of its parts
    parts.HiresTimer = std::make_unique<bormulttimerclass>(time);
    logic.running = true;
    logic.polling = true;
  }
  void TearDown() override {
    parts.Rtl24Mgr.reset();
    HardwareTest::TearDown();
  }

  FakeTime time;
  CountingView view;
  ProgramParts parts;
  MainWindowLogic logic{view, parts, messages};
};

// The lock that an FPGA load holds is waited for on the ticks that have a duty due, and only then.
TEST_F(MasterTimer, TakesTheFpgaLockOnlyForADutyThatIsDue) {
  logic.MasterTimerTimer();
  EXPECT_EQ(view.statusRefreshes, 1) << "the first tick runs the duties";

  MutexHolder load("park");
  for (int tick = 0; tick < 10; ++tick) {
    time.Advance(0.01);
    logic.MasterTimerTimer();
  }
  EXPECT_EQ(program.LogCount("COULDN'T GET A FPGA COMMAND LOCK"), 0)
      << "no duty due: the lock was left alone";

  time.Advance(0.15);
  logic.MasterTimerTimer();
  EXPECT_EQ(program.LogCount("COULDN'T GET A FPGA COMMAND LOCK"), 1) << "the 0.2 s duty waited for the lock";
  EXPECT_EQ(view.statusRefreshes, 1) << "and did not run without it";

  load.Stop();
  parts.Rtl24Mgr->FpgaCmdLock();  // the holder died owning it: this gives it back
  time.Advance(0.01);
  logic.MasterTimerTimer();
  EXPECT_EQ(view.statusRefreshes, 2) << "the duty still due runs as soon as the lock is free";
}
