// The stand-in driver library honours the library contract strictly: nothing before the open or
// after the close, no value out of range, no image for the wrong card, and it never pretends to
// drive a real card. The loaded image survives the process as real FPGAs keep theirs.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "hardware/driver_records.h"
#include "test_support/pci_fixture.h"
#include "test_support/temp_folder.h"

using namespace kx24;

namespace {

// The library copied into a folder of its own with its settings file, loaded with dlopen.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::filesystem::copy_file(STAND_IN_LIBRARY, folder.File("rtQ90024P2.dll"));
    for (const char* image : {"dtrdU1_UP_DN_Dual.mcs", "dtrdU1_UP_DN_Single.mcs"})
      std::filesystem::copy_file(std::string(SAMPLE_IMAGE_DIR) + "/" + image, folder.File(image));
  }
  void TearDown() override { Unload(); }

  // emulator: more keys of the [Emulator] section; cards: the per-card sections.
  void Settings(const std::string& cards, const std::string& emulator = "") {
    folder.Write("rtQ90024P2.ini", "[Emulator]\r\nPciPath=" + pci.root() +
                                       "\r\nLoadMicrosecondsPerByte=0.1\r\n" + emulator + cards);
  }
  void Load() {
    library = dlopen(folder.File("rtQ90024P2.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  void Unload() {
    if (library != nullptr) dlclose(library);
    library = nullptr;
  }
  template <typename Function>
  Function Call(const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
  }
  uint8_t Open() { return Call<uint8_t (*)()>("Q900ApiOpenTheDll")(); }
  void Close() { Call<void (*)()>("Q900ApiCloseTheDll")(); }
  int32_t Cards() {
    int32_t count = -1;
    PciCardRecord records[kMaxCards];
    CardInfo infos[kMaxCards];
    Call<void (*)(int32_t*, PciCardRecord*, CardInfo*)>("Q900ApiGetCardInfo")(&count, records, infos);
    return count;
  }
  uint8_t LoadImage(int32_t card, const std::string& image) {
    return Call<uint8_t (*)(int32_t, const char*)>("Q900ApiDtrd_LoadBothFpgaMcsFromZentRecFile")(
        card, folder.File(image).c_str());
  }
  uint8_t Loaded(int32_t card) { return Call<uint8_t (*)(int32_t)>("Q900ApiDtrd_IsThisFpgaMcsLoaded")(card); }
  uint8_t OpenCard(int32_t card, uint8_t* buffer) {
    return Call<uint8_t (*)(int32_t, uint8_t*)>("Q900ApiOpenCard")(card, buffer);
  }
  uint8_t Setup(int32_t card, int32_t channel, double out, double in, double scale) {
    return Call<uint8_t (*)(int32_t, int32_t, double, double, double)>("Q900Api_UserDoTotalSetupNonDac")(
        card, channel, out, in, scale);
  }
  uint8_t Poke(int32_t card, int32_t fpga, uint32_t reg) {
    return Call<uint8_t (*)(int32_t, int32_t, uint32_t, uint32_t)>("Q900ApiDtrd_PokeRegOnFpga")(card, fpga,
                                                                                                reg, 1);
  }
  uint32_t Refused() { return Call<uint32_t (*)()>("KxEmulator_RefusedCalls")(); }

  TempFolder folder;
  TempFolder runtime;
  PciFixture pci{folder.File("pci")};
  void* library = nullptr;
};

}  // namespace

TEST_F(StandIn, CallsOutsideOpenAndCloseFail) {
  pci.AddCards(1);
  Settings("[Card0]\r\nImageLoaded=YES\r\n");
  Load();
  uint8_t buffer[kOpenBufferSize] = {};
  EXPECT_EQ(Cards(), -1) << "before the open nothing is written";
  EXPECT_EQ(OpenCard(0, buffer), 0);
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(Cards(), 1);
  EXPECT_EQ(OpenCard(0, buffer), 1);
  Close();
  EXPECT_EQ(Cards(), -1) << "after the close";
  EXPECT_EQ(Setup(0, 0, 1e6, 70e6, 2.0), 0);
  EXPECT_EQ(Refused(), 0u);
}

TEST_F(StandIn, BadValuesRegistersAndImagesAreRefused) {
  pci.AddCards(1);
  Settings("[Card0]\r\nImageLoaded=YES\r\n");  // a single-channel card
  Load();
  ASSERT_EQ(Open(), 1);
  uint8_t buffer[kOpenBufferSize] = {};
  ASSERT_EQ(OpenCard(0, buffer), 1);
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int32_t channel;
    double out, in, scale;
  };
  const Case refused[] = {{0, nan, 70e6, 2.0}, {0, 1e6, inf, 2.0},  {0, -5000, 70e6, 2.0},
                          {0, 1e6, 70e6, nan}, {0, 1e6, 70e6, 0.5}, {0, 1e6, 70e6, 4.5},
                          {1, 1e6, 70e6, 2.0}, {-1, 1e6, 70e6, 2.0}};
  for (const Case& c : refused)
    EXPECT_EQ(Setup(0, c.channel, c.out, c.in, c.scale), 0) << c.channel << " " << c.out;
  EXPECT_EQ(Poke(0, 0, 4096), 0);
  EXPECT_EQ(Poke(0, 2, 0), 0);
  EXPECT_EQ(Refused(), std::size(refused) + 2);
  EXPECT_EQ(Setup(0, 0, 1e6, 70e6, 2.0), 1);
  EXPECT_EQ(Poke(0, 0, 4095), 1);
  EXPECT_EQ(LoadImage(0, "dtrdU1_UP_DN_Dual.mcs"), 0) << "the dual image does not fit a single card";
  EXPECT_EQ(Loaded(0), 0);
  EXPECT_EQ(LoadImage(0, "dtrdU1_UP_DN_Single.mcs"), 1);
  EXPECT_EQ(Loaded(0), 1);
}

TEST_F(StandIn, ARealCardIsNeverDriven) {
  pci.AddCards(1);
  std::filesystem::remove(pci.root() + "/KX24_FIXTURE");  // the tree looks like a real bus
  Settings("[Card0]\r\nImageLoaded=YES\r\n");
  Load();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(Cards(), 1) << "the card is there";
  uint8_t buffer[kOpenBufferSize] = {};
  EXPECT_EQ(Loaded(0), 0);
  EXPECT_EQ(LoadImage(0, "dtrdU1_UP_DN_Single.mcs"), 0);
  EXPECT_EQ(OpenCard(0, buffer), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(buffer)).find("not emulated"), std::string::npos)
      << "the reason";
  EXPECT_STRNE(Call<const char* (*)()>("KxLibraryIdentity")(), "");
  Close();
  Unload();
  Settings("[Card0]\r\nImageLoaded=YES\r\n", "EmulateRealCards=YES\r\n");
  Load();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(OpenCard(0, buffer), 1) << "opted in";
}

// Real FPGAs keep their image while powered: a second process finds it loaded; a power cycle
// clears it. The first process runs in a child so that nothing of it stays in this one.
TEST_F(StandIn, TheImageSurvivesTheProcess) {
  pci.AddCards(1);
  Settings("");
  const pid_t child = fork();
  if (child == 0) {
    library = dlopen(folder.File("rtQ90024P2.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    const bool ok =
        library != nullptr && Open() == 1 && Loaded(0) == 0 && LoadImage(0, "dtrdU1_UP_DN_Single.mcs") == 1;
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Load();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(Loaded(0), 1) << "the next process finds the image";
  Close();
  Unload();
  Settings("", "PowerCycle=YES\r\n");
  Load();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(Loaded(0), 0) << "after a power cycle";
}

// The library really unloads: a close and a new open start from the settings again.
TEST_F(StandIn, ReopeningStartsAfresh) {
  pci.AddCards(1);
  Settings("[Card0]\r\nImageLoaded=YES\r\n");
  Load();
  ASSERT_EQ(Open(), 1);
  uint8_t buffer[kOpenBufferSize] = {};
  ASSERT_EQ(OpenCard(0, buffer), 1);
  EXPECT_EQ(Poke(0, 0, 5000), 0);
  EXPECT_EQ(Refused(), 1u);
  Close();
  Unload();
  Load();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(Refused(), 0u) << "a fresh emulator";
}
