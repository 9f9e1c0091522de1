/*
 * Exercises the factory diagnostic tools: the PeekPoke window's labels, prompts, poke and peek,
 * and FilePoke replaying a register file. It also covers the free helpers that parse poke lines,
 * read poke files, format dump lines, fill table-of-contents cells and compose the log mask.
 * Window tests need HardwareTest's prepared card and manager. The helper tests run without a card,
 * and DumpPeekValues gets a ProgramFolder only for the overflow that shows a message and logs.
 */
#include <gtest/gtest.h>

#include "../hardware/hardware_fixture.h"
#include "diagnostics/factory_tools.h"

using namespace kx24;

class FactoryTools : public HardwareTest {
 protected:
  // A card behind the stand-in library whose images are loaded.
  void ReadyCard() {
    PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\n");
    StartAndOpen();
    // TableOfContentsCells reads the FpgaInfo filled by this call, so ReadyCard must come before
    // that lookup.
    manager->CardObject(0)->LoadFpgas();  // reads the tables of contents
  }
};

TEST_F(FactoryTools, PeekPokeLabelsOfANewWindow) {
  ReadyCard();
  PeekPoke window(*manager, 0);
  EXPECT_EQ(window.Caption(), "PEEK/POKE for Card 1");
  EXPECT_EQ(window.FpgaNumberText(), "1");
  // The address follows the selected FPGA: index 0 gives 0xA0000 and index 1, set below, gives
  // 0x00000.
  EXPECT_EQ(window.FpgaAddressText(), "0xA0000");
  // Register text is decimal, then four hex digits, so 16 reads 16  (0x0010).
  EXPECT_EQ(window.PokeRegisterText(), "0  (0x0000)");
  EXPECT_EQ(window.NumPeekText(), "10");
  EXPECT_EQ(window.PokeValueText(), "0x00000000");
  window.pokeRegister = 16;
  EXPECT_EQ(window.PokeRegisterText(), "16  (0x0010)");
  window.commandHex = false;
  window.pokeValue = 0xFFFFFFFF;
  EXPECT_EQ(window.PokeValueText(), "4294967295");
  window.fpga = 1;
  EXPECT_EQ(window.FpgaAddressText(), "0x00000");
  EXPECT_TRUE(window.Enabled());
}

TEST_F(FactoryTools, NoFpgaLoadedDisablesAndSays) {
  // OpenFails makes the card's open fail, so neither window finds a loaded FPGA, and both captions
  // gain NO FPGA LOADED with a trailing blank.
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\nOpenFails=YES\r\n");
  StartAndOpen();
  PeekPoke window(*manager, 0);
  EXPECT_EQ(window.Caption(), "PEEK/POKE for Card 1 NO FPGA LOADED ");
  EXPECT_FALSE(window.Enabled());
  EXPECT_EQ(FilePoke(*manager, 0).Caption(), "File POKE for Card 1 NO FPGA LOADED ");
}

TEST_F(FactoryTools, PokeThenPeekReadsTheValueBack) {
  ReadyCard();
  PeekPoke window(*manager, 0);
  // The answers are consumed in order: 8 for the register, 3 for the peek count, 0xCAFE for the
  // value and 5000 for the second count prompt below.
  program.operatorStub.textAnswers = {"8", "3", "0xCAFE", "5000"};
  IntPrompt reg = window.RegisterPrompt();
  ASSERT_TRUE(Ask(reg));
  window.SetRegister(reg.value);
  IntPrompt count = window.NumPeekPrompt();
  ASSERT_TRUE(Ask(count));
  window.SetNumPeek(count.value);
  UIntPrompt value = window.PokeValuePrompt();
  ASSERT_TRUE(Ask(value));
  window.SetPokeValue(value.value);
  EXPECT_EQ(program.operatorStub.textRequests.at(0).caption, "Input Range 0 - 4095");
  EXPECT_EQ(program.operatorStub.textRequests.at(2).prompt,
            "Enter the value to poke into the POKE register (0x for hex)");
  // Poke writes 0xCAFE at register 8. Peek then reads three words from there, with the shown
  // address stepping by 4 from 0x0008 to 0x0010, and ends the dump with ----.
  window.Poke();
  std::vector<std::string> dump;
  window.Peek(dump);
  const std::vector<std::string> expected = {"0x0008    0x0000CAFE", "0x000C    0x00000000",
                                             "0x0010    0x00000000", "----"};
  EXPECT_EQ(dump, expected);
  EXPECT_EQ(window.PeekValueText(), "0x0000CAFE");
  count = window.NumPeekPrompt();
  EXPECT_EQ(count.value, 3) << "starts at the number now";
  // The answer 5000 lies past the count's limit and ends up as 4096.
  ASSERT_TRUE(Ask(count));
  window.SetNumPeek(count.value);
  EXPECT_EQ(window.numPeek, 4096) << "clamped with the warning signal";
}

TEST(DumpPeekValues, DecimalAndTheLimit) {
  std::vector<std::string> dump;
  const uint32_t values[2] = {7, 0xFFFFFFFF};
  EXPECT_TRUE(DumpPeekValues(dump, 12, values, 2, false));
  EXPECT_EQ(dump[0], "12        7");
  EXPECT_EQ(dump[1], "16        4294967295");
  ProgramFolder program;
  // With 29999 lines, the first value makes 30000, the limit. DumpPeekValues then returns false
  // without the second value or an end line, shows the full-dump message and logs the count padded
  // as 030000.
  dump.assign(29999, "x");
  EXPECT_FALSE(DumpPeekValues(dump, 0, values, 2, true));
  EXPECT_EQ(dump.size(), 30000u) << "the lines already appended stay; no end line";
  EXPECT_TRUE(program.operatorStub.Showed("The dump is full, Press the Clear button"));
  EXPECT_NE(program.Log().find("030000  "), std::string::npos);
}

TEST(ParsePokeLine, Table) {
  struct Case {
    const char* line;
    bool hex;
    bool ok;
    uint32_t reg, value;
  };
  // In hex the register 12345 comes back as 0x2345, and in decimal a value of -1 wraps to
  // 0xFFFFFFFF, while numbers beyond 32 bits are refused in either mode.
  const Case cases[] = {
      {"10\tFF", true, true, 0x10, 0xFF},
      {"0x20 0x1234", true, true, 0x20, 0x1234},
      {"16 4294967295", false, true, 16, 0xFFFFFFFF},
      {"12345 1", true, true, 0x2345, 1},
      {"1 2 3", true, false, 0, 0},  // three fields
      {"; comment", true, false, 0, 0},
      {"42", true, false, 0, 0},      // no separator
      {"\t5", true, false, 0, 0},     // empty register field
      {"1\t  7", false, true, 1, 7},  // leading blanks of the value skipped
      {"zz 1", true, false, 0, 0},
      {"1 -1", false, true, 1, 0xFFFFFFFF},
      // A number beyond 32 bits would reach the card as a value the file never named.
      {"1 99999999999", false, false, 0, 0},
      {"1 0x1FFFFFFFF", true, false, 0, 0},
      {"99999999999 1", false, false, 0, 0},
      {"1 FFFFFFFF", true, true, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    uint32_t reg = 0, value = 0;
    EXPECT_EQ(ParsePokeLine(c.line, c.hex, reg, value), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(reg, c.reg) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

// ReadPokeFile stops at the first line that does not parse and keeps what came before, so a blank
// line, a leading comment or an oversized number ends the list.
TEST(ReadPokeFile, EndOfListRules) {
  TempFolder folder;
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += std::to_string(i) + "\t" + std::to_string(i * 2) + "\r\n";
  folder.Write("ten.poke", ten + "\r\n1\t1\r\n");
  EXPECT_EQ(ReadPokeFile(folder.File("ten.poke"), false).size(), 10u) << "a blank line ends the list";
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "1 2\n";
  folder.Write("many.poke", many);
  EXPECT_EQ(ReadPokeFile(folder.File("many.poke"), true).size(), 4096u);
  folder.Write("comment.poke", "; first\n1 2\n");
  EXPECT_TRUE(ReadPokeFile(folder.File("comment.poke"), true).empty());
  // A 203-character line is read in 79-character pieces, so at most its first piece can form an
  // entry.
  folder.Write("long.poke", "1 " + std::string(200, '0') + "5\n");
  EXPECT_TRUE(ReadPokeFile(folder.File("long.poke"), true).size() <= 1u) << "79-character pieces";
  // The CR of a CR LF line end takes no room in the 79-character piece.
  const std::string line78 = "1 " + std::string(75, '0') + "7";
  ASSERT_EQ(line78.size(), 78u);
  folder.Write("crlf78.poke", line78 + "\r\n" + line78 + "\r\n");
  EXPECT_EQ(ReadPokeFile(folder.File("crlf78.poke"), true).size(), 2u);
  folder.Write("big.poke", "1 2\n3 123456789012\n5 6\n");
  EXPECT_EQ(ReadPokeFile(folder.File("big.poke"), false).size(), 1u) << "an oversized number ends the list";
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  folder.Write("binary.poke", binary);
  ReadPokeFile(folder.File("binary.poke"), true);
  EXPECT_TRUE(ReadPokeFile(folder.File("missing.poke"), true).empty());
  EXPECT_EQ(PokeDumpLine({0x10, 0xFF}, true), "0x0010    0x000000FF");
  EXPECT_EQ(PokeDumpLine({16, 0xFFFFFFFF}, false), "16    4294967295");
}

TEST_F(FactoryTools, FileReplaysOntoTheCard) {
  ReadyCard();
  program.folder.Write("replay.poke", "10\tFF\r\n0x20 0x1234\r\n");
  FilePoke window(*manager, 0);
  std::vector<std::string> dump;
  // The file dialog answers in order: the first ReadFile is cancelled, and the second picks
  // replay.poke.
  program.operatorStub.fileAnswers = {std::nullopt, program.folder.File("replay.poke")};
  window.ReadFile(nullptr, true, true, dump);
  EXPECT_TRUE(window.entries.empty()) << "cancel changes nothing";
  window.ReadFile(nullptr, true, true, dump);
  EXPECT_EQ(window.pokeFile, program.folder.File("REPLAY.POKE"));
  ASSERT_EQ(dump.size(), 4u);
  EXPECT_EQ(dump[2], "0x0010    0x000000FF");
  EXPECT_EQ(dump[3], "0x0020    0x00001234");
  // PokeAll writes both entries to FPGA 0, and reading 0x21 registers from 0 reaches both 0x10 and
  // 0x20.
  window.PokeAll();
  uint32_t values[0x21] = {};
  ASSERT_TRUE(manager->CardObject(0)->PeekReg(0, 0, values, 0x21));
  EXPECT_EQ(values[0x10], 0xFFu);
  EXPECT_EQ(values[0x20], 0x1234u);
  EXPECT_EQ(program.tones.played.size(), 4u) << "the completion signal";

  // A file whose first line does not parse yields no entries, so the window keeps the previous
  // name and shows the abort message.
  program.folder.Write("bad.poke", "nothing here\n");
  program.operatorStub.fileAnswers = {program.folder.File("bad.poke")};
  window.ReadFile(nullptr, true, true, dump);
  EXPECT_EQ(window.pokeFile, program.folder.File("REPLAY.POKE")) << "the old name again";
  EXPECT_TRUE(window.entries.empty());
  EXPECT_TRUE(program.operatorStub.Showed("INVALID SETUP FILE..ABORT LOAD"));
}

TEST_F(FactoryTools, TableOfContentsCells) {
  ReadyCard();
  const FpgaInfoRecord& record = manager->CardObject(0)->FpgaInfo[0];
  ASSERT_EQ(TocRowCount(record), 4);
  const std::vector<std::string> cells = TocRowCells(record.toc[2]);
  EXPECT_EQ(cells[3], "UPDN_CVTR");
  EXPECT_EQ(cells[4], "0xE03");
  EXPECT_EQ(cells[7], "0x00000200");
  FpgaTocEntry entry{};
  entry.majorVersion = 123;
  entry.enumeratedDeviceType = 77;
  // A major version of 123 shows as 12, and a device type with no known name shows UNKNOWN padded
  // with two blanks.
  EXPECT_EQ(TocRowCells(entry)[1], "12");
  EXPECT_EQ(TocRowCells(entry)[3], "UNKNOWN  ");
  EXPECT_STREQ(TocHeaders()[4], "Device Type #");
}

TEST(LogMask, Composition) {
  // Boxes count from 0 while LogClassName and LogClassBit count from 1, so box 11 is class 12,
  // Trace. Box 0 gives 0x8000 and box 1 gives 0x4000, together 0xC000, and box 11 gives 0x0010.
  bool checked[12] = {true, true};
  EXPECT_EQ(ComposeLogMask(checked), 0xC000u);
  checked[0] = false;
  checked[11] = true;
  EXPECT_EQ(ComposeLogMask(checked), 0x4010u) << "Trace on, Alarm off";
  bool none[12] = {};
  EXPECT_EQ(ComposeLogMask(none), 0u);
  EXPECT_STREQ(LogClassName(12), "Trace");
  EXPECT_EQ(LogClassBit(7), 0x0200u);
}
