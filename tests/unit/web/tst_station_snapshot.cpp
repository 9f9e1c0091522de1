// The snapshot the web pages render from, taken from the program's own objects over the stand-in
// library's cards: every card and channel with the values of the last poll, the panel's own
// status texts, the setup file in use, the lock, the clients numbered, the last log lines.
#include <gtest/gtest.h>

#include "../hardware/hardware_fixture.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "remote/exclusive_lock.h"
#include "setup/channel_panel.h"
#include "support/error_log.h"
#include "web/station_snapshot.h"

namespace kx24::web {
namespace {

class StationSnapshotTest : public HardwareTest {
 protected:
  // Two cards are started and polled once before any snapshot, since the snapshot takes the values
  // of the last poll. The setup text makes the second card dual, as the rows below expect. sources
  // then points at the manager, lock, client ids and error log owned by the fixture.
  void SetUp() override {
    PrepareCards(2, "[Card1]\r\nDual=YES\r\n");
    StartAndOpen();
    manager->PollCardStatus();
    sources.manager = manager.get();
    sources.lock = &lock;
    sources.ids = &ids;
    sources.log = program.errorLog.get();
    sources.scpiPort = 5025;
  }
  remote::ExclusiveLock lock;
  remote::ClientIds ids;
  SnapshotSources sources;
};

TEST_F(StationSnapshotTest, EveryCardAndChannelWithTheValuesOfTheLastPoll) {
  // The output frequency and level come from the channel setup, so setup values changed after the
  // poll still appear.
  ChannelSetup& setup = manager->CardSetupOf(1)->UDConverter[1];
  setup.CarrierOutHz = 4321000.0;
  setup.Scale = 3.5;
  manager->CardSetupOf(0)->Designation = "<b>PASS</b>";
  // Only the first card has a setup file, and it is reported as the bare name PASS_A, without
  // folder or extension.
  manager->SetupFileNames[0] = program.folder.File("USER/SETUPFILES/PASS_A.Kx24");
  const StationSnapshot snapshot = TakeSnapshot(sources);
  EXPECT_EQ(snapshot.manufacturer, "KX-24");
  EXPECT_EQ(snapshot.model, "Kx24UDCvt");
  ASSERT_EQ(snapshot.cards.size(), 2u);
  const struct {
    const char* name;
    size_t card;
    size_t channels;
  } rows[] = {{"single card", 0, 1}, {"dual card", 1, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CardSnapshot& card = snapshot.cards[row.card];
    EXPECT_EQ(card.number, static_cast<int>(row.card) + 1);
    EXPECT_EQ(card.channels.size(), row.channels);
    EXPECT_TRUE(card.usable);
    EXPECT_FALSE(card.simulated);
    EXPECT_FALSE(card.faulted);
    EXPECT_TRUE(card.fpgaLoaded);
    for (const ChannelSnapshot& channel : card.channels) {
      // The panel's own texts: the page and the window never disagree.
      const ChannelStatusView view =
          ChannelPanel(*manager, static_cast<int32_t>(row.card), channel.number - 1, nullptr).StatusView();
      EXPECT_NE(view.carrierOut.find(channel.statusCarrierOut), std::string::npos);
      ASSERT_FALSE(channel.statusCarrierOut.empty());
      EXPECT_NE(channel.statusCarrierOut.front(), ' ') << "trimmed";
      // status[0] mirrors the first status value the manager read for this card and channel.
      EXPECT_EQ(channel.status[0], manager->StatusValues[row.card][channel.number - 1].value[0]);
      EXPECT_TRUE(channel.statusRead);
    }
  }
  EXPECT_EQ(snapshot.cards[0].designation, "<b>PASS</b>") << "kept as text; the pages escape it";
  EXPECT_EQ(snapshot.cards[0].setupFile, "PASS_A");
  EXPECT_EQ(snapshot.cards[1].setupFile, "");
  EXPECT_EQ(snapshot.cards[1].channels[1].outputHz, 4321000.0);
  EXPECT_EQ(snapshot.cards[1].channels[1].level, 3.5);
}

TEST_F(StationSnapshotTest, LockClientsAndLog) {
  ids.Next();
  const int client = ids.Next();
  ASSERT_TRUE(lock.Acquire(client, "192.0.2.7:40000"));
  sources.clients = {"192.0.2.7:40000", "192.0.2.8:40001 link 1"};
  sources.settingsApplied = 5;
  ErrLogInfo("the last line before the snapshot", 0, false);
  const StationSnapshot snapshot = TakeSnapshot(sources);
  // The holder is the address text given to Acquire, and the client list and its count come
  // straight from sources.
  EXPECT_EQ(snapshot.lockHolder, "192.0.2.7:40000");
  EXPECT_EQ(snapshot.clients, sources.clients);
  EXPECT_EQ(snapshot.remoteConnections, 2u);
  EXPECT_EQ(snapshot.settingsApplied, 5u);
  ASSERT_FALSE(snapshot.logLines.empty());
  EXPECT_NE(snapshot.logLines.back().find("the last line before the snapshot"), std::string::npos);
  EXPECT_NE(snapshot.logLines.back().back(), '\n') << "without its line end";
  // At most kRecentLines recent lines are carried, while logLinesTotal counts every line written,
  // so it is never below the carried count.
  EXPECT_LE(snapshot.logLines.size(), veskerrorlog::kRecentLines);
  EXPECT_GE(snapshot.logLinesTotal, snapshot.logLines.size());
  // Once released, the holder text is empty.
  lock.Release(client);
  EXPECT_EQ(TakeSnapshot(sources).lockHolder, "");
}

// The interfaces and routes are read again only every few seconds, not at every poll.
TEST_F(StationSnapshotTest, NetworkFactsCarriedOverFromTheLastSnapshot) {
  StationSnapshot first = TakeSnapshot(sources);
  EXPECT_FALSE(first.hostname.empty());
  first.hostname = "carried";
  // Given a recent previous snapshot, the hostname and networkReadAt are copied from it. Moving
  // networkReadAt 60 seconds back makes the next snapshot read the network facts again.
  const StationSnapshot next = TakeSnapshot(sources, &first);
  EXPECT_EQ(next.hostname, "carried");
  EXPECT_EQ(next.networkReadAt, first.networkReadAt);
  first.networkReadAt -= 60.0;
  EXPECT_NE(TakeSnapshot(sources, &first).hostname, "carried");
}

}  // namespace
}  // namespace kx24::web
