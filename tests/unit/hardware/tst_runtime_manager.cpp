/*
 * Tests the runtime manager that HardwareTest starts: the card information and EEPROM defaults it
 * logs, status polling on real and simulated cards, the FPGA command lock shared through a named
 * mutex, and a forced FPGA load requested in one run and carried out in a later one. PrepareCards
 * sets up fixture cards with settings text for each card, StartManager builds the manager, and
 * StartAndOpen also opens the cards. The manager reads modes when it starts, so tests change
 * modes, reset the manager and start it again.
 */
#include <cstdio>
#include <set>

#include <gtest/gtest.h>

#include "hardware_fixture.h"

using namespace kx24;

class RuntimeManager : public HardwareTest {};

TEST_F(RuntimeManager, CardInformationAndEepromDefaults) {
  PrepareCards(2, "[Card1]\r\nDual=YES\r\nUpConvertMHz=140\r\nSerialNumber=2024ABCD\r\n");
  StartManager();
  EXPECT_EQ(manager->PciCardCount, 2);
  EXPECT_EQ(manager->CardCount, 2);
  EXPECT_EQ(manager->UpConvertDefaultMHz[0], 70.0) << "word 60 not programmed";
  EXPECT_EQ(manager->UpConvertDefaultMHz[1], 140.0);
  EXPECT_EQ(manager->DownConvertDefaultMHz[1], 70.0);
  EXPECT_FALSE(manager->IsDualChannel(0));
  EXPECT_TRUE(manager->IsDualChannel(1));
  // A card index beyond the cards found reads as single channel instead of failing.
  EXPECT_FALSE(manager->IsDualChannel(5));
  const std::string log = program.Log();
  EXPECT_NE(log.find("------CARD INFO FROM RTL DLL------\r\n\r\n"), std::string::npos);
  EXPECT_NE(log.find("------CARD 2 ------"), std::string::npos);
  EXPECT_NE(log.find("000255  "), std::string::npos);
  EXPECT_NE(log.find("   Plx eeprom reads  "), std::string::npos);
  EXPECT_NE(log.find("000007  "), std::string::npos);
  // Unprogrammed EEPROM words are written as FFFF, eight to a line.
  EXPECT_NE(log.find("FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF \r\n"), std::string::npos);
  EXPECT_NE(log.find("008C FFFF FFFF FFFF \r\n"), std::string::npos) << "words 56 to 63 of card 2";
  EXPECT_NE(log.find("  Card Date/Serial Number 2024ABCD"), std::string::npos);
  EXPECT_NE(log.find("  Card Chip is 95/50 YES"), std::string::npos);
  EXPECT_NE(log.find("  Card Up Convert Default Freq MHZ is 140"), std::string::npos);
  EXPECT_NE(log.find("------END CARD INFO FROM RTL DLL------"), std::string::npos);
}

TEST_F(RuntimeManager, NoCardsFromTheLibrary) {
  InstallLibrary();
  WriteEmulatorSettings();
  StartManager();
  EXPECT_EQ(manager->CardCount, 0);
  const std::string log = program.Log();
  const size_t open = log.find("------CARD INFO FROM RTL DLL------");
  // Each search starts where the last one ended, so the open, none and end lines must appear in
  // that order.
  const size_t none = log.find("NO CARDS TO LOG INFO ON", open);
  const size_t end = log.find("------END CARD INFO FROM RTL DLL------", none);
  EXPECT_TRUE(open != std::string::npos && none != std::string::npos && end != std::string::npos);
}

TEST_F(RuntimeManager, SimulationMakesUpStatus) {
  // Simulation loads no driver library and makes up the status values.
  modes.SimulateHardware = true;
  modes.NumSimulatedCards = 3;
  StartAndOpen();
  EXPECT_EQ(manager->DriverDll, nullptr);
  EXPECT_EQ(manager->CardCount, 3);
  std::set<double> levels;
  for (int poll = 0; poll < 50; ++poll) {
    manager->PollCardStatus();
    for (int card = 0; card < 3; ++card) {
      EXPECT_FALSE(manager->IsDualChannel(card));
      const ChannelStatus& status = manager->StatusValues[card][0];
      EXPECT_EQ(status.value[0], 69.0);
      EXPECT_EQ(status.value[1], 70.0);
      // The third value is a level in tenths between 0 and 0.9, and the fourth is always 0.3 above
      // it.
      EXPECT_NEAR(status.value[3] - status.value[2], 0.3, 1e-9);
      const double tenths = status.value[2] * 10;
      EXPECT_NEAR(tenths, std::round(tenths), 1e-9);
      EXPECT_GE(status.value[2], 0.0);
      EXPECT_LE(status.value[2], 0.9 + 1e-9);
      levels.insert(std::round(tenths));
    }
  }
  // Over 50 polls, more than three different levels must appear.
  EXPECT_GT(levels.size(), 3u) << "the level varies";
  // Card index 3 is past the three simulated cards, so its status stays at zero.
  EXPECT_EQ(manager->StatusValues[3][0].value[0], 0.0);
}

TEST_F(RuntimeManager, PollFillsEveryChannelOfSingleAndDualCards) {
  PrepareCards(2, "[Card0]\r\nImageLoaded=YES\r\n[Card1]\r\nDual=YES\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  // Each card gets its setup before the poll reads its status.
  for (int card = 0; card < 2; ++card) manager->SendCardSetup(card);
  manager->PollCardStatus();
  EXPECT_EQ(manager->StatusValues[0][0].value[0], 70000000.0);
  EXPECT_EQ(manager->StatusValues[0][1].value[0], 0.0) << "card 1 has one channel";
  EXPECT_EQ(manager->StatusValues[1][1].value[1], 5000.0);
}

TEST_F(RuntimeManager, FpgaLockHeldElsewhereTimesOutWith258) {
  StartManager();
  MutexHolder holder("park");
  // While MutexHolder holds the mutex, the lock wait times out; the log prefix 000258 is the
  // timeout result.
  EXPECT_FALSE(manager->FpgaCmdLock());
  EXPECT_NE(program.Log().find("000258  "), std::string::npos);
  EXPECT_EQ(program.LogCount("COULDN'T GET A FPGA COMMAND LOCK"), 1);
  holder.Stop();
  EXPECT_FALSE(manager->FpgaCmdLock()) << "the holder died owning it: abandoned";
  EXPECT_TRUE(manager->FpgaCmdLock()) << "and not held by anyone after that";
}

TEST_F(RuntimeManager, AnAbandonedLockIsGivenBack) {
  StartManager();
  { MutexHolder crashed("crash"); }
  // The crashed holder left the mutex abandoned, so this wait gets it with code 0x80; the lock
  // reports false and gives it back, which is why only one unlock follows the next successful
  // lock.
  EXPECT_FALSE(manager->FpgaCmdLock());
  EXPECT_NE(program.Log().find("000128  "), std::string::npos) << "the abandoned code 0x80";
  EXPECT_TRUE(manager->FpgaCmdLock());
  manager->FpgaCmdUnlock();
  // Another process can take it: this one holds nothing.
  std::FILE* probe =
      popen((std::string(NAMED_MUTEX_PROBE) + " " + kFpgaCommandMutexName + " wait 100").c_str(), "r");
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, probe), nullptr);
  pclose(probe);
  EXPECT_STREQ(line, "0\n");
}

TEST_F(RuntimeManager, LockIsRecursiveAndReleasedOncePerTake) {
  StartManager();
  ASSERT_TRUE(manager->FpgaCmdLock());
  ASSERT_TRUE(manager->FpgaCmdLock());
  manager->FpgaCmdUnlock();
  manager->FpgaCmdUnlock();
  // Unlock is counted per lock taken, so the extra call finds nothing held.
  manager->FpgaCmdUnlock();             // holds none: nothing happens
  ASSERT_TRUE(manager->FpgaCmdLock());  // deleting the manager releases it
}

TEST_F(RuntimeManager, ForceLoadAtStartupForcesTheNextStartsLoads) {
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
  StartManager();
  EXPECT_FALSE(manager->ForceLoad[0]);
  // The mode is only set while the manager is destroyed and is cleared before the next start, so a
  // true ForceLoad on that start must come from a request kept across runs.
  modes.ForceFpgaLoad = true;
  manager.reset();
  modes.ForceFpgaLoad = false;  // cleared at every start
  StartAndOpen();
  EXPECT_TRUE(manager->ForceLoad[0]);
  manager->LoadCardAndSetup(0);
  // The image was already loaded, yet the forced load still runs exactly once.
  EXPECT_EQ(program.LogCount("Loading FPGA MCS File"), 1) << "the image was present, the load forced";
  EXPECT_FALSE(manager->ForceLoad[0]);
  manager.reset();
  StartManager();
  // Loading clears the flag, and a later start does not bring the request back.
  EXPECT_FALSE(manager->ForceLoad[0]) << "the request is consumed";
}

// Simulated cards load nothing: the request is neither consumed nor reported as carried out.
TEST_F(RuntimeManager, ForceLoadWaitsForARunWithRealCards) {
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
  StartManager();
  modes.ForceFpgaLoad = true;
  manager.reset();
  modes.ForceFpgaLoad = false;
  modes.SimulateHardware = true;
  modes.NumSimulatedCards = 1;
  // A simulated start must neither log that the load was done nor clear the saved request.
  StartManager();
  EXPECT_EQ(program.LogCount("every card's FPGAs are loaded"), 0);
  manager.reset();
  modes.SimulateHardware = false;
  modes.NumSimulatedCards = 0;
  StartManager();
  EXPECT_TRUE(manager->ForceLoad[0]) << "the next real run loads";
  EXPECT_EQ(program.LogCount("every card's FPGAs are loaded"), 1);
}
