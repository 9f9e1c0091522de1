/*
 * Unit tests of the program's start-up pieces: reading the command line, the simulation file and
 * its command-line option, stored window positions, the main caption and card notice, and the PC
 * information and process helpers. The tested file functions take no folder, yet their files and
 * log lines show up in a ProgramFolder's folder, so each such test makes one first and reads
 * through it. The fixture test of PC information instead hands PcInfoText its own proc and sys
 * tree. Each TEST sets up what it needs on its own.
 */
#include <sys/utsname.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_modes.h"
#include "app/main_window_logic.h"
#include "app/simulation_option.h"
#include "app/window_positions.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "hardware/simulation_file.h"
#include "support/pc_info.h"
#include "support/process_control.h"
#include "test_support/program_folder.h"
#include "test_support/simulation.h"
#include "test_support/temp_folder.h"

// CommandLineHas finds a word inside an argument, case-sensitively, and the program path is left
// out of the search: --restarted counts as restart and xROAFIEx as ROAFIE, while Restart and
// roafie do not. SetupOnlyMode follows the ROAFIE match.
TEST(CommandLine, ArgumentsSearchedCaseSensitive) {
  struct Case {
    std::vector<std::string> line;  // program path first
    bool restart;
    bool setupOnly;
  };
  const Case cases[] = {
      {{"/opt/kx24/Kx24UDCvt", "restart"}, true, false},
      {{"/opt/kx24/Kx24UDCvt", "--restarted", "xROAFIEx"}, true, true},
      {{"/opt/kx24/Kx24UDCvt", "Restart", "roafie"}, false, false},
      // The program's own path is not a request: a folder name must not switch a mode on.
      {{"/work/restart-tests/ROAFIE/Kx24UDCvt"}, false, false},
      {{"/work/restart-tests/Kx24UDCvt", "ROAFIE"}, false, true},
      {{"./Kx24UDCvt"}, false, false},
  };
  for (const Case& c : cases) {
    // The words are copied because argv needs writable char pointers; those pointers point into
    // words, which must outlive the call.
    std::vector<char*> argv;
    std::vector<std::string> words = c.line;
    argv.reserve(words.size());
    for (std::string& word : words) argv.push_back(word.data());
    const AppModes modes = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(modes.CommandLineHas("restart"), c.restart) << modes.CommandLine;
    EXPECT_EQ(modes.CommandLineHas("ROAFIE"), c.setupOnly) << modes.CommandLine;
    EXPECT_EQ(modes.SetupOnlyMode, c.setupOnly) << modes.CommandLine;
  }
  // CommandLine joins the path and the arguments with one blank, and Arguments leaves the path
  // out; both keep the case as given.
  char program[] = "/opt/ROAFIE/Kx24UDCvt";
  char argument[] = "Restart";
  char* argv[] = {program, argument};
  const AppModes modes = ReadCommandLine(2, argv);
  EXPECT_EQ(modes.CommandLine, "/opt/ROAFIE/Kx24UDCvt Restart");
  EXPECT_EQ(modes.Arguments, std::vector<std::string>{"Restart"});
}

// A count above six becomes six, and zero, a negative or a non-number becomes one;
// SimulateHardware is set in each case, whatever the count.
TEST(SimulationFile, WriteReadAndLimits) {
  ProgramFolder program;
  kx24::WriteSimFile(true, 3, kx24::kSimulationFileName);
  EXPECT_EQ(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM"),
            "The existance of this file will force the dll to simulate the hardware calls\n"
            "[SIMULATED STREAM INFO]\r\nNumSimulatedCards=3\r\n");
  struct Case {
    const char* number;
    int32_t cards;
  };
  const Case cases[] = {{"3", 3}, {"9", 6}, {"0", 1}, {"-4", 1}, {"x", 1}};
  for (const Case& c : cases) {
    program.folder.Write("SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM", SimulationFileText(c.number));
    kx24::HardwareModes modes;
    kx24::ReadSimulationFile(modes);
    EXPECT_TRUE(modes.SimulateHardware);
    EXPECT_EQ(modes.NumSimulatedCards, c.cards) << c.number;
  }
  // After writing with false, reading turns SimulateHardware off though it started on, and the
  // logged configuration lists NONE.
  kx24::WriteSimFile(false, 3, kx24::kSimulationFileName);
  kx24::HardwareModes modes{.SimulateHardware = true};
  kx24::ReadSimulationFile(modes);
  EXPECT_FALSE(modes.SimulateHardware);
  kx24::LogHardwareConfiguration(modes);
  EXPECT_NE(
      program.Log().find(
          "------HARDWARE CONFIGURATION ASSIGNED AS FOLLOWS-----\r\n  Simulating the following cards \r\n"
          "   NONE\r\n\r\n------END HARDWARE CONFIGURATION ASSIGNED-----\r\n"),
      std::string::npos);
}

// The last of --simulate and --no-simulate wins, as --simulate N or --simulate=N, and other
// arguments are ignored. A count outside 1 to 6, an empty or missing count, or a bad count after a
// good one gives no request and a non-empty problem.
TEST(SimulationOption, ParsedFromTheArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<SimulationRequest> request;
    bool malformed;
  };
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{"ROAFIE", "--remote"}, std::nullopt, false},
      {{"--simulate", "4"}, SimulationRequest{true, 4}, false},
      {{"--simulate=1"}, SimulationRequest{true, 1}, false},
      {{"--no-simulate"}, SimulationRequest{false, 0}, false},
      {{"--simulate", "2", "--no-simulate"}, SimulationRequest{false, 0}, false},
      {{"--no-simulate", "--simulate=6", "ROAFIE"}, SimulationRequest{true, 6}, false},
      {{"--simulate", "7"}, std::nullopt, true},
      {{"--simulate", "0"}, std::nullopt, true},
      {{"--simulate=12"}, std::nullopt, true},
      {{"--simulate=", "3"}, std::nullopt, true},
      {{"--simulate"}, std::nullopt, true},
      {{"--simulate", "2", "--simulate", "x"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::string problem;
    const std::optional<SimulationRequest> request = ParseSimulationOption(c.arguments, problem);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(!problem.empty(), c.malformed) << shown << ": " << problem;
    // ASSERT, so a case with no expected request stops here before c.request is dereferenced
    // below.
    ASSERT_EQ(request.has_value(), c.request.has_value()) << shown;
    if (!request) continue;
    EXPECT_EQ(request->simulate, c.request->simulate) << shown;
    EXPECT_EQ(request->cards, c.request->cards) << shown;
  }
}

// A malformed option logs why and leaves the earlier file of four cards in place; an argument list
// with no option changes nothing.
TEST(SimulationOption, WritesOrRemovesTheFileAndLeavesItOnAMalformedOption) {
  ProgramFolder program;
  const std::string file = "SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM";
  ApplySimulationOption({"--simulate", "4"});
  EXPECT_NE(program.folder.Read(file).find("NumSimulatedCards=4\r\n"), std::string::npos);
  EXPECT_EQ(program.LogCount("Simulation file written for 4 cards from the command line"), 1);

  ApplySimulationOption({"--simulate", "9"});
  EXPECT_NE(program.folder.Read(file).find("NumSimulatedCards=4\r\n"), std::string::npos);
  EXPECT_EQ(program.LogCount("--simulate takes a number of cards from 1 to 6, not '9'"), 1);

  ApplySimulationOption({"ROAFIE"});
  EXPECT_TRUE(std::filesystem::exists(program.folder.File(file))) << "no option, no change";

  ApplySimulationOption({"--no-simulate"});
  EXPECT_FALSE(std::filesystem::exists(program.folder.File(file)));
  EXPECT_EQ(program.LogCount("Simulation file removed from the command line"), 1);
}

// Save writes the main window's record first, under the startup banner section, then one section
// per card and area; Load takes the per-card positions and visibility but not the per-card sizes.
TEST(WindowPositions, StoredAndReadBack) {
  ProgramFolder program;
  WindowPositions records{};
  SetDefaultPositions(records);
  EXPECT_EQ(records[SetupRecord(3)].width, 363);
  records[kMainWindowRecord] = {5, 6, 700, 140, false};
  records[SetupRecord(0)] = {300, 310, 1000, 999, true};
  SaveGlobalPositionInfo(records);
  const std::string file = program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos");
  // rfind from position 0 can only match at 0, so this checks that the file begins with the main
  // window's section.
  EXPECT_EQ(file.rfind("[KX24 Startup Banner]\r\nWasVisible=NO\r\n_ScreenPosX=5\r\n_ScreenPosY=6\r\n"
                       "_ScreenPosWidth=700\r\n_ScreenPosHeight=140\r\n[KX24 TOC Area Kx24Num_0]\r\n",
                       0),
            0u);
  EXPECT_NE(file.find("[KX24 DG Main Area Kx24Num_0]\r\nWasVisible=YES\r\nCard 1_ScreenPosX=300\r\n"),
            std::string::npos);
  EXPECT_NE(file.find("[KX24 FILE POKE Area Kx24Num_5]\r\nWasVisible=NO\r\nCard 6_ScreenPosX=40\r\n"),
            std::string::npos);
  // Defaults are restored first, so a field Load does not read shows its default afterwards, as
  // the width of 363 does.
  SetDefaultPositions(records);
  LoadGlobalPositionInfo(records);
  EXPECT_TRUE(records[kMainWindowRecord].WasVisible) << "the main window opens in any case";
  EXPECT_EQ(records[kMainWindowRecord].width, 700);
  EXPECT_EQ(records[SetupRecord(0)].left, 300);
  EXPECT_EQ(records[SetupRecord(0)].width, 363) << "per-card sizes are not read back";
  EXPECT_TRUE(records[SetupRecord(0)].WasVisible);
  // The second save keeps the previous file as the .BAK, the same bytes as the first save.
  SaveGlobalPositionInfo(records);
  EXPECT_EQ(program.folder.Read("SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos.BAK"), file);
}

// The clock argument is in seconds: 86400 × 342 + 3600 + 2.5 shows as 342 days, 01 hours, 00
// minutes and 02.500 seconds. A negative clock shows X digits, and a card count of 2 adds no card
// notice where 0 adds the no-cards one.
TEST(MainCaption, ModesClockAndCards) {
  AppModes app;
  app.FactoryMode = app.DebugMode = app.VeskeMode = true;
  EXPECT_EQ(MainCaptionText(app, {.SimulateHardware = true}, 86400.0 * 342 + 3600 + 2.5, 0),
            "Kx24UDCvt  Ver 2.12 FD(vm) SIMULATED      342:01:00:02.500       NO KX-24 CARDS FOUND ");
  EXPECT_EQ(MainCaptionText(AppModes(), {}, -1, 2), "Kx24UDCvt  Ver 2.12      XXX:XX:XX:XX.XXX");
}

TEST(CardStatus, Notices) {
  EXPECT_EQ(CardStatusText({}, nullptr, 0).text, "");
  const kx24::HardwareModes simulating{.SimulateHardware = true};
  EXPECT_EQ(CardStatusText(simulating, nullptr, 0).text, "Notice:: HW Simulated ");
  EXPECT_EQ(CardStatusText(simulating, nullptr, 0).color, 0x00FFFF) << "yellow";
}

// Worked numbers: 500107862016 / 1024000 = 488386.584, and 4000787030016 / 1024000 = 3907018.584,
// shown as 3907018.58. A drive type past the known ones gives the not-valid text.
TEST(PcInfo, SizesAndAffinity) {
  EXPECT_EQ(MegabytesText(500107862016.0), "488386.584");
  EXPECT_EQ(MegabytesText(4000787030016.0), "3907018.58");
  EXPECT_EQ(DriveTypeText(6), "RAM disk.");
  EXPECT_EQ(DriveTypeText(9), "The drive type is not valid.");
  uint32_t system = 0, process = 0;
  int32_t count = 0;
  // The process mask read here is what the last call sets again, so the test leaves the affinity
  // as it found it.
  ASSERT_TRUE(GetCpuAffinityInfo(system, count, process));
  EXPECT_GT(count, 0);
  EXPECT_FALSE(SetCpuAffinity(0)) << "a mask naming no processor is refused";
  EXPECT_TRUE(SetCpuAffinity(process));
}

// SetAppPriority is called with both flags true, and the log must hold the high priority line just
// once.
TEST(PcInfo, BlocksInTheLog) {
  ProgramFolder program;
  LogPcInfo();
  SetAppPriority(true, true);
  const std::string log = program.Log();
  for (const char* row :
       {"  PC INFO  ", ".......  O/S INFO .......", "  O/S Bits      : ", "  Platform ID   : (0)  Linux",
        ".......  PC MEMORY INFO .......", "  Memory (Total)              : ", ".......  DISK INFO .......",
        "  Number of Drives : ", ".......  CPU INFO .......",
        "  Number of processors        : ", " END PC INFO "})
    EXPECT_NE(log.find(row), std::string::npos) << row;
  EXPECT_EQ(program.LogCount("PRIORITY OF APPLICATION TO HIGH"), 1) << "high wins";
}

// The rows as Linux offers them, read from fixture files: real memory and swap, the address space
// as virtual memory, one row per disk (no memory file systems, no second mount of a disk), the
// kernel's removable flag, mount points with blanks, the processor type of the machine.
TEST(PcInfo, RowsFromFixtureFiles) {
  TempFolder folder;
  for (const char* sub : {"proc/self", "sys/block/sdb", "sys/block/nvme0n1", "sys/class/block",
                          "sys/devices/usb/block/sdb/sdb1", "sys/devices/pci/block/nvme0n1/nvme0n1p1", "root",
                          "with space", "efi"})
    folder.MakeFolder(sub);
  // Values are in kB; the expected rows multiply by 1024 before MegabytesText.
  folder.Write("proc/meminfo",
               "MemTotal:       16384000 kB\nMemAvailable:    8192000 kB\nSwapTotal:       2048000 kB\n"
               "SwapFree:        1024000 kB\nCommitLimit:    10240000 kB\n");
  folder.Write("proc/self/status", "Name:\tKx24UDCvt\nVmSize:\t  1024000 kB\n");
  // sda2 is mounted twice, giving one row; tmpfs and cgroup2 give none; \040 is how /proc/mounts
  // escapes a blank; efi is also the mount point of nvme0n1p1, whose row is the one checked below.
  folder.Write("proc/mounts", "/dev/sda2 " + folder.File("root") + " ext4 rw 0 0\n" + "/dev/sda2 " +
                                  folder.File("efi") + " ext4 rw 0 0\n" +  // a bind mount
                                  "tmpfs " + folder.File("root") + " tmpfs rw 0 0\n" +
                                  "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n" + "/dev/sdb1 " +
                                  folder.File("with\\040space") + " vfat rw 0 0\n" + "/dev/nvme0n1p1 " +
                                  folder.File("efi") + " vfat rw 0 0\n");
  // Each partition's folder holds a partition file, and the class/block links lead from a
  // partition to it under its disk, where removable reads 1 for sdb and 0 for nvme0n1.
  folder.Write("sys/devices/usb/block/sdb/sdb1/partition", "1\n");
  folder.Write("sys/devices/pci/block/nvme0n1/nvme0n1p1/partition", "1\n");
  folder.Write("sys/block/sdb/removable", "1\n");
  folder.Write("sys/block/nvme0n1/removable", "0\n");
  std::filesystem::create_directory_symlink("../../devices/usb/block/sdb/sdb1",
                                            folder.File("sys/class/block/sdb1"));
  std::filesystem::create_directory_symlink("../../devices/pci/block/nvme0n1/nvme0n1p1",
                                            folder.File("sys/class/block/nvme0n1p1"));
  folder.Write("proc/cpuinfo",
               "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 2.00GHz\n\n");
  folder.Write("os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  const std::string text = PcInfoText({folder.File("proc"), folder.File("sys"), folder.File("os-release")});
  auto row = [&text](const std::string& wanted) {
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
  };
  row("  Memory (Total)              : " + MegabytesText(16384000.0 * 1024) + " MB ");
  row("  Page(Swap)File (Total)      : " + MegabytesText(2048000.0 * 1024) + " MB ");
  row("  Page(Swap)File (Available)  : " + MegabytesText(1024000.0 * 1024) + " MB ");
  EXPECT_EQ(text.find("  Virtual Memory (Total)      : " + MegabytesText(10240000.0 * 1024)),
            std::string::npos)
      << "not the commit limit";
  row("Disk " + folder.File("root") + "\r\n");
  row("Disk " + folder.File("with space") + "\r\n  Total Space");
  row("  Number of Drives : 3\r\n");  // sda2 once, sdb1, nvme0n1p1; no tmpfs, no cgroup
  const size_t usb = text.find("Disk " + folder.File("with space"));
  EXPECT_NE(text.find("Drive Type  : Removable.", usb), std::string::npos);
  const size_t efi = text.find("Disk " + folder.File("efi"));
  ASSERT_NE(efi, std::string::npos);
  // The first Drive Type after the efi row must be Fixed: a vfat partition on a disk whose
  // removable flag is 0.
  EXPECT_EQ(text.find("Drive Type  : Fixed.", efi), text.find("Drive Type  : ", efi))
      << "an internal vfat partition";
  row("  O/S Name      : Debian GNU/Linux 12 (bookworm)");
  row("  Processor name              : Test CPU @ 2.00GHz");
  // The processor type row depends on the machine running the test, so it is checked only on
  // x86_64.
  utsname system{};
  uname(&system);
  if (std::string(system.machine) == "x86_64") row("  Processor type              : x86-64 (AMD64)");
}

// A started program gives a positive handle that StopProgram sets back to 0; a start that fails
// leaves the handle at 0.
TEST(StartProgram, RunsAndStops) {
  ProcessHandle handle = 0;
  ASSERT_TRUE(StartProgram("/bin/sleep", "30", true, handle));
  EXPECT_GT(handle, 0);
  StopProgram(handle);
  EXPECT_EQ(handle, 0);
  EXPECT_FALSE(StartProgram("/nonexistent/tool.Exe", "", true, handle));
  EXPECT_EQ(handle, 0);
}
