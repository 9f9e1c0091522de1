/*
 * Tests for the options, colour and hardware-configuration editors, driven without a window. Each
 * test calls Begin on an editor, then makes the same calls a dialog's controls would make. The
 * operator stub answers prompts from queued replies. The test then checks the option record, the
 * recorded messages and the files in the program folder. Cancel puts the record back as it stood
 * at Begin, and the fixture supplies a four-processor CPU state.
 */
#include <memory>

#include <gtest/gtest.h>

#include "hardware/hardware_modes.h"
#include "hardware/simulation_file.h"
#include "settings/hardware_config_editor.h"
#include "settings/option_dialogs.h"
#include "settings_file/settings_file.h"
#include "test_support/program_folder.h"
#include "test_support/recording_messages.h"

namespace {

class OptionDialogs : public ::testing::Test {
 protected:
  // The options folder is made before the option object is built. The CPU fields are then set by
  // hand, so the affinity tests see four processors whatever machine runs them.
  void SetUp() override {
    program.folder.MakeFolder("SYSTEM/OPTIONS");
    options = std::make_unique<kx24optionclass>();
    // A machine with four processors, all in use.
    CpuUsageInfo& cpu = options->Options.CpuUsage;
    cpu.ProcessorCount = 4;
    // 0xF has bits 0 to 3 set, one per processor. Because both masks are equal, the view starts
    // with all CPUs checked.
    cpu.SystemAffinityMask = cpu.ProcessorAffinityMask = 0xF;
  }
  // Releases the option object while the program folder still exists.
  void TearDown() override { options.reset(); }
  // Counts only messages equal to this exact text. The tests expect one such message each time the
  // colours change or are put back.
  int ColorMessages() const {
    int count = 0;
    for (const std::string& message : messages.received) count += message == "send 30000 0 0";
    return count;
  }
  ProgramFolder program;
  RecordingMessages messages;
  std::unique_ptr<kx24optionclass> options;
  OptionsRecord& Record() { return options->Options; }
};

}  // namespace

TEST_F(OptionDialogs, CancelPutsTheWholeRecordBack) {
  OptionsEditor editor;
  // This test passes true; AffinityBoxes passes false, and there the view reports factoryVisible
  // as false.
  editor.Begin(*options, true, messages);
  // The copy is taken after Begin, so the checks after Cancel compare against the record as
  // opened.
  const OptionsRecord opened = Record();
  editor.SetDefaultColors(2);
  // The stub hands "1.5" to the next text request.
  program.operatorStub.textAnswers = {"1.5"};
  // Ask shows the prompt and, when it succeeds, leaves the parsed number in fudge.value for the
  // editor to store.
  DoublePrompt fudge = editor.FudgeFactorVppPrompt();  // as the dialog's button runs it
  ASSERT_TRUE(Ask(fudge));
  editor.SetFudgeFactorVpp(fudge.value);
  EXPECT_EQ(Record().FudgeFactorVpp, 1.5);
  EXPECT_EQ(program.operatorStub.textRequests.at(0).caption, "Input Value between -5.0 & 5.0");
  // Scheme 2 has this status background, as the ColorSchemes test also shows.
  EXPECT_EQ(Record().Colors.Color[kAppStatusBackground], 4227200) << "ZV's status background";
  EXPECT_EQ(ColorMessages(), 1) << "the windows are recoloured at once";
  editor.Cancel();
  editor.Finish();
  EXPECT_EQ(Record().FudgeFactorVpp, opened.FudgeFactorVpp);
  EXPECT_EQ(Record().Colors.Color[kAppStatusBackground], opened.Colors.Color[kAppStatusBackground]);
  // 11974326 is the default status background written on a first start.
  EXPECT_NE(program.folder.Read("SYSTEM/OPTIONS/Kx24Options.opt").find("AppStatus BackgroundColor=11974326"),
            std::string::npos)
      << "the file holds the state of the opening";
}

TEST_F(OptionDialogs, AffinityBoxes) {
  OptionsEditor editor;
  editor.Begin(*options, false, messages);
  OptionsDialogView view = editor.View();
  EXPECT_TRUE(view.cpuVisible[3]);
  EXPECT_FALSE(view.cpuVisible[4]) << "only the processors present";
  EXPECT_TRUE(view.allCpus);
  EXPECT_FALSE(view.factoryVisible);
  // The boxes for processors 0, 2 and 3 are checked, so the mask is 1 + 4 + 8 = 13 = 0xD.
  bool cpu[8] = {true, false, true, true};
  // The first two flags pick the priority: (true, false) here, then (false, true) below gives
  // real-time and not high.
  editor.SetCpuUsage(true, false, cpu, false, true);
  EXPECT_EQ(Record().CpuUsage.ProcessorAffinityMask, 0xDu) << "CPU 2 cleared";
  EXPECT_FALSE(editor.View().allCpus);
  editor.SetCpuUsage(true, false, cpu, true, true);
  EXPECT_EQ(Record().CpuUsage.ProcessorAffinityMask, 0xFu) << "All CPUs restores the system mask";
  editor.SetCpuUsage(false, true, cpu, false, true);
  EXPECT_FALSE(Record().CpuUsage.PriorityHigh);
  EXPECT_TRUE(Record().CpuUsage.PriorityRealTime);
  EXPECT_EQ(editor.View().priority, OptionsDialogView::RealTime);
  // The default fudge factor of 0 is shown with five decimals.
  EXPECT_EQ(editor.View().fudgeVpp, "0.00000");
}

TEST_F(OptionDialogs, ColorDialogCancelAndPickerCancel) {
  ColorEditor editor;
  editor.Begin(Record(), messages);
  program.operatorStub.colorAnswers = {0x123456};
  int32_t color = editor.Color(kAppStatusBackground);  // as the dialog's sample runs the picker
  // PromptColor takes the stub's queued colour into color.
  ASSERT_TRUE(PromptColor(nullptr, color));
  editor.StoreColor(kAppStatusBackground, color);
  EXPECT_EQ(Record().Colors.Color[kAppStatusBackground], 0x123456);
  EXPECT_EQ(ColorMessages(), 1);
  editor.Cancel();
  EXPECT_EQ(Record().Colors.Color[kAppStatusBackground], 11974326);
  EXPECT_EQ(ColorMessages(), 2) << "the windows are recoloured back";
}

// In each row, the simulation file is first written to match the start state, then an edit is
// applied. The row checks what Finish returns and whether the file exists afterwards. Every row
// that ends with simulation off ends with no file, even after an accepted number change.
TEST_F(OptionDialogs, HardwareConfigurationTable) {
  using kx24::HardwareConfigEditor;
  struct Case {
    bool simulating;
    int32_t cards;
    std::function<void(HardwareConfigEditor&)> edit;
    bool accept;
    bool changed;
    bool fileAfter;
  };
  const Case cases[] = {
      {false, 1,
       [](HardwareConfigEditor& e) {
         e.SimulationClicked(true);
         e.editedNumber = 3;
       },
       true, true, true},
      {true, 3, [](HardwareConfigEditor& e) { e.SimulationClicked(false); }, true, true, false},
      {false, 1, [](HardwareConfigEditor& e) { e.editedNumber = 4; }, true, true,
       false},                                                     // number only, sim off
      {true, 2, [](HardwareConfigEditor&) {}, true, false, true},  // no change
      {false, 1, [](HardwareConfigEditor& e) { e.SimulationClicked(true); }, false, false,
       false},  // cancelled
  };
  const std::string file = kx24::SimFileName();
  for (const Case& c : cases) {
    // Writing with simulation off leaves no file at SimFileName(), as the rows starting off and
    // never switching on show.
    if (c.simulating)
      kx24::WriteSimFile(true, c.cards, kx24::kSimulationFileName);
    else
      kx24::WriteSimFile(false, 0, kx24::kSimulationFileName);
    HardwareConfigEditor editor;
    editor.Begin({.SimulateHardware = c.simulating, .NumSimulatedCards = c.cards}, 0);
    c.edit(editor);
    EXPECT_EQ(editor.Finish(c.accept), c.changed);
    EXPECT_EQ(PathExists(file), c.fileAfter);
  }
  // After the table, a write with three cards puts the count into Kx24_Dll.SIM.
  kx24::WriteSimFile(true, 3, kx24::kSimulationFileName);
  EXPECT_NE(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM").find("NumSimulatedCards=3"),
            std::string::npos);
}

TEST_F(OptionDialogs, NumberPromptShowsTheNoticeEvenWhenCancelled) {
  kx24::HardwareConfigEditor editor;
  editor.Begin({.NumSimulatedCards = 2}, 1);
  // The three answers are used in order: a cancel, a number over the range, and text that does not
  // read as a number.
  program.operatorStub.textAnswers = {std::nullopt, "9", "x"};
  const auto editNumber = [&editor] {  // as the dialog's menu item runs it
    IntPrompt prompt = editor.NumberPrompt();
    if (Ask(prompt)) editor.SetNumber(prompt.value);
  };
  editNumber();
  EXPECT_EQ(editor.editedNumber, 2);
  editNumber();
  // 9 is above the range 1 to 6, so it is stored as 6.
  EXPECT_EQ(editor.editedNumber, 6) << "clamped";
  editNumber();  // unreadable: nothing, no notice
  EXPECT_EQ(editor.editedNumber, 6);
  // The cancelled prompt and the clamped one each showed the restart notice; the unreadable answer
  // showed none.
  EXPECT_EQ(program.operatorStub.boxes.size(), 2u);
  EXPECT_EQ(program.operatorStub.boxes[0].text, kx24::kRestartNotice);
  EXPECT_FALSE(editor.Finish(false));
  EXPECT_EQ(program.operatorStub.textRequests[0].caption, "Input Range 1 - 6");
}
