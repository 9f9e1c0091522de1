// The stand-in driver library honours the library contract strictly: nothing before the open or
// after the close, no value out of range, no image for the wrong card, and it never pretends to
// drive a real card. The loaded image survives the process as real FPGAs keep theirs.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "hardware/driver_records.h"
#include "test_support/pci_fixture.h"
#include "test_support/temp_folder.h"

using namespace kx24;

namespace {

// The library copied into a folder of its own with its settings file, loaded with dlopen.
class StandIn : public ::testing::Test {
 protected:
  // XDG_RUNTIME_DIR points at a folder owned by this test, where the library keeps its state file
  // (removed by name in FaultRulesFailTheCallsTheyName), so an image loaded in one test never
  // reaches another.
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // The library and both sample images share one temporary folder; Settings writes the settings
    // file beside them, and LoadImage names images in it.
    std::filesystem::copy_file(STAND_IN_LIBRARY, folder.File("rtQ90024P2.dll"));
    for (const char* image : {"dtrdU1_UP_DN_Dual.mcs", "dtrdU1_UP_DN_Single.mcs"})
      std::filesystem::copy_file(std::string(SAMPLE_IMAGE_DIR) + "/" + image, folder.File(image));
  }
  void TearDown() override { Unload(); }

  // emulator: more keys of the [Emulator] section; cards: the per-card sections.
  void Settings(const std::string& cards, const std::string& emulator = "") {
    // PciPath points the library at the PciFixture tree. Emulator keys follow the fixed ones and
    // card sections come last, so text appended after the cards lands in the last card section.
    folder.Write("rtQ90024P2.ini", "[Emulator]\r\nPciPath=" + pci.root() +
                                       "\r\nLoadMicrosecondsPerByte=0.1\r\n" + emulator + cards);
  }
  void Load() {
    // RTLD_NOW resolves every symbol at once. The library's counters and rule state live in this
    // mapping, so Unload followed by Load starts them over, as ReopeningStartsAfresh checks.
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
    // Preset to -1, so a call that writes nothing (before the open or after the close) reads as
    // -1.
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
  uint8_t SendSetup(int32_t card, int32_t channel, double out, double in, double scale) {
    return Call<uint8_t (*)(int32_t, int32_t, double, double, double)>("Q900Api_UserDoTotalSetupNonDac")(
        card, channel, out, in, scale);
  }
  uint8_t Poke(int32_t card, int32_t fpga, uint32_t reg) {
    return Call<uint8_t (*)(int32_t, int32_t, uint32_t, uint32_t)>("Q900ApiDtrd_PokeRegOnFpga")(card, fpga,
                                                                                                reg, 1);
  }
  // Refused counts calls turned down for their values, and Failed counts calls failed by a fault
  // rule. Both live in the loaded library and restart when it is reloaded.
  uint32_t Refused() { return Call<uint32_t (*)()>("KxEmulator_RefusedCalls")(); }
  uint32_t Failed() { return Call<uint32_t (*)()>("KxEmulator_FailedCalls")(); }
  uint8_t SetScale(int32_t card, int32_t channel, double scale) {
    return Call<uint8_t (*)(int32_t, int32_t, double)>("Q900Api_UserSetScale")(card, channel, scale);
  }
  uint8_t Reset(int32_t card, int32_t channel) {
    return Call<uint8_t (*)(int32_t, int32_t)>("Q900Api_UserResetConverter")(card, channel);
  }
  uint8_t Peek(int32_t card) {
    uint32_t value = 0;
    return Call<uint8_t (*)(int32_t, int32_t, uint32_t, uint32_t*, int32_t)>("Q900ApiDtrd_PeekRegOnFpga")(
        card, 0, 0, &value, 1);
  }
  // The four status values, each NaN-marked before the call so that "nothing written" shows.
  std::array<double, 4> Status(int32_t card, int32_t channel) {
    std::array<double, 4> values;
    values.fill(kUntouched);
    // The library's four out-parameters land in values 0, 3, 2 and 1 in that order, so
    // StatusResult finds the carrier values at 0 and 1 and the level at 2.
    Call<void (*)(int32_t, int32_t, double*, double*, double*, double*)>("Q900Api_GetKx24StatusValues")(
        card, channel, &values[0], &values[3], &values[2], &values[1]);
    return values;
  }
  // StatusResult requires values 0 and 1 to be positive, so no plausible status holds this
  // negative value there. All four still equal to it means the call wrote nothing.
  static constexpr double kUntouched = -12345.0;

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
  // After Close, a setup with valid values fails while Refused stays 0: calls outside the open are
  // not counted as refusals of values.
  EXPECT_EQ(SendSetup(0, 0, 1e6, 70e6, 2.0), 0);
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
  // Each case spoils one argument of the working call below: NaN out, infinite in, negative out,
  // NaN scale, scale 0.5 or 4.5, and channel 1 or -1 on this single-channel card.
  const Case refused[] = {{0, nan, 70e6, 2.0}, {0, 1e6, inf, 2.0},  {0, -5000, 70e6, 2.0},
                          {0, 1e6, 70e6, nan}, {0, 1e6, 70e6, 0.5}, {0, 1e6, 70e6, 4.5},
                          {1, 1e6, 70e6, 2.0}, {-1, 1e6, 70e6, 2.0}};
  for (const Case& c : refused)
    EXPECT_EQ(SendSetup(0, c.channel, c.out, c.in, c.scale), 0) << c.channel << " " << c.out;
  // Register 4096 is one past 4095, which is accepted below, and FPGA 2 is refused while FPGA 0
  // works; with the 8 setups that makes 10 refusals.
  EXPECT_EQ(Poke(0, 0, 4096), 0);
  EXPECT_EQ(Poke(0, 2, 0), 0);
  EXPECT_EQ(Refused(), std::size(refused) + 2);
  EXPECT_EQ(SendSetup(0, 0, 1e6, 70e6, 2.0), 1);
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
  // Without the marker file the card is listed but not driven: load checks, loads and opens all
  // fail.
  EXPECT_EQ(Loaded(0), 0);
  EXPECT_EQ(LoadImage(0, "dtrdU1_UP_DN_Single.mcs"), 0);
  EXPECT_EQ(OpenCard(0, buffer), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(buffer)).find("not emulated"), std::string::npos)
      << "the reason";
  EXPECT_STRNE(Call<const char* (*)()>("KxLibraryIdentity")(), "");
  Close();
  Unload();
  // EmulateRealCards=YES in the [Emulator] section lets the same tree be driven; the library is
  // reloaded first so that it starts from the new settings.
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
  // The first process is a forked child that opens the library itself, checks the card starts
  // unloaded (no ImageLoaded key), loads the image and reports through its exit status.
  const pid_t child = fork();
  if (child == 0) {
    library = dlopen(folder.File("rtQ90024P2.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    const bool ok =
        library != nullptr && Open() == 1 && Loaded(0) == 0 && LoadImage(0, "dtrdU1_UP_DN_Single.mcs") == 1;
    // _exit ends the child without running destructors or exit handlers, so its copies of the
    // fixture's temporary folders are not torn down under the parent.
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
  // A poke past register 4095 is refused, so Refused reading 0 after the reload proves the
  // library's state was dropped.
  EXPECT_EQ(Poke(0, 0, 5000), 0);
  EXPECT_EQ(Refused(), 1u);
  Close();
  Unload();
  Load();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(Refused(), 0u) << "a fresh emulator";
}

namespace {

// What a call gives: the library's success or failure, or for the status call whether it wrote
// nothing, a plausible status or values no card gives.
enum class Result { Fails, Works, Untouched, Plausible, Garbage };

enum class Calls { Open, Loaded, Load, Status, Setup, Scale, Reset, Peek, Poke };

struct Step {
  Calls call;
  Result result;
};

struct Rule {
  const char* name;
  const char* card;      // keys of [Card0], besides ImageLoaded=YES
  const char* emulator;  // keys of [Emulator]
  std::vector<Step> steps;
};

// Untouched only when all four still hold the sentinel. Otherwise Plausible needs values 0 and 1
// finite, positive and at most 65535e6, value 2 finite within 0.9 to 4.1, and value 3 finite. A
// partial write or a NaN is Garbage.
Result StatusResult(const std::array<double, 4>& values, double untouched) {
  if (values[0] == untouched && values[1] == untouched && values[2] == untouched && values[3] == untouched)
    return Result::Untouched;
  const bool carriers = std::isfinite(values[0]) && std::isfinite(values[1]) && values[0] > 0 &&
                        values[1] > 0 && values[0] <= 65535e6 && values[1] <= 65535e6;
  const bool level = std::isfinite(values[2]) && values[2] >= 0.9 && values[2] <= 4.1;
  return carriers && level && std::isfinite(values[3]) ? Result::Plausible : Result::Garbage;
}

const char* ResultName(Result result) {
  // Indexed by the enum's value, so the names must stay in the order of Result.
  static const char* names[] = {"fails", "works", "untouched", "plausible", "garbage"};
  return names[static_cast<int>(result)];
}

}  // namespace

// Every fault rule against the calls of one card, in the order the program makes them.
TEST_F(StandIn, FaultRulesFailTheCallsTheyName) {
  using C = Calls;
  using R = Result;
  // Each rule adds keys to [Card0] after the ImageLoaded and Dual lines written below. Open in a
  // list means OpenCard, since the library is already open. With FailCalls=* the library open in
  // the loop still succeeds and only card calls fail. Under FailAfterCalls=3 the first two status
  // calls work and the later ones fail, while setup keeps working.
  const std::vector<Rule> rules = {
      {"no rule",
       "",
       "",
       {{C::Open, R::Works}, {C::Status, R::Plausible}, {C::Setup, R::Works}, {C::Poke, R::Works}}},
      {"one call by name",
       "FailCalls=Q900Api_UserSetScale\r\n",
       "",
       {{C::Open, R::Works},
        {C::Scale, R::Fails},
        {C::Setup, R::Works},
        {C::Status, R::Plausible},
        {C::Reset, R::Works}}},
      {"names in any case, with blanks",
       "FailCalls= q900api_usersetscale , Q900APIDTRD_PEEKREGONFPGA\r\n",
       "",
       {{C::Open, R::Works}, {C::Scale, R::Fails}, {C::Peek, R::Fails}, {C::Poke, R::Works}}},
      {"every call",
       "FailCalls=*\r\n",
       "",
       {{C::Loaded, R::Fails},
        {C::Open, R::Fails},
        {C::Status, R::Untouched},
        {C::Setup, R::Fails},
        {C::Scale, R::Fails},
        {C::Reset, R::Fails},
        {C::Peek, R::Fails},
        {C::Poke, R::Fails},
        {C::Load, R::Fails}}},
      {"after a count of calls",
       "FailCalls=Q900Api_GetKx24StatusValues\r\nFailAfterCalls=3\r\n",
       "",
       {{C::Open, R::Works},
        {C::Status, R::Plausible},
        {C::Status, R::Plausible},
        {C::Status, R::Untouched},
        {C::Setup, R::Works},
        {C::Status, R::Untouched}}},
      {"probability zero",
       "FailCalls=*\r\nFailProbability=0\r\n",
       "",
       {{C::Open, R::Works}, {C::Status, R::Plausible}}},
      {"vanished at once",
       "VanishAfterSeconds=0\r\n",
       "",
       {{C::Loaded, R::Fails},
        {C::Open, R::Fails},
        {C::Status, R::Untouched},
        {C::Setup, R::Fails},
        {C::Poke, R::Fails},
        {C::Load, R::Fails}}},
      {"vanishing later", "VanishAfterSeconds=60\r\n", "", {{C::Open, R::Works}, {C::Status, R::Plausible}}},
      {"status garbage",
       "StatusGarbage=YES\r\n",
       "",
       {{C::Open, R::Works},
        {C::Status, R::Garbage},
        {C::Status, R::Garbage},
        {C::Status, R::Garbage},
        {C::Status, R::Garbage},
        {C::Setup, R::Works}}},
      {"a load that fails part-way",
       "LoadFailsAtPercent=50\r\n",
       "",
       {{C::Open, R::Works},
        {C::Load, R::Fails},
        {C::Loaded, R::Fails},
        {C::Open, R::Fails},
        {C::Status, R::Untouched}}},
  };
  pci.AddCards(1);
  for (const Rule& rule : rules) {
    SCOPED_TRACE(rule.name);
    // Dual=YES gives the card a second channel, which the setup, status and reset steps use as
    // channel 1.
    Settings(std::string("[Card0]\r\nImageLoaded=YES\r\nDual=YES\r\n") + rule.card, rule.emulator);
    // Without this removal, an image loaded or lost under one rule would carry into the next.
    std::filesystem::remove(runtime.File("Kx24UDCvt-emulator.state"));
    Load();
    ASSERT_EQ(Open(), 1);
    uint32_t failures = 0;
    for (size_t i = 0; i < rule.steps.size(); ++i) {
      const Step& step = rule.steps[i];
      uint8_t buffer[kOpenBufferSize] = {};
      Result result = R::Fails;
      switch (step.call) {
        case C::Open:
          result = OpenCard(0, buffer) != 0 ? R::Works : R::Fails;
          break;
        case C::Loaded:
          result = Loaded(0) != 0 ? R::Works : R::Fails;
          break;
        case C::Load:
          result = LoadImage(0, "dtrdU1_UP_DN_Dual.mcs") != 0 ? R::Works : R::Fails;
          break;
        case C::Status:
          result = StatusResult(Status(0, 1), kUntouched);
          break;
        case C::Setup:
          result = this->SendSetup(0, 1, 1e6, 70e6, 2.0) != 0 ? R::Works : R::Fails;
          break;
        case C::Scale:
          result = SetScale(0, 0, 2.5) != 0 ? R::Works : R::Fails;
          break;
        case C::Reset:
          result = this->Reset(0, 1) != 0 ? R::Works : R::Fails;
          break;
        case C::Peek:
          result = this->Peek(0) != 0 ? R::Works : R::Fails;
          break;
        case C::Poke:
          result = this->Poke(0, 0, 1) != 0 ? R::Works : R::Fails;
          break;
      }
      EXPECT_EQ(ResultName(result), std::string(ResultName(step.result))) << "step " << i;
      // An Untouched status is a failed call too, so it counts toward the failures the library
      // should report.
      if (step.result == R::Fails || step.result == R::Untouched) ++failures;
    }
    // The load that fails part-way and the opens after it fail by the card's state, not by a rule.
    if (std::string(rule.card).find("LoadFailsAtPercent") == std::string::npos) {
      EXPECT_EQ(Failed(), failures) << "every failure came from the rule";
    }
    // Every step uses in-range values, so the library must refuse none of them.
    EXPECT_EQ(Refused(), 0u) << "no call was refused for its values";
    Close();
    Unload();
  }
}

// A seeded run repeats; the share of failures follows the probability.
TEST_F(StandIn, SeededProbabilityRepeats) {
  pci.AddCards(1);
  // Only the scale call can fail, each time with probability 0.25, and the Seed key in [Emulator]
  // fixes the sequence.
  Settings("[Card0]\r\nImageLoaded=YES\r\nFailCalls=Q900Api_UserSetScale\r\nFailProbability=0.25\r\n",
           "Seed=20261213\r\n");
  // Each run reloads the library, so the seed starts the sequence over, and two runs must give the
  // same string of 1 for success and 0 for failure.
  auto pattern = [this] {
    Load();
    EXPECT_EQ(Open(), 1);
    uint8_t buffer[kOpenBufferSize] = {};
    EXPECT_EQ(OpenCard(0, buffer), 1);
    std::string results;
    for (int i = 0; i < 400; ++i) results += SetScale(0, 0, 2.0) != 0 ? '1' : '0';
    Close();
    Unload();
    return results;
  };
  const std::string first = pattern();
  EXPECT_EQ(pattern(), first) << "the same seed gives the same failures";
  // 400 calls at 0.25 expect 100 failures; the bounds 60 and 140 leave room on either side for
  // chance.
  const auto failures = std::count(first.begin(), first.end(), '0');
  EXPECT_GT(failures, 60);
  EXPECT_LT(failures, 140);
}

// The rules are read again when the file changes while the library is open: a card fails in the
// middle of a run, answers again when the rule goes, and a vanished card comes back as it was.
TEST_F(StandIn, RulesChangeWhileOpen) {
  pci.AddCards(2);
  const std::string cards = "[Card0]\r\nImageLoaded=YES\r\n[Card1]\r\nImageLoaded=YES\r\n";
  Settings(cards);
  Load();
  ASSERT_EQ(Open(), 1);
  uint8_t buffer[kOpenBufferSize] = {};
  ASSERT_EQ(OpenCard(0, buffer), 1);
  ASSERT_EQ(OpenCard(1, buffer), 1);
  // Card 0's out value of 2e6 must still read back at the end, after every rewrite of the file.
  ASSERT_EQ(SendSetup(0, 0, 2e6, 70e6, 3.0), 1);
  EXPECT_EQ(StatusResult(Status(0, 0), kUntouched), Result::Plausible);

  Settings(cards + "VanishAfterSeconds=0\r\n");  // the last section: card 1
  EXPECT_EQ(StatusResult(Status(1, 0), kUntouched), Result::Untouched) << "card 1 vanished";
  EXPECT_EQ(StatusResult(Status(0, 0), kUntouched), Result::Plausible) << "card 0 still answers";
  // Swapping the vanish key for StatusGarbage brings card 1 back, answering but with values
  // outside the plausible ranges.
  Settings(cards + "StatusGarbage=YES\r\n");
  EXPECT_EQ(StatusResult(Status(1, 0), kUntouched), Result::Garbage) << "back, and talking nonsense";
  // With the fault keys gone, card 1 answers plausibly without a new OpenCard, and its image is
  // still loaded.
  Settings(cards);
  EXPECT_EQ(StatusResult(Status(1, 0), kUntouched), Result::Plausible) << "back as it was, still open";
  EXPECT_EQ(Loaded(1), 1) << "with its image";

  // A 0.3-second vanish: the first status call comes at once, and the second comes after a 400 ms
  // sleep, past that time.
  Settings(cards + "VanishAfterSeconds=0.3\r\n");
  EXPECT_EQ(StatusResult(Status(1, 0), kUntouched), Result::Plausible) << "not yet";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(StatusResult(Status(1, 0), kUntouched), Result::Untouched) << "gone after its time";
  const std::array<double, 4> card0 = Status(0, 0);
  // Value 0 of card 0's status is the out value set before any rule changed, so the rewrites left
  // card 0's setup alone.
  EXPECT_DOUBLE_EQ(card0[0], 2e6) << "card 0 kept its setup";
}
