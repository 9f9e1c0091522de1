// The program under each of the stand-in's fault rules, injected while it runs: each fault is
// logged once when it begins and once when it ends, the card shows what an unusable card shows,
// no status value a card cannot give reaches the windows, and the card recovers when it answers
// again or after a reload of its FPGAs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../remote/cards_host.h"
#include "hardware_fixture.h"
#include "remote/device_conditions.h"
#include "remote/scpi_commands.h"
#include "setup/channel_panel.h"
#include "support/error_log.h"

using namespace kx24;

namespace {

constexpr const char* kHealthy = "[Card0]\r\nImageLoaded=YES\r\nDual=YES\r\n";
constexpr int kPolls = 25;

// How the card recovers once the rule is gone.
enum class Recovery { ByItself, AfterReload };

struct FaultCase {
  const char* name;
  const char* rule;  // keys of [Card0]
  bool sendSetups;   // the fault shows in converter calls, so setups are sent while it lasts
  bool reloadDuringFault;
  Recovery recovery;
  std::vector<FaultKind> kinds;  // the faults logged
  bool answers;                  // the card still answers its status calls during the fault
};

class CardFaultsTest : public HardwareTest {
 protected:
  void Start(double quietSeconds = 0.0) {  // 0: a fault ends at the first good call
    StartManager();
    manager->FaultQuietSeconds = quietSeconds;  // the cards take it when they are made
    manager->OpenCards();
    manager->LoadCardAndSetup(0);
    ASSERT_TRUE(manager->CardObject(0)->IsUsable());
  }
  void Rule(const std::string& keys) { WriteEmulatorSettings(std::string(kHealthy) + keys); }
  void Poll(int times = kPolls) {
    for (int i = 0; i < times; ++i) manager->PollCardStatus();
  }
  void Reload() {
    manager->ForceLoad[0] = true;
    manager->CardObject(0)->LoadFpgas();
    manager->SendCardSetup(0);
  }
  // The QUEStionable condition as a remote client reads it.
  int Questionable() {
    CardsHost host(manager);
    remote::ScpiExecutor client(&host);
    return std::stoi(client.Execute("STAT:QUES:COND?", "test"));
  }
  bool Usable() { return remote::CardUsable(*manager, 0); }
  // The channel's status labels as the card setup window shows them, each a finite number in range.
  ChannelStatusView Labels(int channel) {
    ChannelPanel panel(*manager, 0, channel, nullptr);
    ChannelStatusView view = panel.StatusView();
    for (const std::string& text : {view.carrierOut, view.carrierIn, view.level}) {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      EXPECT_TRUE(end != text.c_str() && std::isfinite(value) && std::abs(value) < 1e6) << "label " << text;
    }
    return view;
  }
};

const char* Line(FaultKind kind) { return CardFaults::Describe(kind); }

}  // namespace

TEST_F(CardFaultsTest, EachRuleIsLoggedOnceAtItsBeginAndOnceAtItsEnd) {
  using enum FaultKind;
  const std::vector<FaultCase> cases = {
      {"status call fails",
       "FailCalls=Q900Api_GetKx24StatusValues\r\n",
       false,
       false,
       Recovery::ByItself,
       {StatusUnread},
       false},
      {"status garbage",
       "StatusGarbage=YES\r\n",
       false,
       false,
       Recovery::ByItself,
       {StatusImplausible},
       true},
      {"setups refused",
       "FailCalls=Q900Api_UserDoTotalSetupNonDac\r\n",
       true,
       false,
       Recovery::ByItself,
       {ConverterRefused},
       true},
      {"after a count of calls",
       "FailCalls=*\r\nFailAfterCalls=40\r\n",
       true,
       false,
       Recovery::ByItself,
       {StatusUnread, ConverterRefused},
       false},
      {"card vanishes and comes back",
       "VanishAfterSeconds=0\r\n",
       true,
       false,
       Recovery::ByItself,
       {StatusUnread, ConverterRefused},
       false},
      {"card vanishes, reload fails, reload again",
       "VanishAfterSeconds=0\r\n",
       false,
       true,
       Recovery::AfterReload,
       {StatusUnread},
       false},
      {"load fails part-way", "LoadFailsAtPercent=50\r\n", false, true, Recovery::AfterReload, {}, false},
  };
  PrepareCards(1, kHealthy);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto has = [&c](FaultKind kind) {
      return std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
    };
    const bool statusFault = c.reloadDuringFault || has(StatusUnread) || has(StatusImplausible);
    Start();
    Poll(2);
    const ChannelStatusView healthy = Labels(1);
    ASSERT_EQ(healthy.carrierOut, ChannelPanel(*manager, 0, 1, nullptr).StatusView().carrierOut);
    ASSERT_TRUE(Usable());
    ASSERT_EQ(Questionable(), 0);

    Rule(c.rule);
    for (int round = 0; round < 3; ++round) {
      Poll();
      if (c.sendSetups) manager->SendCardSetup(0);
    }
    if (c.reloadDuringFault) Reload();
    Poll();
    for (FaultKind kind : {StatusUnread, StatusImplausible, ConverterRefused, RegisterAccess}) {
      EXPECT_EQ(program.LogCount(std::string("fault: ") + Line(kind)), has(kind) ? 1 : 0) << Line(kind);
    }
    EXPECT_EQ(Usable(), c.answers);
    EXPECT_EQ(manager->StatusRead[0][0], !statusFault);
    EXPECT_EQ(manager->StatusRead[0][1], !statusFault);
    EXPECT_EQ(Questionable(), (c.answers ? 0 : remote::kQuestionableCardUnusable) |
                                  (statusFault ? remote::kQuestionableStatusUnread : 0))
        << "bit 9: the card is not usable; bit 11: a channel's status could not be read";
    const ChannelStatusView faulty = Labels(1);
    if (statusFault) {
      EXPECT_EQ(faulty.carrierOut, Labels(0).carrierOut) << "both channels show the unusable card";
      EXPECT_DOUBLE_EQ(manager->StatusValues[0][1].value[0], 0.0) << "what a card that never opened shows";
      EXPECT_NE(faulty.carrierOut, healthy.carrierOut);
    } else {
      EXPECT_EQ(faulty.carrierOut, healthy.carrierOut);
    }

    Rule("");
    Poll();
    if (c.recovery == Recovery::AfterReload) {
      EXPECT_FALSE(Usable()) << "a card closed by a failed load waits for a reload";
      Reload();
      Poll();
    }
    if (c.sendSetups) manager->SendCardSetup(0);
    EXPECT_TRUE(Usable());
    EXPECT_TRUE(manager->StatusRead[0][1]);
    EXPECT_EQ(Questionable(), 0) << "the bits follow the card back";
    EXPECT_EQ(Labels(1).carrierOut, healthy.carrierOut) << "the card's own values again";
    for (FaultKind kind : c.kinds) {
      EXPECT_EQ(program.LogCount(std::string("): ") + Line(kind)), 1) << "one end line: " << Line(kind);
      EXPECT_EQ(program.LogCount("fault ended"), static_cast<int>(c.kinds.size()));
    }
    Poll();
    EXPECT_EQ(program.LogCount("fault: ") + program.LogCount("fault ended"),
              2 * static_cast<int>(c.kinds.size()))
        << "nothing more";
    manager.reset();
    EXPECT_EQ(program.LogCount("fault ended"), static_cast<int>(c.kinds.size())) << "none left at the close";
    WriteEmulatorSettings(kHealthy);
    ErrLogEnd(false);  // a fresh log for the next rule
    program.errorLog = ErrLogStart(false, "2.12", nullptr, "Kx24UDCvt", "\\SYSTEM\\ERLOGS\\", "Kx24UDCvt");
  }
}

// A card that fails now and then makes one fault while the failures keep coming, however many
// polls there are; its end carries the count.
TEST_F(CardFaultsTest, IntermittentFailuresMakeOneFault) {
  PrepareCards(1, kHealthy);
  Start(kFaultQuietSeconds);
  WriteEmulatorSettings("[Emulator]\r\nSeed=99\r\n" + std::string(kHealthy) +
                        "FailCalls=Q900Api_GetKx24StatusValues\r\nFailProbability=0.3\r\n");
  Poll(500);  // a hundred seconds of polling, at 0.2 s
  EXPECT_EQ(program.LogCount(std::string("fault: ") + Line(FaultKind::StatusUnread)), 1);
  EXPECT_EQ(program.LogCount("fault ended"), 0) << "the failures never stopped for long";
  const uint64_t failures = manager->CardObject(0)->Faults.Failures(FaultKind::StatusUnread);
  EXPECT_GT(failures, 200u);
  EXPECT_LT(failures, 400u);
  manager.reset();
  EXPECT_EQ(
      program.LogCount("fault ended (the card was closed): " + std::string(Line(FaultKind::StatusUnread)) +
                       ", " + std::to_string(failures) + " failed calls"),
      1);
}

// The quiet time on a clock of the test's own: a failure inside it keeps the fault going.
TEST(CardFaultClock, AFaultEndsOnlyAfterItsQuietTime) {
  ProgramFolder program;
  double now = 100.0;
  {
    CardFaults faults(2, 10.0, [&now] { return now; });
    faults.Failed(FaultKind::ConverterRefused);
    now += 9.0;
    faults.Succeeded(FaultKind::ConverterRefused);
    EXPECT_TRUE(faults.Active(FaultKind::ConverterRefused)) << "too soon";
    faults.Failed(FaultKind::ConverterRefused);
    now += 9.9;
    faults.Succeeded(FaultKind::ConverterRefused);
    EXPECT_TRUE(faults.Active(FaultKind::ConverterRefused)) << "counted from the last failure";
    now += 0.1;
    faults.Succeeded(FaultKind::ConverterRefused);
    EXPECT_FALSE(faults.Active(FaultKind::ConverterRefused));
    faults.Succeeded(FaultKind::RegisterAccess);
    EXPECT_FALSE(faults.Active(FaultKind::RegisterAccess)) << "a success alone begins nothing";
  }
  EXPECT_EQ(program.LogCount("000003  "), 2) << "the lines carry the card number";
  EXPECT_EQ(program.LogCount("Card 3 fault: converter setup calls failed"), 1);
  EXPECT_EQ(program.LogCount("Card 3 fault ended (the card answers again): converter setup calls failed, 2 "
                             "failed calls in 9.0 s"),
            1);
}
