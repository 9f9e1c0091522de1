/*
 * Tests for kx24optionclass, which loads the options record when it is built and writes it to
 * Kx24Options.opt with SaveOptionsToFile. Also tests the built-in colour schemes. The fudge
 * factors live in a separate factory file and are read only when ReadFudgeFactors is called. The
 * fixture owns only a program folder, and each test makes the options folder itself.
 */
#include <gtest/gtest.h>

#include "settings/options_store.h"
#include "support/process_control.h"
#include "test_support/program_folder.h"

namespace {

class OptionsStore : public ::testing::Test {
 protected:
  std::string Options() const { return program.folder.Read("SYSTEM/OPTIONS/Kx24Options.opt"); }
  ProgramFolder program;
};

}  // namespace

TEST_F(OptionsStore, FirstStartWritesTheDefaults) {
  program.folder.MakeFolder("SYSTEM/OPTIONS");
  kx24optionclass store;
  // With no options file present, this saves the defaults. Sections come in the order OPERATIONS,
  // STARTUP, SHUTDOWN, COLORS, with CR LF line ends.
  store.SaveOptionsToFile(store.Options);
  const std::string written = Options();
  EXPECT_EQ(written.substr(0, written.find("CpuUsageInfo_ProcessorAffinityMask")),
            "[OPERATIONS]\r\nHardcopyFileTypeBmp=NO\r\nDisableSpeaker=NO\r\nDataRateEntryInBps=NO\r\n");
  EXPECT_NE(
      written.find(
          "CpuUsageInfo_PriorityHigh=YES\r\nCpuUsageInfo_PriorityRealTime=NO\r\n[STARTUP]\r\n"
          "LoadLastSetupState=YES\r\nLoadLastSetupFile=NO\r\n[SHUTDOWN]\r\nAlwaysSaveSetups=YES\r\n"
          "[COLORS]\r\nAppMain BackgroundColor=12632256\r\nAppMain LabelColor=0\r\nAppMain "
          "DataColor=16711680\r\n"
          "AppStatus BackgroundColor=11974326\r\nAppStatus LabelColor=4194304\r\nAppStatus "
          "DataColor=4194304\r\n"
          "AppSetup BackgroundColor=12632256\r\nAppSetup LabelColor=0\r\nAppSetup DataColor=4194304\r\n"),
      std::string::npos)
      << written;
  // PriorityHigh defaults to YES, so exactly one of the two priority lines is logged, whether or
  // not the priority could be raised.
  EXPECT_EQ(program.LogCount("SETTING PRIORITY OF APPLICATION TO HIGH") +
                program.LogCount("COULD NOT SET PRIORITY OF APPLICATION TO HIGH"),
            1);
  store.SaveOptionsToFile(store.Options);
  // The second save first copies the earlier file to .BAK, so the backup equals the first write.
  EXPECT_EQ(program.folder.Read("SYSTEM/OPTIONS/Kx24Options.opt.BAK"), written);
  // Saving also writes the factory file, with each fudge factor to nine decimals.
  EXPECT_EQ(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/Kx24FactCfg.cfg"),
            "[FUDGEFACTORS]\r\nFudgeFactorVpp=0.000000000\r\nFudgeFactorDb=0.000000000\r\n");
}

TEST_F(OptionsStore, ReadsWhatIsThereAndKeepsTheRest) {
  program.folder.MakeFolder("SYSTEM/OPTIONS");
  program.folder.Write(
      "SYSTEM/OPTIONS/Kx24Options.opt",
      "[STARTUP]\r\nLoadLastSetupState=NO\r\nLoadLastSetupFile=NO\r\n[COLORS]\r\n"
      "AppMain LabelColor=blue\r\nAppSetup DataColor=255\r\n[OPERATIONS]\r\nDisableSpeaker=YES\r\n");
  program.folder.Write("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/Kx24FactCfg.cfg",
                       "[FUDGEFACTORS]\r\nFudgeFactorVpp=1.25\r\n");
  kx24optionclass store;
  const OptionsRecord& options = store.Options;
  EXPECT_FALSE(options.LoadLastSetupState);
  EXPECT_FALSE(options.LoadLastSetupFile);
  EXPECT_TRUE(options.DisableSpeaker);
  // "blue" does not convert, so the label keeps its default of 0.
  EXPECT_EQ(options.Colors.Color[kAppMainLabel], 0) << "a non-numeric colour keeps its value";
  EXPECT_EQ(options.Colors.Color[kAppSetupData], 255);
  EXPECT_EQ(options.FudgeFactorVpp, 0.0) << "not read before the start-up asks for them";
  store.ReadFudgeFactors();
  EXPECT_EQ(options.FudgeFactorVpp, 1.25);
  // FudgeFactorDb is absent from the factory file, so it stays 0.
  EXPECT_EQ(options.FudgeFactorDb, 0.0);
  uint32_t system = 0, process = 0;
  int32_t count = 0;
  // This fills the system mask, the processor count and the process mask. With no mask in the
  // file, the record holds the process mask.
  GetCpuAffinityInfo(system, count, process);
  EXPECT_EQ(options.CpuUsage.ProcessorAffinityMask, process) << "an absent mask keeps the process's own";
}

TEST(ColorSchemes, BuiltIn) {
  ColorScheme colors;
  SetDefaultColors(2, colors);
  EXPECT_EQ(colors.Color[kAppStatusBackground], 4227200);
  SetDefaultColors(1, colors);
  EXPECT_EQ(colors.Color[kAppStatusData], 16777215);
  SetDefaultColors(7, colors);
  // 16711680 is also scheme 0's main data colour in the default file.
  EXPECT_EQ(colors.Color[kAppMainData], 16711680) << "any other number is scheme 0";
  // Index 8 is the ninth key, matching the ninth line of the COLORS section.
  EXPECT_STREQ(ColorKey(8), "AppSetup DataColor");
}
