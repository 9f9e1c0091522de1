// The last-state files kept in step with the cards while the program runs: at most one write of
// each file a second, the last values in it, the format the close writes, nothing after Stop.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../hardware/hardware_fixture.h"
#include "settings_file/settings_file.h"
#include "setup/last_state_keeper.h"
#include "setup/setup_files.h"

using namespace kx24;

namespace {

class LastStateKeeping : public HardwareTest {
 protected:
  void SetUp() override {
    modes.SimulateHardware = true;
    modes.NumSimulatedCards = 2;
    StartAndOpen();
  }
  // What a client's FREQ setting does to the record: the operator's frequency, typed.
  void SetFrequency(int card, double hz) {
    ChannelSetup& channel = manager->CardSetupOf(card)->UDConverter[0];
    channel.FreqSelType = 0;
    channel.CarrierOutHz = hz;
  }
  double StoredFrequency(int card) const {
    double hz = 0;
    ReadIniDouble(LastStateFilePath() + std::to_string(card), "UDConverter1_CARD_" + std::to_string(card),
                  "CarrierOutHz", hz);
    return hz;
  }
  std::string StateFile(const std::string& suffix) const {
    return program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last" + suffix);
  }
};

struct Burst {
  const char* name;
  std::vector<int> cards;  // the cards each setting of the burst changes
  int settings;
  bool offerEach;  // an offer after each setting (as the poll makes them), or only one after the burst
  LastStateKeeper::Writes expected;
};

// After a first handover (every file written once), a burst of settings runs well within a second
// and an offer follows it. The rows differ in the cards the burst touches and in how eagerly the
// caller offers during the burst: whatever it does, each file is written once more.
const Burst kBursts[] = {
    {"50 settings on card 1, one offer after", {0}, 50, false, {1, {2, 1}}},
    {"50 settings on both cards, one offer after", {0, 1}, 50, false, {1, {2, 2}}},
    {"50 settings, an offer after each", {0}, 50, true, {1, {2, 1}}},
    {"no setting, 100 offers", {}, 100, true, {1, {1, 1}}},
};

TEST_F(LastStateKeeping, BurstOfSettingsWritesEachFileOnceWithTheLastValues) {
  for (const Burst& burst : kBursts) {
    SCOPED_TRACE(burst.name);
    for (const int card : {0, 1}) SetFrequency(card, 5000.0);  // not where an earlier row left it
    LastStateKeeper keeper;
    keeper.Offer(TakeLastStateSnapshot(*manager));
    keeper.WaitUntilWritten();
    double last[2] = {StoredFrequency(0), StoredFrequency(1)};
    for (int i = 0; i < burst.settings; ++i) {
      for (const int card : burst.cards) {
        last[card] = 100000.0 + 1000.0 * i + card;
        SetFrequency(card, last[card]);
      }
      if (burst.offerEach) keeper.Offer(TakeLastStateSnapshot(*manager));
    }
    keeper.Offer(TakeLastStateSnapshot(*manager));
    keeper.WaitUntilWritten();
    const LastStateKeeper::Writes writes = keeper.WritesDone();
    EXPECT_EQ(writes.list, burst.expected.list) << "the list changes only with the cards";
    EXPECT_EQ(writes.cards[0], burst.expected.cards[0]);
    EXPECT_EQ(writes.cards[1], burst.expected.cards[1]);
    EXPECT_EQ(StoredFrequency(0), last[0]);
    EXPECT_EQ(StoredFrequency(1), last[1]);
  }
}

// The keeper writes the files byte for byte as the close does: the close finds nothing to change.
TEST_F(LastStateKeeping, FilesAreThoseTheCloseWrites) {
  SetFrequency(1, 4800000.0);
  manager->CardSetupOf(1)->Designation = "Uplink B";
  LastStateKeeper keeper;
  keeper.Offer(TakeLastStateSnapshot(*manager));
  keeper.WaitUntilWritten();
  const std::string list = StateFile(""), first = StateFile("0"), second = StateFile("1");
  EXPECT_NE(second.find("Designation=Uplink B\r\n"), std::string::npos) << second;
  EXPECT_NE(second.find("CarrierOutHz=4800000.000000000\r\n"), std::string::npos) << second;
  EXPECT_EQ(list, "[KX24_CommonArea]\r\nNumCards=2\r\n[KX24_0]\r\nSetupFileName=" + LastStateFilePath() +
                      "0\r\n[KX24_1]\r\nSetupFileName=" + LastStateFilePath() + "1\r\n");
  SaveLastSetupStateFile(*manager);
  EXPECT_EQ(StateFile(""), list);
  EXPECT_EQ(StateFile("0"), first);
  EXPECT_EQ(StateFile("1"), second);
}

// A snapshot handed to the background before a checkpoint or a save, written after it, must not
// put the older values back.
TEST_F(LastStateKeeping, AnOlderSnapshotNeverOverwritesANewerWrite) {
  SetFrequency(0, 1000000.0);
  const LastStateSnapshot older = TakeLastStateSnapshot(*manager);
  SetFrequency(0, 2000000.0);
  SaveLastSetupStateFile(*manager);
  WriteLastState(older, true, {0, 1});
  EXPECT_EQ(StoredFrequency(0), 2000000.0);
  SetFrequency(0, 3000000.0);
  WriteLastState(TakeLastStateSnapshot(*manager), false, {0});  // a newer one is written as ever
  EXPECT_EQ(StoredFrequency(0), 3000000.0);
}

// A kill right after the write: the next start restores the setting from the files.
TEST_F(LastStateKeeping, WrittenStateIsWhatTheNextStartRestores) {
  LastStateKeeper keeper;
  SetFrequency(0, 2345000.0);
  keeper.Offer(TakeLastStateSnapshot(*manager));
  keeper.WaitUntilWritten();
  SetFrequency(0, 5000.0);
  ASSERT_TRUE(LoadLastSetupStateFile(*manager));
  EXPECT_EQ(manager->CardSetupOf(0)->UDConverter[0].CarrierOutHz, 2345000.0);
}

// The close stops the keeper before it writes the files itself: nothing it offered is written
// after Stop returns, and later offers are ignored.
TEST_F(LastStateKeeping, NothingIsWrittenAfterStop) {
  LastStateKeeper keeper;
  keeper.Offer(TakeLastStateSnapshot(*manager));
  keeper.Stop();
  const LastStateKeeper::Writes atStop = keeper.WritesDone();
  SetFrequency(0, 3000000.0);
  keeper.Offer(TakeLastStateSnapshot(*manager));
  keeper.WaitUntilWritten();
  EXPECT_EQ(keeper.WritesDone().cards[0], atStop.cards[0]);
  EXPECT_NE(StoredFrequency(0), 3000000.0);
}

// A card count the files cannot hold is never written (the close logs it).
TEST_F(LastStateKeeping, BogusCardCountIsNotWritten) {
  LastStateKeeper keeper;
  LastStateSnapshot snapshot = TakeLastStateSnapshot(*manager);
  snapshot.count = 7;
  keeper.Offer(snapshot);
  keeper.WaitUntilWritten();
  EXPECT_EQ(keeper.WritesDone().list, 0);
  EXPECT_EQ(StateFile(""), "");
}

}  // namespace
