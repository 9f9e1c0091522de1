/*
 * Exercises ChannelPanel, the controls of one converter channel, and SetupWindow, the window of
 * one card. Simulate starts simulated cards with an options object whose AlwaysSaveSetups flag
 * decides how Save behaves. RealDualCard prepares a dual-channel card whose status can be polled,
 * so ReportedOut shows what was sent. Operator answers are scripted through program.operatorStub,
 * tones are recorded, and changes counts the panel's change callbacks.
 */
#include <memory>

#include <gtest/gtest.h>

#include "../hardware/hardware_fixture.h"
#include "settings/options_store.h"
#include "settings_file/settings_file.h"
#include "setup/channel_panel.h"
#include "setup/setup_files.h"
#include "setup/setup_window.h"

using namespace kx24;

class SetupWindows : public HardwareTest {
 protected:
  void TearDown() override {
    // The options object is released before the base fixture tears down the hardware.
    options.reset();
    HardwareTest::TearDown();
  }
  void Simulate(int cards, bool alwaysSave = true) {
    modes.SimulateHardware = true;
    modes.NumSimulatedCards = cards;
    StartAndOpen();
    // With alwaysSave true, Save writes the default file without asking; with false, it asks for a
    // name, as the two Save tests show.
    options = std::make_unique<kx24optionclass>();
    options->Options.AlwaysSaveSetups = alwaysSave;
  }
  // A dual-channel card behind the stand-in library, so that what is sent can be read back.
  void RealDualCard() {
    PrepareCards(1, "[Card0]\r\nDual=YES\r\nImageLoaded=YES\r\n");
    StartAndOpen();
    options = std::make_unique<kx24optionclass>();
  }
  ChannelSetup& Channel(int card, int channel) { return manager->CardSetupOf(card)->UDConverter[channel]; }
  double ReportedOut(int channel) {
    // The card reports per channel: value[0] is checked against the output frequency and value[2]
    // against the scale.
    manager->PollCardStatus();
    return manager->StatusValues[0][channel].value[0];
  }
  // The "Custom" item as the window runs it: the rule marks the typed frequency, the window asks
  // for it, the rule takes the answer.
  static void ChooseCustom(ChannelPanel& panel) {
    panel.ChoosePreset(kCustomPreset);
    std::optional<DoublePrompt> prompt = panel.CustomFrequencyPrompt();
    // ASSERT_TRUE in a helper returns only from the helper, so the calling test goes on.
    ASSERT_TRUE(prompt.has_value());
    if (Ask(*prompt)) panel.SetCustomKiloHertz(prompt->value);
  }
  int changes = 0;
  std::function<void()> counter = [this] { ++changes; };
  std::unique_ptr<kx24optionclass> options;
};

TEST_F(SetupWindows, PresetInDownConvertReachesTheCard) {
  RealDualCard();
  ChannelPanel panel(*manager, 0, 0, options.get(), counter);
  // Preset 14 puts 4.8 MHz on the output while down-converting, and the input stays at the card's
  // 70 MHz. The views show both in kHz with one decimal, and one change is reported.
  panel.ChoosePreset(14);
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 4800000.0);
  EXPECT_EQ(Channel(0, 0).CarrierInHz, 70000000.0);
  EXPECT_EQ(panel.View().checkedPreset, 14);
  EXPECT_EQ(panel.View().inOutValue, "4800.0");
  EXPECT_EQ(ReportedOut(0), 4800000.0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(panel.StatusView().carrierOut, "4800.0");
  EXPECT_EQ(panel.StatusView().carrierIn, "70000.0");
}

TEST_F(SetupWindows, CustomFrequencyPrompt) {
  Simulate(1);
  ChannelPanel panel(*manager, 0, 0, options.get(), counter);
  struct Case {
    double outHz;
    std::optional<std::string> typed;  // nothing: Cancel
    double expectedOutHz;
    bool warning;
  };
  // Typed values are cut to whole kHz, so "1234.9" gives 1234000 Hz. Values outside 5 to 10000 kHz
  // are clamped and sound the warning tone, so 20 MHz becomes 10 MHz and "3" becomes 5000 Hz. Both
  // an accepted answer and a Cancel reset FreqSelType to 0.
  const Case cases[] = {
      {1234500, std::nullopt, 1234000, false},   // cancel keeps the value, rounded down to whole kHz
      {20000000, std::nullopt, 10000000, true},  // from a file: outside the range
      {5000000, "1234.9", 1234000, false},
      {5000000, "3", 5000, true},
  };
  for (const Case& c : cases) {
    program.tones.played.clear();
    Channel(0, 0).CarrierOutHz = c.outHz;
    Channel(0, 0).FreqSelType = 9;
    program.operatorStub.textAnswers = {c.typed};
    ChooseCustom(panel);
    EXPECT_EQ(Channel(0, 0).CarrierOutHz, c.expectedOutHz) << c.typed.value_or("cancel");
    EXPECT_EQ(Channel(0, 0).FreqSelType, 0);
    EXPECT_EQ(!program.tones.played.empty(), c.warning) << c.typed.value_or("cancel");
  }
  EXPECT_EQ(program.operatorStub.textRequests.back().prompt, "Enter the output frequency in kHz");
  EXPECT_EQ(program.operatorStub.textRequests.back().caption, "Input Value between 5 & 10000");
  // An entry that can't be read as a number keeps the frequency, keeps the custom preset and fires
  // no change callback. The view shows 5000 Hz as "5.0" kHz.
  program.operatorStub.textAnswers = {"abc"};
  Channel(0, 0).FreqSelType = 9;
  const int changed = changes;
  ChooseCustom(panel);
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 5000.0) << "an unreadable entry changes nothing";
  EXPECT_EQ(Channel(0, 0).FreqSelType, kCustomPreset) << "but the item marks the frequency as typed";
  EXPECT_EQ(changes, changed);
  EXPECT_EQ(panel.View().inOutValue, "5.0");
}

// The rule never opens a prompt: choosing "Custom" only marks the preset, and the prompt it
// describes starts at the operator's frequency of the direction, in kHz, within the range.
TEST_F(SetupWindows, TheCustomItemLeavesThePromptToTheWindow) {
  Simulate(1);
  ChannelPanel panel(*manager, 0, 0, options.get(), counter);
  Channel(0, 0).FreqSelType = 9;
  panel.ChoosePreset(kCustomPreset);
  EXPECT_TRUE(program.operatorStub.textRequests.empty());
  EXPECT_EQ(Channel(0, 0).FreqSelType, kCustomPreset);
  struct Case {
    const char* name;
    bool up;
    const char* title;
    double kiloHertz;
  };
  const Case cases[] = {
      {"down-convert", false, "Enter the output frequency in kHz", 1234.5},
      {"up-convert", true, "Enter the input frequency in kHz", 987.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Channel(0, 0).ModeUpConvert = c.up;
    (c.up ? Channel(0, 0).CarrierInHz : Channel(0, 0).CarrierOutHz) = c.kiloHertz * 1000;
    const std::optional<DoublePrompt> prompt = panel.CustomFrequencyPrompt();
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->title, c.title);
    EXPECT_DOUBLE_EQ(prompt->value, c.kiloHertz);
    EXPECT_EQ(prompt->decimals, 0);
    EXPECT_EQ(prompt->range.minimum, 5.0);
    EXPECT_EQ(prompt->range.maximum, 10000.0);
  }
  // Card 5 does not exist, so there is no prompt to describe.
  EXPECT_FALSE(ChannelPanel(*manager, 5, 0, options.get()).CustomFrequencyPrompt().has_value())
      << "no card, no prompt";
}

TEST_F(SetupWindows, SwitchingDirectionMovesTheOperatorsFrequency) {
  Simulate(1);
  ChannelPanel panel(*manager, 0, 0, options.get(), counter);
  Channel(0, 0).CarrierInHz = 70e6;
  Channel(0, 0).CarrierOutHz = 1.2e6;
  // Up-converting applies the mode rule, so 70 MHz in and 1.2 MHz out swap; the click back to
  // down-convert swaps them again.
  panel.DirectionClicked(true);
  EXPECT_EQ(Channel(0, 0).CarrierInHz, 1.2e6);
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 70e6);
  const ChannelPanelView up = panel.View();
  EXPECT_EQ(up.modeCaption, "Upconvert");
  EXPECT_EQ(up.inOutLabel, "Input Freq (kHz)");
  EXPECT_EQ(up.scaleLabel, "Output Level (dBm)");
  EXPECT_FALSE(up.levelVisible);
  EXPECT_EQ(panel.StatusView().level, "-20.0");
  // The shown level adds FudgeFactorDb, so -20.0 plus 1.5 gives -18.5.
  options->Options.FudgeFactorDb = 1.5;
  EXPECT_EQ(panel.StatusView().level, "-18.5");
  panel.DirectionClicked(false);
  EXPECT_EQ(Channel(0, 0).CarrierInHz, 70e6);
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 1.2e6);
  EXPECT_EQ(panel.View().modeCaption, "Downconvert");
  EXPECT_TRUE(panel.View().levelVisible);
}

TEST_F(SetupWindows, ChannelOneRefusesUpConvertAndSendsAgain) {
  RealDualCard();
  ChannelPanel panel(*manager, 0, 1, options.get(), counter);
  Channel(0, 1).CarrierOutHz = 2.4e6;
  // Channel 1 only down-converts: the click beeps once, keeps ModeUpConvert false and sends the
  // 2.4 MHz setup again, which the card then reports.
  panel.DirectionClicked(true);
  EXPECT_FALSE(Channel(0, 1).ModeUpConvert);
  EXPECT_EQ(program.operatorStub.beeps, 1);
  EXPECT_EQ(ReportedOut(1), 2.4e6) << "the down-convert setup is sent again";
}

TEST_F(SetupWindows, ScrollBarSetsTheScale) {
  RealDualCard();
  ChannelPanel panel(*manager, 0, 0, options.get(), counter);
  // Scale is the position divided by ten, so 25 gives 2.5.
  panel.ScrollBarChanged(25);
  EXPECT_DOUBLE_EQ(Channel(0, 0).Scale, 2.5);
  EXPECT_EQ(panel.View().scrollPosition, 25);
  EXPECT_EQ(panel.View().scaleText, "2.5");
  // FudgeFactorVpp changes only the shown text, 2.5 plus 0.5 giving "3.0", while the card still
  // reports about 2.5.
  options->Options.FudgeFactorVpp = 0.5;
  EXPECT_EQ(panel.View().scaleText, "3.0");
  manager->PollCardStatus();
  EXPECT_NEAR(manager->StatusValues[0][0].value[2], 2.5, 0.021);
  // Positions 10 to 40 cover scales 1.0 to 4.0, the same range that file values are clamped to,
  // and each must map back to its position with no rounding drift.
  for (int position = 10; position <= 40; ++position) {
    panel.ScrollBarChanged(position);
    EXPECT_EQ(panel.View().scrollPosition, position) << "every position comes back unchanged";
  }
}

TEST_F(SetupWindows, CaptionAndChannelOneVisibility) {
  RealDualCard();
  SetupWindow window(*manager, 0, options.get());
  // The caption holds the designation and the setup file name, which is empty before any save;
  // MarkEdited adds an asterisk in front.
  EXPECT_EQ(window.Caption(), "   UD Converter 1::  Setup File -> ");
  window.MarkEdited();
  EXPECT_EQ(window.Caption(), "*    UD Converter 1::  Setup File -> ");
  EXPECT_TRUE(window.ChannelOneVisible());
  // Channel one is hidden once channel 0 up-converts.
  Channel(0, 0).ModeUpConvert = true;
  EXPECT_FALSE(window.ChannelOneVisible());
}

TEST_F(SetupWindows, SaveWithAlwaysSaveSetupsUsesTheDefaultFile) {
  Simulate(2);
  // The file already holds card 1's designation, so saving card 0 must merge its sections into the
  // file, not replace the file.
  program.folder.Write("USER/SETUPFILES/A_DEFAULT.Kx24",
                       "[Stream Designation_CARD_1]\r\nDesignation=Other\r\n");
  SetupWindow window(*manager, 0, options.get());
  window.MarkEdited();
  // Save writes A_DEFAULT.Kx24 without asking, clears edited, records the file in the last file
  // and puts the name without its extension in the caption.
  window.Save(nullptr);
  EXPECT_FALSE(window.edited);
  const std::string file = program.folder.Read("USER/SETUPFILES/A_DEFAULT.Kx24");
  EXPECT_NE(file.find("[Stream Designation_CARD_1]\r\nDesignation=Other"), std::string::npos)
      << "other cards stay";
  EXPECT_NE(file.find("[UDConverter2_CARD_0]"), std::string::npos);
  EXPECT_NE(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.last").find("A_DEFAULT.Kx24"),
            std::string::npos);
  EXPECT_EQ(window.Caption(), "   UD Converter 1::  Setup File -> A_DEFAULT");
}

TEST_F(SetupWindows, SaveWithoutAlwaysSavingAsksForAName) {
  Simulate(1, false);
  SetupWindow window(*manager, 0, options.get());
  // The first file answer is a Cancel, which saves nothing. The second gives a lower-case name,
  // which is stored and written upper-cased as MINE.KX24.
  program.operatorStub.fileAnswers = {std::nullopt, program.folder.File("USER/SETUPFILES/mine.kx24")};
  window.Save(nullptr);
  EXPECT_FALSE(PathExists(program.folder.File("USER/SETUPFILES/A_DEFAULT.Kx24")))
      << "cancelled: nothing saved";
  window.Save(nullptr);
  EXPECT_EQ(manager->SetupFileNames[0], program.folder.File("USER/SETUPFILES/MINE.KX24"));
  EXPECT_FALSE(program.folder.Read("USER/SETUPFILES/MINE.KX24").empty());
  EXPECT_EQ(program.operatorStub.fileRequests[0].title, "Save File");
  EXPECT_EQ(window.Caption(), "   UD Converter 1::  Setup File -> MINE");
}

TEST_F(SetupWindows, RecallAsksWhenEditedAndRestoresTheNameOfAMissingFile) {
  Simulate(1, false);
  Channel(0, 0).Scale = 3.0;
  WriteSetupFile(*manager, 0, program.folder.File("USER/SETUPFILES/good.Kx24"));
  Channel(0, 0).Scale = 1.0;
  SetupWindow window(*manager, 0, options.get());
  window.MarkEdited();
  // A Cancel to the save question ends the first recall before any file is asked for. A No on the
  // second recall skips saving and goes on to load.
  program.operatorStub.questionAnswers = {BoxAnswer::Cancel, BoxAnswer::No};
  window.Recall(nullptr);
  EXPECT_TRUE(program.operatorStub.fileRequests.empty()) << "Cancel ends the recall";
  program.operatorStub.fileAnswers = {program.folder.File("USER/SETUPFILES/good.Kx24")};
  window.Recall(nullptr);
  EXPECT_EQ(program.operatorStub.questions.back(), "SAVE: Setup Edited Without Saving.  Save First?");
  EXPECT_EQ(Channel(0, 0).Scale, 3.0) << "the lower-case name resolves to the file";
  EXPECT_EQ(manager->SetupFileNames[0], program.folder.File("USER/SETUPFILES/GOOD.KX24"));
  EXPECT_FALSE(window.edited);
  EXPECT_TRUE(window.shown);

  // The chosen file is missing, so the load aborts with a message and the previous name is put
  // back.
  program.operatorStub.fileAnswers = {program.folder.File("USER/SETUPFILES/gone.Kx24")};
  window.Recall(nullptr);
  EXPECT_EQ(manager->SetupFileNames[0], program.folder.File("USER/SETUPFILES/GOOD.KX24"))
      << "old name restored";
  EXPECT_TRUE(program.operatorStub.Showed("INVALID SETUP FILE..ABORT LOAD"));
}

TEST_F(SetupWindows, ResetAndReload) {
  RealDualCard();
  ChannelPanel panel(*manager, 0, 1, options.get());
  // Preset 8 puts 1.2 MHz on channel 1's output. The reset returns it to 70 MHz, and the FPGA
  // reload restores it by sending both channel setups again.
  panel.ChoosePreset(8);
  SetupWindow window(*manager, 0, options.get());
  window.Reset();
  EXPECT_EQ(ReportedOut(1), 70000000.0) << "the converter was reset";
  window.ReloadFpga();
  EXPECT_EQ(program.LogCount("Loading FPGA MCS File"), 1);
  EXPECT_FALSE(manager->ForceLoad[0]);
  EXPECT_EQ(ReportedOut(1), 1200000.0) << "both setups are sent again after the load";
}

TEST_F(SetupWindows, ReloadWhileSimulatingOnlySaysSo) {
  Simulate(1);
  SetupWindow window(*manager, 0, options.get());
  // With simulated cards the reload loads nothing: it shows a message, leaves ForceLoad clear and
  // sounds the warning tone.
  window.ReloadFpga();
  EXPECT_TRUE(program.operatorStub.Showed("Loaded the FPGA"));
  EXPECT_FALSE(manager->ForceLoad[0]);
  EXPECT_FALSE(program.tones.played.empty()) << "the warning signal";
}
