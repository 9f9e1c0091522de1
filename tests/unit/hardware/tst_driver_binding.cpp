#include <gtest/gtest.h>

#include "hardware_fixture.h"

using namespace kx24;

TEST(EntryPointTable, SlotsInTheLibrarysOrder) {
  EXPECT_EQ(kEntryPointCount, 513);
  EXPECT_STREQ(EntryPointName(0), "Q900ApiOpenTheDll");
  EXPECT_STREQ(EntryPointName(494), "Q900Api_GetKx24StatusValues");
  EXPECT_STREQ(EntryPointName(512), "Q900ApiDtrd_LoadBothFpgaMcsFromZentRecFile");
  EXPECT_STREQ(EntryPointName(513), "");
}

class DriverBinding : public HardwareTest {
 protected:
  bool Load() {
    binding = std::make_unique<q900class>();
    return binding->Q900LoadTheDll();
  }
  std::unique_ptr<q900class> binding;
};

TEST_F(DriverBinding, FindsTheDebugNameWhenItIsTheOnlyOne) {
  InstallLibrary(kDriverLibraryDebugName);
  ASSERT_TRUE(Load());
  EXPECT_TRUE(binding->IsLoaded);
  std::string path;
  binding->FindTheDll(path);
  EXPECT_EQ(path, program.folder.File(kDriverLibraryDebugName));
}

TEST_F(DriverBinding, ReleaseNameWinsOverDebugName) {
  InstallLibrary(kDriverLibraryDebugName, NOT_A_LIBRARY_SOURCE);
  InstallLibrary(kDriverLibraryName);
  std::string path;
  ASSERT_TRUE(q900class().FindTheDll(path));
  EXPECT_EQ(path, program.folder.File(kDriverLibraryName));
  EXPECT_TRUE(Load());
}

TEST_F(DriverBinding, NeitherFileIsOneLineEndingInTheEmptyPath) {
  EXPECT_FALSE(Load());
  EXPECT_FALSE(binding->IsLoaded);
  EXPECT_EQ(program.LogCount("000255  "), 1);
  EXPECT_NE(program.Log().find("At Q900LoadTheDll()..could not find the file \r\n"), std::string::npos);
}

TEST_F(DriverBinding, AFileThatIsNoLibraryIsReportedWithTheLoadersText) {
  program.folder.Write(kDriverLibraryName, "this is not an ELF file");
  EXPECT_FALSE(Load());
  EXPECT_NE(program.Log().find("At Q900LoadTheDll()..could not load the library " +
                               program.folder.File(kDriverLibraryName) + "  error message is "),
            std::string::npos);
  EXPECT_EQ(program.Log().find("error message is \r\n"), std::string::npos) << "the loader's reason follows";
  EXPECT_EQ(program.Log().find("000000  At Q900LoadTheDll()..could not load"), std::string::npos)
      << "a fault never reads as a progress line";
}

TEST_F(DriverBinding, LackingARequiredNameIsAMismatch) {
  InstallLibrary(kDriverLibraryName, MISMATCHED_LIBRARY);
  EXPECT_FALSE(Load());
  EXPECT_FALSE(binding->IsLoaded);
  EXPECT_EQ(binding->Entry<void*>(kEntryQ900ApiGetCardInfo), nullptr) << "unloaded again";
  EXPECT_EQ(program.LogCount("Q900LoadTheDll(), not all dll calls available. dll mismatch"), 1);
}

TEST_F(DriverBinding, LackingAnOtherNameBindsWithThatSlotEmpty) {
  InstallLibrary(kDriverLibraryName, MINIMAL_LIBRARY);
  ASSERT_TRUE(Load());
  EXPECT_NE(binding->Entry<void*>(kEntryQ900ApiOpenCard), nullptr);
  EXPECT_EQ(binding->Entry<void*>(kEntryQ900ApiDtrd_PeekRegOnFpga), nullptr);
  EXPECT_EQ(binding->Entry<void*>(kEntryQ900ApiCloseTheDll), nullptr);
  EXPECT_EQ(program.LogCount(": no identity text (the maker's library)"), 1);
}

// An emulator never passes for the maker's driver: the binding logs what the library says it is.
TEST_F(DriverBinding, TheStandInSaysItIsAnEmulator) {
  InstallLibrary();
  ASSERT_TRUE(Load());
  EXPECT_NE(program.Log().find("000000  "), std::string::npos);
  EXPECT_EQ(program.LogCount("Driver library " + program.folder.File(kDriverLibraryName) +
                             ": rtQ90024P2 stand-in 2.12: a card emulator, not the maker's driver"),
            1);
}

TEST_F(DriverBinding, AllSlotsOfTheStandInResolve) {
  InstallLibrary();
  ASSERT_TRUE(Load());
  for (int slot = 0; slot < kEntryPointCount; ++slot)
    EXPECT_NE(binding->Entry<void*>(static_cast<EntryPoint>(slot)), nullptr) << EntryPointName(slot);
  ASSERT_TRUE(binding->Q900LoadTheDll()) << "loading again unloads first";
  binding->UnloadTheDll();
  EXPECT_FALSE(binding->IsLoaded);
  EXPECT_EQ(binding->Entry<void*>(kEntryQ900ApiOpenCard), nullptr);
}
