/*
 * Tests for the INI settings helpers and the file utilities around them. The helpers cover typed
 * writers and readers by section and key, committing, backup and copy, a line reader and writer,
 * listing files by extension, and upper-casing a file name. Each test works in a fresh temporary
 * folder and checks the exact bytes on disk, laid out as "[S]\r\nk=value\r\n". A reader returns
 * false and leaves its output as it was for a missing file or key. It does the same for a value
 * that does not convert, and for the text "BOGUS SECTION or KEY".
 */
#include <unistd.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "settings_file/settings_file.h"
#include "test_support/recording.h"
#include "test_support/temp_folder.h"

namespace {

class SettingsFile : public ::testing::Test {
 protected:
  TempFolder folder;
  // This is initialised from folder, so folder must stay declared first.
  std::string file = folder.File("Test.ini");
};

}  // namespace

// Base 16 pads to 8 digits (255 gives 000000FF), base 2 to 32, and base 8 to 11 (8 gives
// 00000000010). Base 10 is not padded, and base 7 falls back to plain decimal: 12 gives "12".
// Doubles get nine decimals, but the ten-digit integer part of 1234567890.5 leaves seven.
TEST_F(SettingsFile, WrittenFormsAreExact) {
  struct Case {
    std::function<void(const std::string&)> write;
    const char* stored;
  };
  const Case cases[] = {
      {[](auto& f) { WriteIniInt(f, "S", "k", -2147483648); }, "-2147483648"},
      {[](auto& f) { WriteIniInt(f, "S", "k", 42); }, "42"},
      {[](auto& f) { WriteIniIntBase(f, "S", "k", 16, 255); }, "000000FF"},
      {[](auto& f) { WriteIniIntBase(f, "S", "k", 16, 0xFFFFFFFF); }, "FFFFFFFF"},
      {[](auto& f) { WriteIniIntBase(f, "S", "k", 2, 0xFFFFFFFF); }, "11111111111111111111111111111111"},
      {[](auto& f) { WriteIniIntBase(f, "S", "k", 2, 5); }, "00000000000000000000000000000101"},
      {[](auto& f) { WriteIniIntBase(f, "S", "k", 8, 8); }, "00000000010"},
      {[](auto& f) { WriteIniIntBase(f, "S", "k", 10, 0xFFFFFFFF); }, "4294967295"},
      {[](auto& f) { WriteIniIntBase(f, "S", "k", 7, 12); }, "12"},
      {[](auto& f) { WriteIniDouble(f, "S", "k", 1234567890.5); }, "1234567890.5000000"},
      {[](auto& f) { WriteIniDouble(f, "S", "k", 0); }, "0.000000000"},
      {[](auto& f) { WriteIniDouble(f, "S", "k", -0.25); }, "-0.250000000"},
      {[](auto& f) { WriteIniDouble(f, "S", "k", 70e6); }, "70000000.000000000"},
      {[](auto& f) { WriteIniYesNo(f, "S", "k", true); }, "YES"},
      {[](auto& f) { WriteIniYesNo(f, "S", "k", false); }, "NO"},
      {[](auto& f) { WriteIniText(f, "S", "k", "any text"); }, "any text"},
  };
  for (const Case& c : cases) {
    c.write(file);
    // Each case writes the same key, and the file holds only the latest value.
    EXPECT_EQ(folder.Read("Test.ini"), std::string("[S]\r\nk=") + c.stored + "\r\n");
  }
}

// An empty value counts as present: text reads "", the number readers give 0, and YesNo gives
// false.
TEST_F(SettingsFile, ReadersTellAbsentFromPresent) {
  folder.Write("Test.ini",
               "[S]\r\nempty=\r\nbogus=BOGUS SECTION or KEY\r\nyes=YES\r\nlower=yes\r\n"
               "int=12abc\r\ndbl=1,5\r\nhex=ff\r\nhex0x=0xFF\r\nhex8=000000FF\r\nneg=-7\r\n");
  std::string text = "untouched";
  EXPECT_TRUE(ReadIniText(file, "S", "empty", text));
  EXPECT_EQ(text, "");
  int32_t number = 99;
  EXPECT_TRUE(ReadIniInt(file, "S", "empty", number));
  EXPECT_EQ(number, 0);
  double real = 9.5;
  EXPECT_TRUE(ReadIniDouble(file, "S", "empty", real));
  EXPECT_EQ(real, 0);
  bool flag = true;
  EXPECT_TRUE(ReadIniYesNo(file, "S", "empty", flag));
  EXPECT_FALSE(flag);

  // The value "BOGUS SECTION or KEY", a missing key and a missing file all read as absent.
  text = "untouched";
  EXPECT_FALSE(ReadIniText(file, "S", "bogus", text));
  EXPECT_EQ(text, "untouched");
  EXPECT_FALSE(ReadIniText(file, "S", "missing", text));
  EXPECT_FALSE(ReadIniText(folder.File("none.ini"), "S", "empty", text));

  flag = false;
  EXPECT_TRUE(ReadIniYesNo(file, "S", "yes", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(ReadIniYesNo(file, "S", "lower", flag));
  // Only upper-case YES is true; "yes" reads as present but false.
  EXPECT_FALSE(flag) << "only YES is true";

  number = 99;
  // "12abc" converts only in part, and "1,5" has a comma, so both are refused.
  EXPECT_FALSE(ReadIniInt(file, "S", "int", number));
  EXPECT_EQ(number, 99) << "output untouched when the value does not convert";
  real = 9.5;
  EXPECT_FALSE(ReadIniDouble(file, "S", "dbl", real));
  EXPECT_EQ(real, 9.5);
  EXPECT_TRUE(ReadIniInt(file, "S", "neg", number));
  EXPECT_EQ(number, -7);

  // Base 16 accepts bare, 0x-prefixed and zero-padded digits alike.
  for (const char* key : {"hex", "hex0x", "hex8"}) {
    uint32_t value = 0;
    EXPECT_TRUE(ReadIniIntBase(file, "S", key, 16, value)) << key;
    EXPECT_EQ(value, 255u) << key;
  }
}

TEST_F(SettingsFile, RoundTripsEveryType) {
  WriteIniInt(file, "A", "int", -12345);
  WriteIniIntBase(file, "A", "mask", 16, 0xC000);
  WriteIniIntBase(file, "A", "bits", 2, 0xA5);
  WriteIniDouble(file, "B", "hz", 4800000.25);
  WriteIniYesNo(file, "B", "flag", true);
  WriteIniText(file, "B", "name", "Card 1");
  EXPECT_TRUE(CommitIniFile(file));
  int32_t i = 0;
  uint32_t mask = 0, bits = 0;
  double hz = 0;
  bool flag = false;
  std::string name;
  // Section and key names match without regard to case.
  ASSERT_TRUE(ReadIniInt(file, "a", "INT", i));
  ASSERT_TRUE(ReadIniIntBase(file, "A", "mask", 16, mask));
  ASSERT_TRUE(ReadIniIntBase(file, "A", "bits", 2, bits));
  ASSERT_TRUE(ReadIniDouble(file, "B", "hz", hz));
  ASSERT_TRUE(ReadIniYesNo(file, "B", "flag", flag));
  ASSERT_TRUE(ReadIniText(file, "B", "name", name));
  EXPECT_EQ(i, -12345);
  EXPECT_EQ(mask, 0xC000u);
  EXPECT_EQ(bits, 0xA5u);
  EXPECT_EQ(hz, 4800000.25);
  EXPECT_TRUE(flag);
  EXPECT_EQ(name, "Card 1");
  // Sections appear in the order first written, and the base-2 value is padded to 32 digits.
  EXPECT_EQ(folder.Read("Test.ini"),
            "[A]\r\nint=-12345\r\nmask=0000C000\r\nbits=00000000000000000000000010100101\r\n"
            "[B]\r\nhz=4800000.250000000\r\nflag=YES\r\nname=Card 1\r\n");
}

// A double that is not a finite decimal number reads as absent, and none is ever written.
TEST_F(SettingsFile, NonFiniteDoublesNeitherReadNorWritten) {
  folder.Write("Test.ini",
               "[S]\r\nnan=nan\r\ninf=inf\r\nminf=-Infinity\r\nbig=1e400\r\n"
               "hex=0x1p20\r\nNan=Nan\r\nzero=-0\r\n");
  // The hex float 0x1p20 is finite but still refused, as is 1e400, which overflows.
  for (const char* key : {"nan", "inf", "minf", "big", "hex", "Nan"}) {
    double value = 2.5;
    EXPECT_FALSE(ReadIniDouble(file, "S", key, value)) << key;
    EXPECT_EQ(value, 2.5) << key;
  }
  double zero = 1;
  // "-0" reads as present and equals zero.
  EXPECT_TRUE(ReadIniDouble(file, "S", "zero", zero));
  EXPECT_EQ(zero, 0.0);
  const std::string before = folder.Read("Test.ini");
  EXPECT_FALSE(WriteIniDouble(file, "S", "x", std::nan("")));
  EXPECT_FALSE(WriteIniDouble(file, "S", "x", -std::numeric_limits<double>::infinity()));
  // Text holding CR LF would start a new line and section, so it is refused like the non-finite
  // doubles. The file stays byte for byte as before.
  EXPECT_FALSE(WriteIniText(file, "S", "x", "line\r\n[Injected]"));
  EXPECT_EQ(folder.Read("Test.ini"), before);
}

TEST_F(SettingsFile, BackupKeepsTheCaseOfAnExistingBackup) {
  folder.Write("Test.ini", "new");
  folder.Write("Test.ini.bak", "old");
  // The existing lower-case backup is overwritten in place rather than joined by a ".BAK" twin.
  BackupFile(file);
  EXPECT_EQ(folder.Read("Test.ini.bak"), "new");
  int backups = 0;
  for (const char* name : {"Test.ini.bak", "Test.ini.BAK"})
    backups += ::access(folder.File(name).c_str(), F_OK) == 0;
  EXPECT_EQ(backups, 1) << "no second backup under another case";
}

TEST_F(SettingsFile, BackupAndCopy) {
  BackupFile(file);
  // With no source file, no backup is made.
  EXPECT_FALSE(PathExists(file + ".BAK")) << "nothing to back up";
  std::string big(20000, 'x');
  // 20000 bytes with one marked byte at index 8191, so a wrong copy near 8192 bytes would show.
  big[8191] = 'y';
  folder.Write("Test.ini", big);
  // The name is given in upper case yet finds Test.ini, and the backup is named Test.ini.BAK.
  BackupFile(folder.File("TEST.INI"));
  EXPECT_EQ(folder.Read("Test.ini.BAK"), big);
  folder.Write("exact", std::string(8192, 'z'));
  CopyFileContents(folder.File("exact"), folder.File("copy"));
  EXPECT_EQ(folder.Read("copy"), std::string(8192, 'z'));
  CopyFileContents(folder.File("none"), folder.File("copy2"));
  // A missing source creates no target.
  EXPECT_FALSE(PathExists(folder.File("copy2")));
  EXPECT_TRUE(FolderExists(folder.path()));
  EXPECT_FALSE(FolderExists(folder.File("exact")));
}

TEST_F(SettingsFile, TextLines) {
  // CR LF ends a line without taking room in the piece, as a text-mode reader sees it.
  folder.Write("crlf.txt", "abcd\r\nef\r\n");
  FILE* crlf = std::fopen(folder.File("crlf.txt").c_str(), "rb");
  ASSERT_NE(crlf, nullptr);
  std::vector<std::string> crlfLines;
  // A size of 6 allows pieces of up to 5 characters; "abcd" fits, and CR LF ends it.
  for (std::string piece; ReadTextLine(crlf, piece, 6);) crlfLines.push_back(piece);
  std::fclose(crlf);
  EXPECT_EQ(crlfLines, (std::vector<std::string>{"abcd", "ef"}));

  static const char kBytes[] = "first  \t\r\n\r\n  lead\nabcdefghij\nlast\x01 \nnul\0tail\nend";
  folder.Write("lines.txt", std::string(kBytes, sizeof kBytes - 1));
  FILE* in = std::fopen(folder.File("lines.txt").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<std::string> lines;
  std::string line;
  while (ReadTextLine(in, line, 6)) lines.push_back(line);
  // At the end of the file the reader returns false and leaves the piece empty.
  EXPECT_EQ(line, "");
  std::fclose(in);
  // Pieces of at most 5 characters; each loses its trailing blanks and controls, and a NUL ends it.
  const std::vector<std::string> expected = {"first", "",     "", "  lea", "d",   "abcde", "fghij",
                                             "",      "last", "", "nul",   "ail", "end"};
  EXPECT_EQ(lines, expected);

  FILE* out = std::fopen(folder.File("out.txt").c_str(), "wb");
  WriteTextLine(out, "a=1");
  WriteTextLine(out, "");
  std::fclose(out);
  // WriteTextLine ends each line with LF alone.
  EXPECT_EQ(folder.Read("out.txt"), "a=1\n\n");
}

TEST(ListFileStems, MatchesTheExtensionWithoutRegardToCase) {
  TempFolder folder;
  for (const char* name : {"b.Exe", "a.EXE", "c.txt", "tool.exe.bak"}) folder.Write(name, "");
  std::vector<std::string> stems = {"stale"};
  // The earlier contents are replaced, and ".Exe" matches without regard to case. Only the last
  // extension counts, so "tool.exe.bak" is left out.
  ListFileStems(folder.path() + "\\", ".Exe", stems);
  EXPECT_EQ(stems, (std::vector<std::string>{"a", "b"}));
}

TEST(UpperCaseFileName, OnlyTheNameIsUpperCased) {
  // Only the last path component is upper-cased.
  EXPECT_EQ(WithUpperCaseFileName("/home/op/setups/my.kx24"), "/home/op/setups/MY.KX24");
  EXPECT_EQ(WithUpperCaseFileName("plain.Kx24"), "PLAIN.KX24");
}
