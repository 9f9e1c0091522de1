/*
 * Tests how the driver library is bound: the fixed order of the entry-point table, how q900class
 * finds and loads the library file in the program folder, and what it logs when that fails. The
 * DriverBinding fixture makes a new q900class on each Load(), so IsLoaded and Entry only show that
 * one load. Each test first uses InstallLibrary to place a built library under a chosen name; with
 * no arguments it places the emulator library. The last test runs CheckDriverLibraryFile, which
 * checks a file's ELF header and exported names without loading it, against damaged copies made
 * with DamagedCopy and Put.
 */
#include <elf.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "hardware/driver_library_file.h"
#include "hardware_fixture.h"

using namespace kx24;

TEST(EntryPointTable, SlotsInTheLibrarysOrder) {
  // There are 513 slots, so valid indexes run from 0 to 512, in the library's own order.
  EXPECT_EQ(kEntryPointCount, 513);
  EXPECT_STREQ(EntryPointName(0), "Q900ApiOpenTheDll");
  EXPECT_STREQ(EntryPointName(494), "Q900Api_GetKx24StatusValues");
  EXPECT_STREQ(EntryPointName(512), "Q900ApiDtrd_LoadBothFpgaMcsFromZentRecFile");
  // One past the last slot gives an empty string rather than a read beyond the table.
  EXPECT_STREQ(EntryPointName(513), "");
}

class DriverBinding : public HardwareTest {
 protected:
  bool Load() {
    // Replacing the pointer destroys any earlier binding, so nothing carries over from a previous
    // load in the same test.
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
  // FindTheDll only fills path with the file it would load; the path must be the debug name
  // because no other file exists.
  binding->FindTheDll(path);
  EXPECT_EQ(path, program.folder.File(kDriverLibraryDebugName));
}

TEST_F(DriverBinding, ReleaseNameWinsOverDebugName) {
  // The debug-named file is not a library at all, so the Load() that follows can only succeed if
  // the release name was chosen.
  InstallLibrary(kDriverLibraryDebugName, NOT_A_LIBRARY_SOURCE);
  InstallLibrary(kDriverLibraryName);
  std::string path;
  // A temporary q900class searches the folder without loading anything.
  ASSERT_TRUE(q900class().FindTheDll(path));
  EXPECT_EQ(path, program.folder.File(kDriverLibraryName));
  EXPECT_TRUE(Load());
}

TEST_F(DriverBinding, NeitherFileIsOneLineEndingInTheEmptyPath) {
  // With no file under either name, the failure is logged once with the 000255 prefix, and the
  // message ends with an empty path and CR LF.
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
  // The loader's own reason must follow "error message is", so the line never ends right after it.
  EXPECT_EQ(program.Log().find("error message is \r\n"), std::string::npos) << "the loader's reason follows";
  // Progress lines carry the 000000 prefix, as the emulator test shows, and a load failure must
  // not.
  EXPECT_EQ(program.Log().find("000000  At Q900LoadTheDll()..could not load"), std::string::npos)
      << "a fault never reads as a progress line";
}

TEST_F(DriverBinding, LackingARequiredNameIsAMismatch) {
  // MISMATCHED_LIBRARY lacks Q900ApiMhCpmRx_SetTotalSetup, as the file check below reports.
  InstallLibrary(kDriverLibraryName, MISMATCHED_LIBRARY);
  EXPECT_FALSE(Load());
  EXPECT_FALSE(binding->IsLoaded);
  // After a mismatch the library is unloaded again, so even slots that did resolve read null.
  EXPECT_EQ(binding->Entry<void*>(kEntryQ900ApiGetCardInfo), nullptr) << "unloaded again";
  EXPECT_EQ(program.LogCount("Q900LoadTheDll(), not all dll calls available. dll mismatch"), 1);
}

TEST_F(DriverBinding, LackingAnOtherNameBindsWithThatSlotEmpty) {
  // MINIMAL_LIBRARY exports only the five required names, so optional slots stay null while the
  // load succeeds; it has no identity text, and that is logged once.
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
  // Every slot must resolve; the slot's name is printed with any failure.
  for (int slot = 0; slot < kEntryPointCount; ++slot)
    EXPECT_NE(binding->Entry<void*>(static_cast<EntryPoint>(slot)), nullptr) << EntryPointName(slot);
  // Loading while already loaded still returns true.
  ASSERT_TRUE(binding->Q900LoadTheDll()) << "loading again unloads first";
  binding->UnloadTheDll();
  EXPECT_FALSE(binding->IsLoaded);
  // UnloadTheDll clears both IsLoaded and the resolved slots.
  EXPECT_EQ(binding->Entry<void*>(kEntryQ900ApiOpenCard), nullptr);
}

// The program folder's file is a link to the library installed for the whole machine: the log
// names the file the link leads to.
TEST_F(DriverBinding, ALinkedLibraryIsNamedWithTheFileItLeadsTo) {
  InstallLibrary("machine-wide.so");
  // The release name is a symbolic link to machine-wide.so, so the log shows the link's path and
  // then its target in parentheses.
  ASSERT_EQ(symlink(program.folder.File("machine-wide.so").c_str(),
                    program.folder.File(kDriverLibraryName).c_str()),
            0);
  ASSERT_TRUE(Load());
  EXPECT_EQ(program.LogCount("Driver library " + program.folder.File(kDriverLibraryName) + " (" +
                             program.folder.File("machine-wide.so") + "): rtQ90024P2 stand-in 2.12"),
            1);
}

namespace {

// A copy of the stand-in with some bytes changed.
std::string DamagedCopy(const TempFolder& folder, const std::string& name,
                        const std::function<void(std::vector<char>&)>& damage) {
  std::ifstream in(STAND_IN_LIBRARY, std::ios::binary);
  // The extra parentheses around the first argument keep this from parsing as a function
  // declaration; the whole library is read into memory.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  damage(bytes);
  // Binary mode writes the bytes unchanged, and the temporary stream is closed at the end of the
  // statement, before the path is returned.
  std::ofstream(folder.File(name), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return folder.File(name);
}

// Copies value's bytes in host byte order at offset with memcpy, so no alignment is needed; offset
// + sizeof(Field) must stay within bytes. For example, Put<uint16_t>(b, 16, ET_EXEC) overwrites
// e_type in an ELF64 header.
template <typename Field>
void Put(std::vector<char>& bytes, size_t offset, Field value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

}  // namespace

TEST(DriverLibraryFile, CheckedWithoutLoading) {
  TempFolder folder;
  struct Case {
    std::string what;
    std::string path;
    bool usable;
    std::string problem;  // a part of the reason
    int entryPoints;
  };
  // The damaged copies each change one part of the header: the byte at offset 18 is e_machine,
  // EI_CLASS and EI_DATA are in e_ident, and offset 16 is e_type. Cutting the file to 300 bytes
  // keeps the header but loses the section table; an e_shoff of 2^40 points past the end; 30 bytes
  // is shorter than the 64-byte ELF64 header.
  const Case cases[] = {
      {"the stand-in", STAND_IN_LIBRARY, true, "", kEntryPointCount},
      {"only the five required names", MINIMAL_LIBRARY, true, "", 5},
      {"a required name missing", MISMATCHED_LIBRARY, false,
       "is not the KX-24 driver library: it does not export Q900ApiMhCpmRx_SetTotalSetup", 0},
      {"a text file", NOT_A_LIBRARY_SOURCE, false, "is not an ELF file", 0},
      {"no file", folder.File("absent.dll"), false, "cannot be read: No such file or directory", 0},
      {"a folder", folder.path(), false, "is not a file", 0},
      {"another machine", DamagedCopy(folder, "arm.dll", [](auto& b) { Put<uint16_t>(b, 18, EM_AARCH64); }),
       false, "is built for another architecture than this machine's", 0},
      {"another class", DamagedCopy(folder, "32.dll", [](auto& b) { b[EI_CLASS] = ELFCLASS32; }), false,
       "is built for another architecture", 0},
      {"another byte order", DamagedCopy(folder, "be.dll", [](auto& b) { b[EI_DATA] = ELFDATA2MSB; }), false,
       "is built for another architecture", 0},
      {"an executable", DamagedCopy(folder, "exec.dll", [](auto& b) { Put<uint16_t>(b, 16, ET_EXEC); }),
       false, "is not a shared library", 0},
      {"cut short", DamagedCopy(folder, "short.dll", [](auto& b) { b.resize(300); }), false,
       "has no readable table of exported names", 0},
      {"section table past the end",
       DamagedCopy(folder, "far.dll",
                   [](auto& b) { Put<uint64_t>(b, offsetof(Elf64_Ehdr, e_shoff), 1ULL << 40); }),
       false, "has no readable table of exported names", 0},
      {"a header cut in the middle", DamagedCopy(folder, "head.dll", [](auto& b) { b.resize(30); }), false,
       "is not an ELF file", 0},
  };
  for (const Case& c : cases) {
    const DriverLibraryFileCheck check = CheckDriverLibraryFile(c.path);
    EXPECT_EQ(check.usable, c.usable) << c.what << ": " << check.problem;
    // problem in a case only needs to appear as part of the reason; an empty expected text matches
    // any reason.
    EXPECT_NE(check.problem.find(c.problem), std::string::npos) << c.what << ": " << check.problem;
    // This is the strict check for usable files: only they have an empty reason, and every
    // unusable file has one.
    EXPECT_EQ(check.problem.empty(), c.usable) << c.what;
    if (c.usable) {
      // The entry-point count is only meaningful for a file that can be used.
      EXPECT_EQ(check.entryPoints, c.entryPoints) << c.what;
    }
  }
}
