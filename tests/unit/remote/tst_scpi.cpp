// The SCPI parser and the commands over simulated cards: tables of lines, answers and errors.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "../hardware/hardware_fixture.h"
#include "remote/remote_settings.h"
#include "remote/scpi_commands.h"
#include "setup/setup_files.h"

using namespace kx24;
using namespace kx24::remote;

TEST(ScpiParser, HeadersSuffixesQueriesAndCompounds) {
  const auto commands = ParseProgramMessage("card2:chan1:FREQ 4.8 MHz;LEV 2.5;:CARD:COUN?;*IDN?");
  ASSERT_TRUE(commands);
  ASSERT_EQ(commands->size(), 4u);
  EXPECT_EQ((*commands)[0].nodes.size(), 3u);
  EXPECT_EQ((*commands)[0].nodes[0].mnemonic, "CARD");
  EXPECT_EQ((*commands)[0].nodes[0].suffix, 2);
  EXPECT_EQ((*commands)[0].parameters, std::vector<std::string>{"4.8 MHz"});
  EXPECT_EQ((*commands)[1].nodes[1].mnemonic, "CHAN") << "continues from the previous path";
  EXPECT_EQ((*commands)[1].nodes[2].mnemonic, "LEV");
  EXPECT_TRUE((*commands)[2].query);
  EXPECT_EQ((*commands)[2].nodes.size(), 2u) << "a leading colon starts at the root";
  EXPECT_TRUE((*commands)[3].common);
  for (const char* broken :
       {"CARD1:SET:SAVE \"open", "CA\"RD1:MODE UP", "CARD1::MODE UP", "9CARD?", "CARD1:MODE UP,", "*?", ";;"})
    EXPECT_FALSE(ParseProgramMessage(broken)) << broken;
  EXPECT_TRUE(MatchesMnemonic("FREQ", "FREQuency"));
  EXPECT_TRUE(MatchesMnemonic("FREQUENCY", "FREQuency"));
  EXPECT_FALSE(MatchesMnemonic("FRE", "FREQuency"));
  EXPECT_EQ(UnquotedString("\"a\"\"b\""), "a\"b");
  EXPECT_FALSE(UnquotedString("abc"));
}

namespace {

class Scpi : public HardwareTest {
 protected:
  void SetUp() override {
    gSimulateHardware = true;
    gNumSimulatedCards = 2;
    StartAndOpen();
  }
  // Runs the line; returns the answer and then the error queue's first entry.
  std::pair<std::string, std::string> Send(const std::string& line) {
    const std::string answer = executor.Execute(line, "127.0.0.1:40000");
    return {answer, executor.NextError()};
  }
  ChannelSetup& Channel(int card, int channel) { return gRtl24Mgr->CardSetupOf(card)->UDConverter[channel]; }

  struct Host : RemoteHost {
    void SetupChanged(int32_t card, bool edited) override { changes.push_back({card, edited}); }
    std::vector<std::pair<int32_t, bool>> changes;
  } host;
  ScpiExecutor executor{&host};
};

}  // namespace

TEST_F(Scpi, QueriesAndErrorsAsATable) {
  struct Case {
    const char* line;
    const char* answer;
    const char* error;
  };
  const std::string none = "0,\"No error\"";
  const Case cases[] = {
      {"*IDN?", kIdentity, "0,\"No error\""},
      {"*OPC?", "1", "0,\"No error\""},
      {"SYST:VERS?", "1999.0", "0,\"No error\""},
      {"CARD:COUNt?", "2", "0,\"No error\""},
      {"CARD2:DES?", "\"UD Converter 2\"", "0,\"No error\""},
      {"card1:dual?", "0", "0,\"No error\""},
      {"CARD1:SIM?", "1", "0,\"No error\""},
      {"CARD1:CHAN1:MODE?", "DOWN", "0,\"No error\""},
      {"CARD1:CHAN1:LEV?", "2.0", "0,\"No error\""},
      {"CARD7:DES?", "", "-241,\"Hardware missing\""},
      {"CARD1:CHAN2:MODE?", "", "-241,\"Hardware missing\""},  // single-channel simulated cards
      {"CARD1:BOGUS?", "", "-113,\"Undefined header\""},
      {"BOGUS", "", "-113,\"Undefined header\""},
      {"CARD1:CHAN1:FREQ 3 kHz", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:FREQ 10.5 MHZ", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:FREQ nan", "", "-104,\"Data type error\""},
      {"CARD1:CHAN1:FREQ 5 GHZ", "", "-104,\"Data type error\""},
      {"CARD1:CHAN1:LEV 4.5", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:LEV inf", "", "-104,\"Data type error\""},
      {"CARD1:CHAN1:PRES 17", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:PRES 0", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:MODE SIDEWAYS", "", "-224,\"Illegal parameter value\""},
      {"CARD1:CHAN1:MODE", "", "-109,\"Missing parameter\""},
      {"CARD1:SET:SAVE \"../../etc/passwd\"", "", "-224,\"Illegal parameter value\""},
      {"CARD1:SET:SAVE name", "", "-104,\"Data type error\""},
      {"CARD1:SET:REC \"NOSUCHFILE\"", "", "-256,\"File name not found\""},
      {"CARD1:MODE \"unclosed", "", "-102,\"Syntax error\""},
  };
  for (const Case& c : cases) {
    const auto [answer, error] = Send(c.line);
    EXPECT_EQ(answer, c.answer) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 70000000.0) << "nothing out of range was applied";
  EXPECT_EQ(Channel(0, 0).Scale, 2.0);
  EXPECT_TRUE(host.changes.empty());
  EXPECT_EQ(program.LogCount("Remote 127.0.0.1:40000"), 0)
      << "refused commands change nothing and log nothing";
}

TEST_F(Scpi, SettingsGoThroughThePanelRules) {
  EXPECT_EQ(Send("CARD1:CHAN1:FREQ 4.8MHZ").second, "0,\"No error\"");
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 4800000.0);
  EXPECT_EQ(Channel(0, 0).CarrierInHz, 70000000.0) << "the mode rule";
  EXPECT_EQ(Channel(0, 0).FreqSelType, 0) << "a typed frequency is custom";
  EXPECT_EQ(Send("CARD1:CHAN1:FREQ?").first, "4800000");
  Send("CARD1:CHAN1:FREQ 1234.9 kHz");
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 1234000.0) << "whole kHz, as the prompt takes them";
  Send("CARD1:CHAN1:PRES 14");
  EXPECT_EQ(Send("CARD1:CHAN1:PRES?").first, "14");
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 4800000.0);
  Send("CARD1:CHAN1:LEV 3.35");
  EXPECT_EQ(Send("CARD1:CHAN1:LEV?").first, "3.3") << "steps of 0.1";
  Send("CARD1:CHAN1:MODE UP");
  EXPECT_TRUE(Channel(0, 0).ModeUpConvert);
  EXPECT_EQ(Send("CARD1:CHAN1:MODE?;FREQ?").first, "UP;4800000");
  EXPECT_EQ(host.changes.size(), 5u);
  EXPECT_EQ(host.changes.front(), std::make_pair(0, true));
  EXPECT_EQ(program.LogCount("Remote 127.0.0.1:40000: CARD1:CHAN1:FREQ 4.8MHZ"), 1);
  EXPECT_NE(program.Log().find("000001  "), std::string::npos) << "numbered with the card";
  gRtl24Mgr->PollCardStatus();
  EXPECT_EQ(Send("CARD1:CHAN1:STAT?").first, "69,70,-20.0")
      << "the simulated status, the level as the label shows it";
}

TEST_F(Scpi, SetupFilesStayInTheSetupFolder) {
  Send("CARD1:CHAN1:LEV 3.0");
  EXPECT_EQ(Send("CARD1:SET:SAVE \"Pass_1\"").second, "0,\"No error\"");
  EXPECT_EQ(Send("CARD1:SET:FILE?").first, "\"PASS_1\"");
  EXPECT_TRUE(std::filesystem::exists(program.folder.File("USER/SETUPFILES/PASS_1.KX24")));
  Send("CARD1:CHAN1:LEV 1.0");
  EXPECT_EQ(Send("CARD1:SET:REC \"pass_1\"").second, "0,\"No error\"") << "found without regard to case";
  EXPECT_EQ(Channel(0, 0).Scale, 3.0);
  EXPECT_EQ(host.changes.back(), std::make_pair(0, false)) << "saved and recalled setups are not edited";
}

TEST_F(Scpi, TheErrorQueueKeepsOrderAndOverflows) {
  for (int i = 0; i < 20; ++i) executor.Execute("BOGUS", "c");
  EXPECT_EQ(executor.QueuedErrors(), 16u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(executor.NextError(), "-113,\"Undefined header\"");
  EXPECT_EQ(executor.NextError(), "-350,\"Queue overflow\"");
  EXPECT_EQ(executor.NextError(), "0,\"No error\"");
  executor.Execute("BOGUS;*CLS", "c");
  EXPECT_EQ(executor.QueuedErrors(), 0u);
}

TEST_F(Scpi, SettingsFileAndCommandLine) {
  program.folder.MakeFolder("SYSTEM/OPTIONS");
  RemoteSettings settings = ReadRemoteSettings();
  EXPECT_FALSE(settings.enabled) << "off unless asked for";
  EXPECT_EQ(settings.address, "127.0.0.1");
  EXPECT_EQ(settings.port, 5025);
  struct Case {
    std::vector<std::string> arguments;
    bool ok, given, enabled;
    std::string address;
    int port;
  };
  const Case cases[] = {
      {{}, true, false, false, "127.0.0.1", 5025},
      {{"ROAFIE"}, true, false, false, "127.0.0.1", 5025},
      {{"--remote"}, true, true, true, "127.0.0.1", 5025},
      {{"--remote=6000"}, true, true, true, "127.0.0.1", 6000},
      {{"--remote=0.0.0.0:5026"}, true, true, true, "0.0.0.0", 5026},
      {{"--remote=abc"}, false, true, true, "127.0.0.1", 5025},
      {{"--remote=:5026"}, false, true, true, "127.0.0.1", 5025},
      {{"--remote=70000"}, false, true, true, "127.0.0.1", 5025},
  };
  for (const Case& c : cases) {
    RemoteSettings applied;
    bool given = false;
    std::string problem;
    EXPECT_EQ(ApplyRemoteOption(c.arguments, applied, given, problem), c.ok) << problem;
    EXPECT_EQ(given, c.given);
    if (!c.ok) continue;
    EXPECT_EQ(applied.enabled, c.enabled);
    EXPECT_EQ(applied.address, c.address);
    EXPECT_EQ(applied.port, c.port);
  }
  settings.enabled = true;
  settings.port = 5030;
  settings.allowedClients = {"127.0.0.1", "192.0.2.7"};
  WriteRemoteSettings(settings);
  const RemoteSettings read = ReadRemoteSettings();
  EXPECT_TRUE(read.enabled);
  EXPECT_EQ(read.port, 5030);
  EXPECT_EQ(read.allowedClients, settings.allowedClients);
  EXPECT_TRUE(ClientAllowed(read, "192.0.2.7"));
  EXPECT_FALSE(ClientAllowed(read, "192.0.2.8"));
  EXPECT_TRUE(ClientAllowed(RemoteSettings{}, "198.51.100.1"))
      << "an empty list: anyone who reaches the address";
}

// A script sending settings in a loop: a burst is logged, then about one line a second, and one
// line says how many were left out. The log grows with the time taken, not with the settings.
TEST_F(Scpi, SettingsInALoopGrowTheLogByABoundedNumberOfLines) {
  const auto start = std::chrono::steady_clock::now();
  constexpr int kSettings = 100000;
  for (int i = 0; i < kSettings; ++i)
    executor.Execute(i % 2 == 0 ? "CARD1:CHAN1:LEV 2" : "CARD1:CHAN1:LEV 3", "c:1");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int settingLines = program.LogCount("Remote c:1: CARD1:CHAN1:LEV ");
  EXPECT_GE(settingLines, static_cast<int>(kSettingLinesBurst));
  EXPECT_LE(settingLines, static_cast<int>(kSettingLinesBurst + seconds * kSettingLinesPerSecond) + 1)
      << seconds << " s";
  EXPECT_LE(program.LogCount("setting lines not written"), seconds / kSkippedReportSeconds + 1);
  {
    ScpiExecutor gone(&host);
    for (int i = 0; i < 10; ++i) gone.Execute("CARD2:CHAN1:LEV 2", "c:2");
  }
  EXPECT_EQ(program.LogCount("Remote c:2: 5 setting lines not written"), 1) << "written when the client goes";
}

// The rate on a clock of the test's own.
TEST(SettingLogRate, BurstThenOneASecondThenTheCount) {
  ProgramFolder program;
  double now = 0.0;
  {
    SettingLog log([&now] { return now; });
    for (int i = 0; i < 20; ++i) log.Write("c", "line " + std::to_string(i), 1);  // at one instant
    EXPECT_EQ(program.LogCount("Remote c: line "), 5);
    EXPECT_EQ(log.Skipped(), 15u);
    now += 1.0;
    log.Write("c", "after a second", 1);
    EXPECT_EQ(program.LogCount("setting lines not written"), 0) << "still going: no count yet";
    now += 10.0;
    log.Write("c", "after a pause", 1);
    EXPECT_EQ(program.LogCount("Remote c: 15 setting lines not written in 11.0 s (at most 1 a second"), 1);
    EXPECT_EQ(program.LogCount("Remote c: after a pause"), 1);
    for (int i = 0; i < 10 * 70; ++i) {  // ten a second for seventy seconds
      now += 0.1;
      log.Write("c", "steady", 1);
    }
    EXPECT_NEAR(program.LogCount("Remote c: steady"), 74, 2) << "the rest of the burst, then one a second";
    EXPECT_EQ(program.LogCount("setting lines not written"), 2) << "counted once a minute while it goes on";
    log.Write("c", "skipped at the end", 1);
    log.Write("c", "skipped at the end", 1);  // at the same instant: at most one is let through
    EXPECT_GE(log.Skipped(), 1u);
  }
  EXPECT_LE(program.LogCount("Remote c: skipped at the end"), 1);
  EXPECT_GE(program.Log().rfind("setting lines not written"), program.Log().rfind("steady"))
      << "the last count comes when the client goes";
}
