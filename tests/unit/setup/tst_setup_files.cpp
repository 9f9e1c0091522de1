/*
 * Checks how one card's setup is written to and read from a setup file, and how the last-setup and
 * last-state files record every card between runs, all on simulated cards. Each test first calls
 * Simulate, which sets the simulation modes and then starts and opens the hardware, so a manager
 * with that many cards exists. Channel returns a reference into the manager's card setup, so tests
 * change values in place, and SetupFile builds a path in the user setup folder. Results are
 * checked by reading the written text back through program.folder, or by writing raw text and
 * loading it.
 */
#include <gtest/gtest.h>

#include "../hardware/hardware_fixture.h"
#include "settings_file/settings_file.h"
#include "setup/channel_rules.h"
#include "setup/setup_files.h"

using namespace kx24;

class SetupFiles : public HardwareTest {
 protected:
  void Simulate(int cards) {
    modes.SimulateHardware = true;
    modes.NumSimulatedCards = cards;
    StartAndOpen();
  }
  // CardSetupOf is dereferenced without a check, so only cards that Simulate created may be named.
  ChannelSetup& Channel(int card, int channel) { return manager->CardSetupOf(card)->UDConverter[channel]; }
  std::string SetupFile(const std::string& name) { return program.folder.File("USER/SETUPFILES/" + name); }
};

TEST_F(SetupFiles, DefaultsWrittenForCardZero) {
  Simulate(1);
  WriteSetupFile(*manager, 0, SetupFile("A_DEFAULT.Kx24"));
  // Both channels of card 0 get the same defaults: each section name ends in _CARD_0, every line
  // ends in CRLF and numbers carry nine decimals.
  const char* channel =
      "ModeUpConvert=NO\r\nFreqSelType=0\r\nDacGain=0.000000000\r\nCarrierOutHz=70000000.000000000\r\n"
      "CarrierInHz=5000.000000000\r\nScale=2.000000000\r\n";
  EXPECT_EQ(
      program.folder.Read("USER/SETUPFILES/A_DEFAULT.Kx24"),
      std::string("[Stream Designation_CARD_0]\r\nDesignation=UD Converter 1\r\n[UDConverter1_CARD_0]\r\n") +
          channel + "[UDConverter2_CARD_0]\r\n" + channel);
}

TEST_F(SetupFiles, ReadingClampsAndAppliesTheModeRule) {
  Simulate(2);
  // Every value here is out of range or malformed, so each check below shows a clamp: the
  // 20-letter designation keeps 17 letters, FreqSelType 25 and -3 become 16 and 0, Scale 0.5 and
  // 4.5 become 1.0 and 4.0, and DacGain 7 becomes 1.0.
  program.folder.Write(
      "USER/SETUPFILES/odd.Kx24",
      "[Stream Designation_CARD_0]\r\nDesignation=ABCDEFGHIJKLMNOPQRST\r\n"
      "[UDConverter1_CARD_0]\r\nModeUpConvert=yes\r\nFreqSelType=25\r\nScale=0.5\r\n"
      "CarrierInHz=100000000\r\nCarrierOutHz=12abc\r\nDacGain=7\r\n"
      "[UDConverter2_CARD_0]\r\nModeUpConvert=YES\r\nFreqSelType=-3\r\nCarrierInHz=70000000\r\n"
      "CarrierOutHz=1200000\r\nScale=4.5\r\n");
  ASSERT_TRUE(ReadSetupFile(*manager, 0, SetupFile("odd.Kx24")));
  EXPECT_EQ(manager->CardSetupOf(0)->Designation, "ABCDEFGHIJKLMNOPQ");
  const ChannelSetup& first = Channel(0, 0);
  EXPECT_FALSE(first.ModeUpConvert) << "only YES is true";
  EXPECT_EQ(first.FreqSelType, 16);
  EXPECT_EQ(first.Scale, 1.0);
  EXPECT_EQ(first.DacGain, 1.0);
  // Down-convert: in = 70 MHz; the clamped 70 MHz input is not above the card's 70 MHz, so the
  // output takes the old input.
  EXPECT_EQ(first.CarrierInHz, 70000000.0);
  EXPECT_EQ(first.CarrierOutHz, 70000000.0);
  // The second channel up-converts with 70 MHz in and 1.2 MHz out, so the mode rule swaps them.
  const ChannelSetup& second = Channel(0, 1);
  EXPECT_EQ(second.FreqSelType, 0);
  EXPECT_EQ(second.Scale, 4.0);
  EXPECT_EQ(second.CarrierOutHz, 70000000.0);
  EXPECT_EQ(second.CarrierInHz, 1200000.0);
}

TEST_F(SetupFiles, AnotherCardsFileOnlyAppliesTheModeRule) {
  Simulate(2);
  // Card 1's file holds only _CARD_1 sections, so reading it for card 0 sets no value. The
  // defaults of 5000 Hz in and 70 MHz out, while down-converting, then pass through the mode rule,
  // which swaps them.
  WriteSetupFile(*manager, 1, SetupFile("card1.Kx24"));
  ASSERT_TRUE(ReadSetupFile(*manager, 0, SetupFile("card1.Kx24")));
  EXPECT_EQ(Channel(0, 0).CarrierInHz, 70000000.0);
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 5000.0);
  EXPECT_FALSE(ReadSetupFile(*manager, 0, SetupFile("missing.Kx24")));
}

TEST_F(SetupFiles, ApplyModeRuleMovesTheOperatorsFrequency) {
  Simulate(1);  // a card of the default converter frequency, 70 MHz
  struct Case {
    bool up;
    double in, out, expectedIn, expectedOut;
  };
  // Up-converting keeps the card's 70 MHz on the output and down-converting keeps it on the input.
  // In the first two rows it sits on the other side, so the two values swap. In the last two it is
  // already in place, so nothing moves.
  const Case cases[] = {
      {true, 70e6, 1.2e6, 1.2e6, 70e6},   // switching to up-convert
      {false, 1.2e6, 70e6, 70e6, 1.2e6},  // and back
      {true, 5e6, 70e6, 5e6, 70e6},       // already up-converting
      {false, 70e6, 4.8e6, 70e6, 4.8e6},
  };
  for (const Case& c : cases) {
    double in = c.in, out = c.out;
    ApplyModeRule(*manager, 0, c.up, in, out);
    EXPECT_EQ(in, c.expectedIn);
    EXPECT_EQ(out, c.expectedOut);
  }
}

TEST_F(SetupFiles, LastSetupAndStateFilesAreWrittenAndBackedUp) {
  Simulate(2);
  manager->SetupFileNames[0] = SetupFile("MINE.Kx24");
  // The old text must end up in the .BAK copy, so the existing last file is copied aside before
  // the new one is written.
  program.folder.Write("SYSTEM/HARDWARECONFIGURATION/Kx24Last.last", "old");
  Channel(1, 0).Scale = 3.5;
  SaveLastSetupFile(*manager);
  EXPECT_EQ(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.last.BAK"), "old");
  EXPECT_EQ(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.last"),
            "[KX24_CommonArea]\r\nNumCards=2\r\n[KX24_0]\r\nSetupFileName=" + SetupFile("MINE.Kx24") +
                "\r\n[KX24_1]\r\nSetupFileName=\r\n");
  const std::string state = LastStateFilePath();
  // The state file names one state file per card, made of the state path with the card index
  // appended, and each of those holds that card's own sections.
  EXPECT_EQ(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last"),
            "[KX24_CommonArea]\r\nNumCards=2\r\n[KX24_0]\r\nSetupFileName=" + state +
                "0\r\n[KX24_1]\r\nSetupFileName=" + state + "1\r\n");
  EXPECT_NE(
      program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last1").find("[UDConverter1_CARD_1]"),
      std::string::npos);

  // Lowering the scale after saving shows that the load takes 3.5 back from card 1's state file.
  Channel(1, 0).Scale = 1.0;
  ASSERT_TRUE(LoadLastSetupStateFile(*manager));
  EXPECT_EQ(Channel(1, 0).Scale, 3.5);
  EXPECT_EQ(manager->SetupFileNames[1], "") << "state restores leave the names";
}

// A last-state file holding non-finite numbers leaves the defaults: nothing non-finite reaches
// the setup, the card or the file written back.
TEST_F(SetupFiles, NonFiniteStateValuesAreIgnored) {
  Simulate(1);
  const std::string state = LastStateFilePath();
  program.folder.Write("SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last",
                       "[KX24_CommonArea]\r\nNumCards=1\r\n[KX24_0]\r\nSetupFileName=" + state + "0\r\n");
  // 1e400 is beyond the range of a double, so it fails like nan and inf, and every channel keeps
  // its default.
  program.folder.Write(
      "SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last0",
      "[Stream Designation_CARD_0]\r\nDesignation=A\r\n[UDConverter1_CARD_0]\r\nScale=nan\r\n"
      "CarrierOutHz=inf\r\nCarrierInHz=-inf\r\nDacGain=Nan\r\n[UDConverter2_CARD_0]\r\n"
      "Scale=0x1p1\r\nCarrierOutHz=1e400\r\n");
  ASSERT_TRUE(LoadLastSetupStateFile(*manager));
  // The defaults of 5000 Hz in and 70 MHz out, while down-converting, are swapped by the mode rule
  // into the 70 MHz input and 5000 Hz output checked here.
  for (const ChannelSetup& channel : manager->CardSetupOf(0)->UDConverter) {
    EXPECT_EQ(channel.Scale, 2.0);
    EXPECT_EQ(channel.DacGain, 0.0);
    EXPECT_EQ(channel.CarrierInHz, 70000000.0) << "defaults, then the mode rule";
    EXPECT_EQ(channel.CarrierOutHz, 5000.0);
  }
  // Writing the state back shows that the "Nan" read from the file does not come back in the saved
  // text.
  SaveLastSetupStateFile(*manager);
  EXPECT_EQ(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last0").find("Nan"),
            std::string::npos);
}

TEST_F(SetupFiles, LineBreaksNeverReachTheFiles) {
  Simulate(1);
  // Line breaks are dropped, not replaced, so "Up\r\n[Injected]" becomes "Up[Injected]" and can't
  // start a section.
  SetCardDesignation(*manager, 0, "Up\r\n[Injected]");
  EXPECT_EQ(CardDesignation(*manager, 0), "Up[Injected]");
  // Setup file names get the same treatment, so [KX24_5] never appears as a section of its own in
  // the last file.
  manager->SetupFileNames[0] = SetupFile("A.Kx24") + "\n[KX24_5]";
  SaveLastSetupFile(*manager);
  EXPECT_EQ(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.last").find("[KX24_5]"),
            std::string::npos);
}

TEST_F(SetupFiles, LastSetupUsesTheSetupFolderWhateverFolderWasRecorded) {
  Simulate(2);
  Channel(0, 0).Scale = 3.0;
  WriteSetupFile(*manager, 0, SetupFile("Mine.Kx24"));
  Channel(0, 0).Scale = 2.0;
  // Only each recorded file name is used, and it is looked up in the user setup folder:
  // /elsewhere/Mine.old.Kx24 resolves to Mine.Kx24 there, which holds Scale 3.0. The load still
  // succeeds although NumCards=5 is more than the two cards present.
  program.folder.Write(
      "SYSTEM/HARDWARECONFIGURATION/Kx24Last.last",
      "[KX24_CommonArea]\r\nNumCards=5\r\n[KX24_0]\r\nSetupFileName=/elsewhere/Mine.old.Kx24\r\n"
      "[KX24_1]\r\nSetupFileName=/elsewhere/Gone.Kx24\r\n");
  ASSERT_TRUE(LoadLastSetupFile(*manager));
  EXPECT_EQ(Channel(0, 0).Scale, 3.0);
  EXPECT_EQ(manager->SetupFileNames[0], SetupFile("Mine.Kx24"));
  EXPECT_EQ(manager->SetupFileNames[1], "") << "a missing file is skipped";
}

TEST_F(SetupFiles, StateOfThreeCardsRestoredWithTwo) {
  Simulate(3);
  // SaveLastSetupFile also writes the state files, so after the restart with two cards, cards 0
  // and 1 get back 5 and 6.
  for (int card = 0; card < 3; ++card) Channel(card, 0).FreqSelType = card + 5;
  SaveLastSetupFile(*manager);
  manager.reset();
  Simulate(2);
  ASSERT_TRUE(LoadLastSetupStateFile(*manager));
  EXPECT_EQ(Channel(0, 0).FreqSelType, 5);
  EXPECT_EQ(Channel(1, 0).FreqSelType, 6);
}

TEST_F(SetupFiles, NothingToRestore) {
  Simulate(1);
  EXPECT_FALSE(LoadLastSetupFile(*manager));
  EXPECT_FALSE(LoadLastSetupStateFile(*manager));
  program.folder.Write("SYSTEM/HARDWARECONFIGURATION/Kx24Last.last", "[KX24_CommonArea]\r\n");
  EXPECT_FALSE(LoadLastSetupFile(*manager)) << "NumCards absent";
  // Nine cards is refused as bogus: the message is logged once, with the count in the six-digit
  // number field. The .BAK copy of the text written above is still made.
  manager->CardCount = 9;
  SaveLastSetupFile(*manager);
  EXPECT_EQ(program.LogCount("At SaveLastSetupFile(), bogus number of kx24cards, not saving"), 1);
  EXPECT_NE(program.Log().find("000009  "), std::string::npos);
  EXPECT_FALSE(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.last.BAK").empty());
}

TEST_F(SetupFiles, Designations) {
  Simulate(1);
  EXPECT_EQ(CardDesignation(*manager, 0), "UD Converter 1");
  EXPECT_EQ(CardDesignation(*manager, 1), "NOT USED");
  SetCardDesignation(*manager, 0, "Uplink A");
  EXPECT_EQ(CardDesignation(*manager, 0), "Uplink A");
  SetCardDesignation(*manager, 3, "nobody");  // no card: nothing happens
}

TEST_F(SetupFiles, RecallSendsTheSetupToTheCard) {
  // PrepareCards gives a card whose status can be polled, so the recalled value can be read back
  // from the card itself.
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  Channel(0, 0).CarrierOutHz = 4800000.0;
  WriteSetupFile(*manager, 0, SetupFile("Recall.Kx24"));
  Channel(0, 0).CarrierOutHz = 1000000.0;
  manager->SetupFileNames[0] = SetupFile("Recall.Kx24");
  // The recall reads the file named in SetupFileNames, so its 4.8 MHz replaces the 1 MHz set just
  // before and is also written to the last setup file.
  ASSERT_TRUE(RecallCardSetup(*manager, 0));
  manager->PollCardStatus();
  EXPECT_EQ(manager->StatusValues[0][0].value[0], 4800000.0);
  EXPECT_TRUE(PathExists(LastSetupFilePath()));
}
