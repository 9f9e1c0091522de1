/*
 * Tests the error log in two layers. The first layer drives veskerrorlog directly: its byte-exact
 * line layout (a number field, a day-of-year time stamp, the text and CR LF), its fallbacks when
 * the timer or line lock is held, its timer reinit after a year, and its rotation at a size
 * ceiling. The second layer is the ErrLog* functions, which act on one installed log. They run
 * through the ErrorLogInFolder fixture, which changes into a temporary program folder, starts the
 * log there and ends it on tear down. Message boxes and tones are read back from recorders the
 * fixture holds, and echoed lines are read from a pipe.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "fake_time.h"
#include "platform/working_directory.h"
#include "support/error_log.h"
#include "support/speaker.h"
#include "test_support/recording.h"
#include "test_support/temp_folder.h"

namespace {

// Splits the log's bytes at each CR LF and drops the CR LF. A trailing piece without CR LF is not
// returned and fails the check: "a\r\nb" yields {"a"} plus a failure, while empty input yields no
// lines and passes.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
  return lines;
}

// Runs ErrLogStart in a folder and ErrLogEnd at the end of the test.
class ErrorLogInFolder : public ::testing::Test {
 protected:
  // The log folder is given with backslashes and is looked for under the folder changed into, so
  // the directory change must come first. The returned log is kept for the tests that ask its
  // Path.
  void StartIn(const std::string& programFolder) {
    ASSERT_TRUE(platform::ChangeDirectory(programFolder));
    log = ErrLogStart(false, "2.12", nullptr, "Kx24UDCvt", "\\SYSTEM\\ERLOGS\\", "Kx24UDCvt");
  }
  // Ends the log even when the test already ended it, then leaves the temporary folder so it can
  // be removed.
  void TearDown() override {
    ErrLogEnd(false);
    platform::ChangeDirectory("/");
  }
  TempFolder folder;
  std::unique_ptr<veskerrorlog> log;
  // Tests read the boxes and tones that these two recorded during the ErrLog calls.
  ScriptedOperator operatorStub;
  RecordingToneOutput tones;
};

}  // namespace

// The number field is six digits with the sign inside them (-1 gives "-00001"), and it widens
// rather than cuts (1234567, INT32_MIN). Day 342 is 8 December 2023, counting 1 January as day 1:
// 334 days of January to November plus 8. The fraction .123456 is the 123 ms start plus the
// 0.000456 s advance.
TEST(VeskErrorLog, LineIsByteExact) {
  TempFolder folder;
  FakeTime time;
  time.now = {2023, 12, 8, 14, 5, 9, 123};
  {
    veskerrorlog log(folder.File("x.Log"), time);
    time.Advance(0.000456);
    log.WriteLine("Startup - DoWsaStartUp()", 0);
    log.WriteLine("", 0);
    log.WriteLine("card", 255);
    log.WriteLine("neg", -1);
    log.WriteLine("abnormal", 5000);
    log.WriteLine("wide", 1234567);
    log.WriteLine("lowest", INT32_MIN);
  }
  // Read after the block, so the log was destroyed and its file closed first.
  EXPECT_EQ(folder.Read("x.Log"),
            "000000  342:14:05:09.123456  Startup - DoWsaStartUp()\r\n"
            "000000  342:14:05:09.123456  \r\n"
            "000255  342:14:05:09.123456  card\r\n"
            "-00001  342:14:05:09.123456  neg\r\n"
            "005000  342:14:05:09.123456  abnormal\r\n"
            "1234567  342:14:05:09.123456  wide\r\n"
            "-2147483648  342:14:05:09.123456  lowest\r\n");
}

// 1 January is day 001 and 31 December of the leap year 2024 is day 366. Each log is closed before
// its file is read.
TEST(VeskErrorLog, DayFieldAtTheEndsOfTheYear) {
  TempFolder folder;
  FakeTime time;
  time.now = {2023, 1, 1, 0, 0, 0, 0};
  veskerrorlog january(folder.File("a.Log"), time);
  january.WriteLine("", 0);
  january.CloseFile();
  time.now = {2024, 12, 31, 23, 59, 59, 0};
  veskerrorlog december(folder.File("b.Log"), time);
  december.WriteLine("", 0);
  december.CloseFile();
  EXPECT_EQ(folder.Read("a.Log"), "000000  001:00:00:00.000000  \r\n");
  EXPECT_EQ(folder.Read("b.Log"), "000000  366:23:59:59.000000  \r\n");
}

// Time is counted on from the opening: 31 December (day 365) 23:00 plus 3610 s shows as day 366
// 00:00:10. One more day would be day 367, which makes the log restart its timer. The line that
// caused the restart carries the note, and the next line does not.
TEST(VeskErrorLog, NewYearRestartsTheTimerAfter367Days) {
  TempFolder folder;
  FakeTime time;
  time.now = {2023, 12, 31, 23, 0, 0, 0};  // day 365 of a year of 365 days
  veskerrorlog log(folder.File("y.Log"), time);
  time.Advance(3600 + 10);  // 1 January 00:00:10, still counted on from the old year
  log.WriteLine("a", 0);
  time.Advance(86400);  // 2 January 00:00:10: past 367 days
  // Setting the date after the advance makes the restarted timer read 2 January, so the stamp
  // becomes day 002.
  time.now = {2024, 1, 2, 0, 0, 10, 0};
  log.WriteLine("b", 0);
  log.WriteLine("c", 0);
  log.CloseFile();
  const std::vector<std::string> lines = Lines(folder.Read("y.Log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "000000  366:00:00:10.000000  a");
  EXPECT_EQ(lines[1], "000000  002:00:00:10.000000  b  >>>> HAD TO REINIT ErrorLog TIMER");
  EXPECT_EQ(lines[2], "000000  002:00:00:10.000000  c");
}

// The thread holds the timer's reading lock for 150 ms and the write comes about 30 ms in, so it
// meets a held lock. It still writes its line, stamped with the untouched FakeTime reading and
// marked with the CPU-time note.
TEST(VeskErrorLog, TimerLockNotHadGivesAFreshTimer) {
  TempFolder folder;
  FakeTime time;
  veskerrorlog log(folder.File("z.Log"), time);
  std::thread holder([&] {
    std::lock_guard<std::timed_mutex> hold(log.Timer().ReadingLock());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  log.WriteLine("x", 0);
  holder.join();
  log.CloseFile();
  EXPECT_EQ(folder.Read("z.Log"), "000000  342:14:05:09.000000  x  >>>> HAD TO USE THE CPU TIME\r\n");
}

// The test holds LineLock for 250 ms and joins the writer inside that scope, so the writer must
// return without ever getting the lock. Its line is dropped and only "kept" reaches the file.
TEST(VeskErrorLog, WriterWaitingPast100msLosesItsLine) {
  TempFolder folder;
  veskerrorlog log(folder.File("w.Log"));
  {
    std::lock_guard<std::timed_mutex> hold(log.LineLock());
    std::thread writer([&] { log.WriteLine("lost", 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    writer.join();
  }
  log.WriteLine("kept", 0);
  log.CloseFile();
  const std::vector<std::string> lines = Lines(folder.Read("w.Log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("kept"), std::string::npos);
}

// Each of two threads writes 500 lines of 200 identical letters. Every line must match the whole
// pattern with a single letter throughout, and there must be 1000 lines, so none was split, mixed
// or lost. Six digits hold because the numbers run 0 to 499.
TEST(VeskErrorLog, ConcurrentWritersNeverInterleave) {
  TempFolder folder;
  veskerrorlog log(folder.File("c.Log"));
  auto writer = [&](char letter) {
    for (int i = 0; i < 500; ++i) log.WriteLine(std::string(200, letter), i);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  log.CloseFile();
  const std::regex line(R"(\d{6}  \d{3}:\d{2}:\d{2}:\d{2}\.\d{6}  (a{200}|b{200}))");
  const std::vector<std::string> lines = Lines(folder.Read("c.Log"));
  EXPECT_EQ(lines.size(), 1000u);
  for (const std::string& text : lines) ASSERT_TRUE(std::regex_match(text, line)) << text;
}

// Six number digits, two spaces, a 19-character stamp such as "342:14:05:09.123456", two spaces,
// the text and CR LF make 40031 bytes, so nothing of the text was cut.
TEST(VeskErrorLog, LongTextIsKeptWhole) {
  TempFolder folder;
  veskerrorlog log(folder.File("l.Log"));
  log.WriteLine(std::string(40000, 'x'), 0);
  log.CloseFile();
  EXPECT_EQ(folder.Read("l.Log").size(), 6 + 2 + 19 + 2 + 40000 + 2u);
}

// A run that logs in a loop reaches the ceiling: one line ends the file, which is kept as the
// .BAK, and a new log begins with a line saying where the lines before are. However long the
// flood, the files kept stay within kKeptLogFiles times the ceiling, and the newest lines are there.
TEST(VeskErrorLog, AtItsCeilingTheLogIsKeptAndANewOneBegins) {
  TempFolder folder;
  const std::string path = folder.File("x.Log");
  const std::string text(1000, 'x');
  // 1000 lines of over a thousand bytes each, about a megabyte, against a 64 KiB ceiling force
  // many rotations.
  constexpr uint64_t kCeiling = uint64_t{64} * 1024;
  {
    veskerrorlog log(path, platform::SystemTime(), kCeiling);
    for (int i = 0; i < 1000; ++i) log.WriteLine(text + std::to_string(i), 1);
    // Having rotated at least kKeptLogFiles times means the oldest files had to be dropped, so the
    // count and size checks below test the limit.
    EXPECT_GE(log.Rotations(), kKeptLogFiles) << "the flood went past every file kept";
    log.WriteLine("the last line of the flood", 2);
  }
  uint64_t total = 0;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++files;
    total += entry.file_size();
  }
  // Every entry in the folder is counted, so no extra file may be left behind.
  EXPECT_EQ(files, static_cast<size_t>(kKeptLogFiles));
  EXPECT_LE(total, kKeptLogFiles * kCeiling);
  const std::vector<std::string> current = Lines(folder.Read("x.Log"));
  ASSERT_GE(current.size(), 2u);
  EXPECT_TRUE(current.front().ends_with(kLogContinuedText)) << current.front();
  EXPECT_TRUE(current.back().ends_with("the last line of the flood")) << current.back();
  for (const char* kept : {"x.Log.BAK", "x.Log.1", "x.Log.2"}) {
    SCOPED_TRACE(kept);
    const std::vector<std::string> lines = Lines(folder.Read(kept));
    ASSERT_FALSE(lines.empty());
    // The closing line of each kept file carries number 255, unlike the flood lines numbered 1.
    EXPECT_TRUE(lines.back().starts_with("000255  ")) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(kLogCeilingText)) << "every file ends readable, saying why";
    EXPECT_LE(folder.Read(kept).size(), kCeiling);
  }
  // The line numbers run on from file to file: nothing between .BAK and the log was lost.
  const std::vector<std::string> backup = Lines(folder.Read("x.Log.BAK"));
  // The last line of the .BAK is its ceiling line, so the line before it is the last flood line.
  // In the current log the first line is the continuation note, so the next one is the first flood
  // line after it. The digits after the last 'x' are the loop index, for example "...x417" in the
  // backup and then "...x418" in the log.
  const std::string& lastBefore = backup[backup.size() - 2];
  const std::string& firstAfter = current[1];
  EXPECT_EQ(std::stoi(firstAfter.substr(firstAfter.rfind('x') + 1)),
            std::stoi(lastBefore.substr(lastBefore.rfind('x') + 1)) + 1);
}

// The stale "old run" line must be gone. After a start, one line and an end, the file holds
// exactly the start banner, the version passed to ErrLogStart, the line and the end banner.
// StartDir must report the folder StartIn changed into.
TEST_F(ErrorLogInFolder, StartWritesBannersInTheLogFolderAndTruncatesTheLastRun) {
  folder.MakeFolder("SYSTEM/ERLOGS");
  folder.Write("SYSTEM/ERLOGS/Kx24UDCvt.Log", "old run\r\n");
  StartIn(folder.path());
  EXPECT_EQ(StartDir(), folder.path());
  ErrLogLine("step", 0);
  ErrLogEnd(false);
  const std::vector<std::string> lines = Lines(folder.Read("SYSTEM/ERLOGS/Kx24UDCvt.Log"));
  ASSERT_EQ(lines.size(), 4u);
  // 29 skips the number field, the stamp and both two-space gaps (6 + 2 + 19 + 2).
  EXPECT_EQ(lines[0].substr(29), "------------------PROGRAM START--------------------");
  EXPECT_EQ(lines[1].substr(29), "Program Version 2.12");
  EXPECT_EQ(lines[2].substr(29), "step");
  EXPECT_EQ(lines[3].substr(29), "------------------PROGRAM END--------------------");
  // After ErrLogEnd no log stays installed.
  EXPECT_EQ(InstalledErrorLog(), nullptr);
}

// What a start leaves of the previous run's log and of the .BAK before it.
struct PreviousLogCase {
  const char* name;
  std::optional<std::string> log;     // the previous run's log, when there was one
  std::optional<std::string> backup;  // the .BAK before this start, when there was one
  // The spelling used both to write the file and to read it back. The lowercase case checks that a
  // start finds the .BAK regardless of case and leaves the result under that spelling.
  const char* backupName;             // as the folder spells it
  // nullopt means no backup file may exist after the start.
  std::optional<std::string> expectedBackup;
};

class PreviousLog : public ErrorLogInFolder, public ::testing::WithParamInterface<PreviousLogCase> {};

TEST_P(PreviousLog, BecomesTheBackupBeforeTheNewLogStarts) {
  const PreviousLogCase& c = GetParam();
  folder.MakeFolder("SYSTEM/ERLOGS");
  const std::string logFolder = "SYSTEM/ERLOGS/";
  if (c.log) folder.Write(logFolder + "Kx24UDCvt.Log", *c.log);
  if (c.backup) folder.Write(logFolder + c.backupName, *c.backup);
  StartIn(folder.path());
  ErrLogEnd(false);

  const std::string backupPath = folder.File(logFolder + c.backupName);
  // F_OK only tests that the file exists, which must match whether a backup is expected.
  EXPECT_EQ(access(backupPath.c_str(), F_OK) == 0, c.expectedBackup.has_value());
  if (c.expectedBackup) {
    EXPECT_EQ(folder.Read(logFolder + c.backupName), *c.expectedBackup);
  }
  const std::vector<std::string> lines = Lines(folder.Read(logFolder + "Kx24UDCvt.Log"));
  // Start banner, version and end banner only: nothing of the previous run carries over.
  ASSERT_EQ(lines.size(), 3u) << "the new log starts empty";
  EXPECT_EQ(lines[0].substr(29), "------------------PROGRAM START--------------------");
  // Nothing else appears in the folder: the log, at most one backup, and the older backup as .1
  // when a non-empty log pushed it on.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.File(logFolder)))
    ++files;
  // Only a non-empty previous log moves an existing .BAK on to .1. An empty log leaves the older
  // .BAK in place, as the last case expects.
  const bool pushedOn = c.backup && c.log && !c.log->empty();
  EXPECT_EQ(files, (c.expectedBackup ? 2u : 1u) + (pushedOn ? 1u : 0u));
  if (pushedOn) {
    EXPECT_EQ(folder.Read(logFolder + "Kx24UDCvt.Log.1"), *c.backup) << "two restarts do not lose a log";
  }
}

INSTANTIATE_TEST_SUITE_P(
    ErrorLog, PreviousLog,
    ::testing::Values(PreviousLogCase{"FirstRunMakesNoBackup", std::nullopt, std::nullopt,
                                      "Kx24UDCvt.Log.BAK", std::nullopt},
                      PreviousLogCase{"LastRunBecomesTheBackup", "last run\r\n", std::nullopt,
                                      "Kx24UDCvt.Log.BAK", "last run\r\n"},
                      PreviousLogCase{"OlderBackupMovesOn", "last run\r\n", "older run\r\n",
                                      "Kx24UDCvt.Log.BAK", "last run\r\n"},
                      PreviousLogCase{"BackupFoundWithoutRegardToCase", "last run\r\n", "older run\r\n",
                                      "kx24udcvt.log.bak", "last run\r\n"},
                      PreviousLogCase{"EmptyLogKeepsTheOlderBackup", "", "older run\r\n", "Kx24UDCvt.Log.BAK",
                                      "older run\r\n"}),
    [](const ::testing::TestParamInfo<PreviousLogCase>& testInfo) {
      // Each case's name becomes the test name suffix, so names hold no spaces.
      return std::string(testInfo.param.name);
    });

// With no SYSTEM/ERLOGS folder the log goes in the start folder itself. Once a folder spelt
// "system/ErLogs" exists, the next start finds it despite the different case.
TEST_F(ErrorLogInFolder, FallsBackToTheStartFolderAndFindsFoldersWithoutRegardToCase) {
  StartIn(folder.path());
  EXPECT_EQ(log->Path(), folder.File("Kx24UDCvt.Log"));
  ErrLogEnd(false);
  folder.MakeFolder("system/ErLogs");
  StartIn(folder.path());
  EXPECT_EQ(log->Path(), folder.File("system/ErLogs/Kx24UDCvt.Log"));
}

// Boxes show only where the last argument is true, so the two CrLf calls show none. Tones follow
// the kind of line: none for info, two for a warning, and the same five-step pattern for each
// error whether or not a box shows.
TEST_F(ErrorLogInFolder, LineFamilySoundsWritesThenShowsBoxes) {
  StartIn(folder.path());
  ErrLogInfo("info", 0, true);
  ErrLogInfoCrLf("abc", 0, false);
  ErrLogWarning("careful", 3, true);
  ErrLogError("broken", 255, true);
  ErrLogErrorCrLf("rows", 1, false);
  ErrLogEnd(false);

  const std::string bytes = folder.Read("Kx24UDCvt.Log");
  // The CrLf variants add an empty line after their text in the file.
  EXPECT_NE(bytes.find("  abc\r\n\r\n"), std::string::npos) << "CrLf variants leave an empty line";
  EXPECT_NE(bytes.find("000003  "), std::string::npos);
  ASSERT_EQ(operatorStub.boxes.size(), 3u);
  EXPECT_EQ(operatorStub.boxes[0].caption, "INFO");
  EXPECT_EQ(operatorStub.boxes[1].caption, "WARNING");
  EXPECT_EQ(operatorStub.boxes[1].icon, BoxIcon::Warning);
  EXPECT_EQ(operatorStub.boxes[2].caption, "ERROR");
  EXPECT_EQ(operatorStub.boxes[2].text, "broken");
  const std::vector<std::string> expected = {
      "tone 800 50", "tone 700 50",                                              // warning
      "tone 100 50", "tone 250 10", "pause 100", "tone 100 50", "tone 250 10",   // error
      "tone 100 50", "tone 250 10", "pause 100", "tone 100 50", "tone 250 10"};  // error CrLf
  EXPECT_EQ(tones.played, expected);
}

// Under systemd the journal reads standard error: each line once, with its priority, one line
// per entry even when the text carries line ends; the file keeps its own bytes.
TEST_F(ErrorLogInFolder, EchoGivesEachLineItsPriority) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Echo is set before the start so the banners are echoed too.
  ErrLogEchoTo(pipeFds[1]);
  StartIn(folder.path());
  ErrLogInfo("info", 0, false);
  ErrLogWarning("careful", 3, false);
  ErrLogError("broken", 255, false);
  ErrLogErrorCrLf("rows", 1, false);
  ErrLogLine("plain", 0);
  ErrLogEnd(false);
  // Echo is turned off and the write end closed so the read loop below reaches end of file instead
  // of waiting.
  ErrLogEchoTo(-1);
  close(pipeFds[1]);
  std::string echoed;
  char chunk[4096];
  for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
    echoed.append(chunk, static_cast<size_t>(got));
  close(pipeFds[0]);

  // The stamp follows the real clock, so it is replaced with T before comparing. The prefixes <6>,
  // <4> and <3> are the syslog priorities for info, warning and error.
  const std::regex stamp("[0-9]{3}:[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}");
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = echoed.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(std::regex_replace(echoed.substr(start, end - start), stamp, "T"));
  const std::vector<std::string> expected = {
      "<6>000000  T  ------------------PROGRAM START--------------------",
      "<6>000000  T  Program Version 2.12",
      "<6>000000  T  info",
      "<4>000003  T  careful",
      "<3>000255  T  broken",
      "<3>000001  T  rows",
      "<6>000000  T  plain",
      "<6>000000  T  ------------------PROGRAM END--------------------"};
  EXPECT_EQ(lines, expected);
  // The CrLf error echoes as one line with no CR and no empty line after it.
  EXPECT_EQ(echoed.find('\r'), std::string::npos);
  EXPECT_NE(folder.Read("Kx24UDCvt.Log").find("  rows\r\n\r\n"), std::string::npos)
      << "the file is unchanged";
}

TEST_F(ErrorLogInFolder, NoEchoUnlessAsked) {
  int pipeFds[2];
  // O_NONBLOCK makes a read of the empty pipe fail at once with -1 instead of waiting.
  ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
  ErrLogEchoTo(pipeFds[1]);
  // Echo turned off before the start must leave the pipe untouched.
  ErrLogEchoTo(-1);
  StartIn(folder.path());
  ErrLogError("broken", 255, false);
  char byte;
  EXPECT_EQ(read(pipeFds[0], &byte, 1), -1) << "nothing was written";
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// With no log started, ErrLogInfo's box does not show, while ErrLogError and ErrLogInfoCrLf show
// theirs, the CrLf text keeping its line end.
TEST_F(ErrorLogInFolder, WithoutALogOnlyTheNonInfoBoxesShow) {
  ErrLogInfo("info", 0, true);
  ErrLogError("broken", 0, true);
  ErrLogInfoCrLf("rows", 0, true);
  ASSERT_EQ(operatorStub.boxes.size(), 2u);
  EXPECT_EQ(operatorStub.boxes[0].caption, "ERROR");
  EXPECT_EQ(operatorStub.boxes[1].text, "rows\r\n");
}

// The speaker switch stops only the tones; the box and the logged line remain.
TEST_F(ErrorLogInFolder, SilencedSpeakerStillLogsAndShows) {
  StartIn(folder.path());
  SetSpeakerOn(false);
  ErrLogError("quiet", 0, true);
  EXPECT_TRUE(tones.played.empty());
  EXPECT_EQ(operatorStub.boxes.size(), 1u);
  EXPECT_NE(folder.Read("Kx24UDCvt.Log").find("quiet"), std::string::npos);
}

// The test leaves the start folder, yet after ErrLogLine the working directory is that folder
// again.
TEST_F(ErrorLogInFolder, LineFunctionsReturnToTheStartFolder) {
  StartIn(folder.path());
  ASSERT_TRUE(platform::ChangeDirectory("/"));
  ErrLogLine("x", 0);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(std::string(here), folder.path());
}

// With no names there is no path. With a first name but a log folder absent under /x, the path
// falls back to /x with the file named LogFile.Log.
TEST(ErrLogPath, NoNamesNoLog) {
  EXPECT_FALSE(ErrLogPath("/x", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(*ErrLogPath("/x", "A", "\\missing\\", std::nullopt), "/x/LogFile.Log");
}

// Code 2 gives the system's text for it, while a code with no known text gets the numbered
// fallback message.
TEST(Csysermsg, KnownAndUnknownCodes) {
  EXPECT_EQ(Csysermsg(2).text(), "No such file or directory");
  EXPECT_EQ(Csysermsg(987654).text(), "Error 987654 occurred (no further info)");
}
