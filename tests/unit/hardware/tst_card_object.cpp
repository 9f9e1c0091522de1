/*
 * Drives kx24cardclass through the hardware fixture: each test sets up PCI cards and emulator
 * settings, starts the manager, and inspects the card. The tests cover the open paths (image
 * already present, single or dual image load, missing or corrupt image, no communication, no
 * library) and register access governed by the FPGA ready marks. They also cover setup and status
 * round trips, the range guard in front of the library, the logging mask read back from the loaded
 * library, a load refused while another process holds the lock, and simulated cards. Results are
 * read from card fields, messages received, operator boxes and log text.
 */
#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "hardware_fixture.h"

using namespace kx24;

class CardObject : public HardwareTest {
 protected:
  // Dereferences without a check: StartManager must have run and index must name a created card.
  kx24cardclass& Card(int index = 0) { return *manager->CardObject(index); }
  // Keeps only the load start and end messages for one card, in arrival order; for card 0 a full
  // load gives "send 50000 0 1" then "send 50000 0 0".
  std::vector<std::string> LoadMessages(int card) {
    const std::string start = "send 50000 " + std::to_string(card) + " 1";
    const std::string end = "send 50000 " + std::to_string(card) + " 0";
    std::vector<std::string> found;
    for (const std::string& message : messages.received)
      if (message == start || message == end) found.push_back(message);
    return found;
  }
};

TEST_F(CardObject, ImageAlreadyLoadedOpensWithoutLoading) {
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  kx24cardclass& card = Card();
  EXPECT_TRUE(card.IsOpened);
  EXPECT_TRUE(card.CommOk);
  EXPECT_TRUE(messages.received.empty()) << "no MSG_FPGA_LOAD";
  // Unary plus promotes the field to int or wider before comparison and printing.
  EXPECT_EQ(+card.FpgaInfo[0].entriesInUse, 0) << "the tables of contents are not read on this path";
  EXPECT_EQ(+card.FpgaInfo[0].ready, 1);
  const std::string log = program.Log();
  EXPECT_NE(log.find("000000  "), std::string::npos);
  EXPECT_NE(log.find("Opening KX-24 Card 1\r\n"), std::string::npos);
  EXPECT_NE(log.find("Established DCM Comm for card 1"), std::string::npos);
  EXPECT_NE(log.find("000001  "), std::string::npos);
  EXPECT_TRUE(card.LoadFpgas());
  EXPECT_EQ(+card.FpgaInfo[0].entriesInUse, 4) << "the following LoadFpgas reads them without loading";
  EXPECT_EQ(program.LogCount("Loading FPGA MCS File"), 0);
}

// Without ImageLoaded the card holds no image, so opening loads the single image between the two
// messages with the wait cursor on, then off.
TEST_F(CardObject, NoImageLoadsTheSingleImageAroundMessages) {
  PrepareCards(1);
  StartAndOpen();
  kx24cardclass& card = Card();
  EXPECT_TRUE(card.IsOpened);
  EXPECT_TRUE(card.CommOk);
  EXPECT_EQ(LoadMessages(0), (std::vector<std::string>{"send 50000 0 1", "send 50000 0 0"}));
  EXPECT_EQ(program.operatorStub.waitCursor, (std::vector<bool>{true, false}));
  const std::string log = program.Log();
  EXPECT_NE(log.find("===========================   Loading FPGA MCS File ==========================\r\n"
                     "dtrdU1_UP_DN_Single For Card 1"),
            std::string::npos);
  EXPECT_NE(log.find("----Loading Corvane FPGA's with the file dtrdU1_UP_DN_Single\r\n\r\n"),
            std::string::npos);
  // The settings' fast per-byte rate keeps the logged load time below one second.
  EXPECT_NE(log.find("Done Loading FPGA.  Took 0."), std::string::npos);
  EXPECT_EQ(+card.FpgaInfo[0].entriesInUse, 4);
  EXPECT_EQ(+card.FpgaInfo[1].ready, 1);
  EXPECT_FALSE(manager->FpgaLoading[0]);
}

TEST_F(CardObject, DualCardLoadsTheDualImage) {
  PrepareCards(1, "[Card0]\r\nDual=YES\r\n");
  StartAndOpen();
  EXPECT_NE(program.Log().find("dtrdU1_UP_DN_Dual For Card"), std::string::npos);
  EXPECT_TRUE(Card().DualChannel);
}

// ForceLoad makes LoadFpgas load even though an image is present; the flag is cleared whether the
// load succeeds or fails.
TEST_F(CardObject, ForcedReloadRunsAndClearsTheRequest) {
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  manager->ForceLoad[0] = true;
  EXPECT_TRUE(Card().LoadFpgas());
  EXPECT_EQ(program.LogCount("Loading FPGA MCS File"), 1);
  EXPECT_FALSE(manager->ForceLoad[0]);
  EXPECT_TRUE(Card().IsUsable());

  // With the single image gone, the second forced load has nothing to load.
  std::filesystem::remove(
      program.folder.File("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Single.mcs"));
  manager->ForceLoad[0] = true;
  EXPECT_FALSE(Card().LoadFpgas());
  EXPECT_FALSE(manager->ForceLoad[0]) << "cleared after a failed load too";
}

TEST_F(CardObject, MissingImageGivesTwoBoxesAndLeavesTheCardClosed) {
  PrepareCards(1);
  std::filesystem::remove(
      program.folder.File("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Single.mcs"));
  StartAndOpen();
  kx24cardclass& card = Card();
  EXPECT_FALSE(card.IsOpened);
  const std::vector<ShownBox>& boxes = program.operatorStub.boxes;
  ASSERT_GE(boxes.size(), 2u);
  // rfind at position 0 only matches a prefix, so this checks how the first box's text begins.
  EXPECT_EQ(boxes[0].text.rfind("ABORT LOAD - Could not find the Corvane mcs file : ", 0), 0u);
  EXPECT_EQ(boxes[1].text,
            "Something wrong with the FPGA load for card 1\r\n  (Filename of dtrdU1_UP_DN_Single)\r\n"
            "  Try settting Force FPGA Load option and restart program\r\n  See error log for more details");
  EXPECT_EQ(program.LogCount("Done Loading FPGA"), 0) << "no timing line after a refusal";
  // The end message still goes out when the load is aborted.
  EXPECT_EQ(LoadMessages(0).back(), "send 50000 0 0");
  EXPECT_FALSE(card.DoTotalSetupNonDac(0, 1e6, 70e6, 2.0));
}

TEST_F(CardObject, CorruptImageFailsTheLoad) {
  PrepareCards(1);
  program.folder.Write("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/dtrdU1_UP_DN_Single.mcs",
                       ":10000000000102030405060708090A0B0C0D0E0FFF\r\n:00000001FF\r\n");  // bad checksum
  StartAndOpen();
  EXPECT_TRUE(program.operatorStub.Showed("FAILED TO LOAD FPGAs "));
  EXPECT_TRUE(program.operatorStub.Showed("Something wrong with the FPGA load"));
  EXPECT_EQ(program.LogCount("Done Loading FPGA"), 1) << "the timing line follows a failed load";
  EXPECT_FALSE(Card().IsOpened);
}

TEST_F(CardObject, OpenWithoutCommunicationShowsTheBox) {
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\nOpenFails=YES\r\n");
  StartAndOpen();
  EXPECT_FALSE(Card().IsOpened);
  EXPECT_TRUE(program.operatorStub.Showed("No Comm with the Card DCM for card 1"));
  EXPECT_FALSE(Card().IsUsable());
}

// Only the cards are added: no library is copied in, so opening stops before any card opens.
TEST_F(CardObject, LibraryMissingLeavesCardsClosed) {
  pci.AddCards(1);
  StartAndOpen();
  EXPECT_FALSE(Card().IsOpened);
  EXPECT_EQ(program.LogCount("at DoOnOpen, q900dll not loaded"), 1);
  uint32_t value = 7;
  EXPECT_FALSE(Card().PeekReg(0, 0, &value, 1));
}

TEST_F(CardObject, PeekAndPokeFollowTheReadyMarks) {
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  kx24cardclass& card = Card();
  ASSERT_TRUE(card.PokeReg(1, 0x10, 0xCAFE));
  uint32_t values[3] = {};
  // Reading three registers from 0x0F puts register 0x10 in values[1].
  ASSERT_TRUE(card.PeekReg(1, 0x0F, values, 3));
  EXPECT_EQ(values[1], 0xCAFEu);
  EXPECT_FALSE(card.PokeReg(0, 5000, 1)) << "beyond the card's registers: refused by the library";
  // 4095 with count 2 runs past the last register, while 4095 alone is read.
  EXPECT_FALSE(card.PeekReg(0, 4095, values, 2));
  ASSERT_TRUE(card.PeekReg(0, 4095, values, 1));
  EXPECT_EQ(values[0], 0u);
  // Clearing FPGA 1's ready mark makes reads fail without writing to the buffer, so 77 stays.
  card.FpgaInfo[1].ready = 0;
  values[0] = 77;
  EXPECT_FALSE(card.PeekReg(1, 0x10, values, 1));
  EXPECT_EQ(values[0], 77u);
  // FPGA indices 2 and -1 are refused.
  EXPECT_FALSE(card.PokeReg(2, 0, 0));
  EXPECT_FALSE(card.PeekReg(-1, 0, values, 1));
}

TEST_F(CardObject, StatusFollowsTheSetupSent) {
  PrepareCards(1, "[Card0]\r\nDual=YES\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  kx24cardclass& card = Card();
  ASSERT_TRUE(card.DoTotalSetupNonDac(1, 4800000.0, 70000000.0, 3.3));
  ChannelStatus status;
  ASSERT_TRUE(card.GetStatusValues(1, status));
  EXPECT_EQ(status.value[0], 4800000.0);
  EXPECT_EQ(status.value[1], 70000000.0);
  EXPECT_NEAR(status.value[2], 3.3, 0.021);
  ASSERT_TRUE(card.SetScale(1, 1.5));
  ASSERT_TRUE(card.GetStatusValues(1, status));
  EXPECT_NEAR(status.value[2], 1.5, 0.021);
  // After a reset the output frequency reads back as the input, 70e6.
  ASSERT_TRUE(card.ResetConverter(1));
  ASSERT_TRUE(card.GetStatusValues(1, status));
  EXPECT_EQ(status.value[0], 70000000.0);
}

TEST_F(CardObject, SingleChannelCardRefusesChannelOne) {
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  EXPECT_FALSE(Card().DoTotalSetupNonDac(1, 1e6, 70e6, 2.0));
  EXPECT_TRUE(Card().DoTotalSetupNonDac(0, 1e6, 70e6, 2.0));
}

// The last guard before the library: whatever path a value took, a value outside the ranges of
// the setup is not sent, and the refusal is logged with the card number.
TEST_F(CardObject, ValuesOutOfRangeNeverReachTheLibrary) {
  PrepareCards(1, "[Card0]\r\nDual=YES\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  kx24cardclass& card = Card();
  ASSERT_TRUE(card.DoTotalSetupNonDac(1, 4800000.0, 70000000.0, 3.0));
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int32_t channel;
    double out, in, scale;
  };
  // Refused: NaN or infinity anywhere, an output of -1 or 4999, an input of 70.1e6, scales of 0.9
  // or 4.1, and channels 2 and -1; 594 shows that 5000 and 4.0 themselves pass.
  const Case refused[] = {{1, nan, 70e6, 2.0},   {1, 4.8e6, inf, 2.0},   {1, 4.8e6, 70e6, nan},
                          {1, -1.0, 70e6, 2.0},  {1, 4999.0, 70e6, 2.0}, {1, 4.8e6, 70.1e6, 2.0},
                          {1, 4.8e6, 70e6, 0.9}, {1, 4.8e6, 70e6, 4.1},  {2, 4.8e6, 70e6, 2.0},
                          {-1, 4.8e6, 70e6, 2.0}};
  for (const Case& c : refused)
    EXPECT_FALSE(card.DoTotalSetupNonDac(c.channel, c.out, c.in, c.scale)) << c.channel << " " << c.out;
  EXPECT_FALSE(card.SetScale(1, nan));
  EXPECT_FALSE(card.SetScale(0, 4.5));
  EXPECT_FALSE(card.ResetConverter(2));
  EXPECT_FALSE(card.PokeReg(0, 0x10000, 1));
  uint32_t values[2] = {};
  EXPECT_FALSE(card.PeekReg(0, 0, values, 0));
  EXPECT_FALSE(card.PeekReg(0, 0, nullptr, 1));
  // Ten table cases plus the six single calls above make 16 refusals, each counted and logged
  // once.
  const int refusals = static_cast<int>(std::size(refused)) + 6;
  EXPECT_EQ(card.RefusedCalls, refusals);
  EXPECT_EQ(program.LogCount("Refused to send a value out of range to card 1:"), refusals);
  const std::string log = program.Log();
  const size_t line = log.find("Refused to send");
  ASSERT_NE(line, std::string::npos);
  // Takes the eight characters at the start of the line holding the first refusal.
  EXPECT_EQ(log.substr(log.rfind('\n', line) + 1, 8), "000001  ") << "numbered with the card";
  ChannelStatus status;
  ASSERT_TRUE(card.GetStatusValues(1, status));
  EXPECT_EQ(status.value[0], 4800000.0) << "the card still holds the last good setup";
  EXPECT_NEAR(status.value[2], 3.0, 0.021);
  EXPECT_TRUE(card.DoTotalSetupNonDac(1, 5000.0, 70e6, 4.0)) << "the bounds themselves are sent";
}

TEST_F(CardObject, LoggingMaskReachesTheCard) {
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
  StartAndOpen();
  Card().SetLoggingMask(0, 0xC000);
  Card().SetLoggingMask(1, 0x0003);
  // RTLD_NOLOAD returns the library the manager already loaded, so the query sees the masks the
  // card set rather than a fresh copy.
  auto* module = dlopen(program.folder.File(kDriverLibraryName).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto mask = reinterpret_cast<uint32_t (*)(int32_t, int32_t)>(dlsym(module, "KxEmulator_LoggingMask"));
  EXPECT_EQ(mask(0, 0), 0xC000u);
  EXPECT_EQ(mask(0, 1), 0x0003u);
  dlclose(module);
}

TEST_F(CardObject, LoadWhileTheLockIsHeldElsewhereIsRefused) {
  PrepareCards(1);
  StartManager();
  // The card is built directly, without OpenCards, so LoadMcsFile runs on its own.
  manager->CardCount = 1;
  manager->CardObjects[0] = std::make_unique<kx24cardclass>(*manager, 0);
  {
    std::FILE* holder =
        popen((std::string(NAMED_MUTEX_PROBE) + " " + kFpgaCommandMutexName + " hold 3000").c_str(), "r");
    char line[16] = {};
    // fgets waits for the probe's first line, so the lock is held elsewhere before the load is
    // tried.
    ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
    EXPECT_FALSE(Card().LoadMcsFile(McsFileName(false)));
    // pclose waits for the probe to exit.
    pclose(holder);
  }
  EXPECT_TRUE(program.operatorStub.Showed("Could NOT get a mutex to lock the fpga..software"));
  EXPECT_NE(program.Log().find("000258  "), std::string::npos);
}

// No PrepareCards: simulated cards open without a library, and register calls succeed but leave
// the buffer as it was.
TEST_F(CardObject, SimulatedCardsNeedNoLibrary) {
  modes.SimulateHardware = true;
  modes.NumSimulatedCards = 2;
  StartAndOpen();
  kx24cardclass& card = Card(1);
  EXPECT_TRUE(card.IsOpened);
  uint32_t untouched = 99;
  EXPECT_TRUE(card.PokeReg(0, 1, 2));
  EXPECT_TRUE(card.PeekReg(0, 1, &untouched, 1));
  EXPECT_EQ(untouched, 99u);
  EXPECT_FALSE(card.DoTotalSetupNonDac(0, 1e6, 70e6, 2.0));
  // The designation uses the one-based number, so index 1 is "UD Converter 2".
  EXPECT_EQ(card.CardSetup.Designation, "UD Converter 2");
}

// Known codes map to fixed-width names; any other code, negative included, gives "UNKNOWN  ".
TEST(DeviceTypeName, Table) {
  EXPECT_EQ(DeviceTypeName(3587), "UPDN_CVTR");
  EXPECT_EQ(DeviceTypeName(0), "GPIO     ");
  EXPECT_EQ(DeviceTypeName(4068), "MODULATOR ");
  EXPECT_EQ(DeviceTypeName(-1), "UNKNOWN  ");
  EXPECT_EQ(DeviceTypeName(1), "UNKNOWN  ");
}
