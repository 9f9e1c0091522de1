/*
 * Holds the logic behind the factory windows: reading and writing FPGA registers one at a time,
 * applying poke files, building table-of-contents rows, and composing logging-mask bits. PeekPoke
 * and FilePoke keep the manager and a card index, and look the card object up again on each use,
 * so a card that is gone makes their reads and writes do nothing. An FPGA counts as usable only
 * when the card object exists, the index is 0 or 1, and that FPGA's ready flag is set. The prompts
 * hand the window a title, a current value and a range, and the setters store what comes back.
 */
#include "diagnostics/factory_tools.h"

#include <cstdio>
#include <memory>

#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"
#include "support/formatting.h"
#include "support/speaker.h"

namespace kx24 {
namespace {

// Byte-exact: see docs/compatibility.md#box-texts
constexpr const char* kNoFpga = " NO FPGA LOADED ";
// The longest line ReadTextLine may take from a poke file.
constexpr size_t kPokeLineBuffer = 80;

// Indexes outside 0 and 1 are refused before FpgaInfo is touched, so a bad selection reads as not
// ready rather than reading out of range.
bool FpgaReady(const kx24rtlmgrclass& manager, int32_t card, int32_t fpga) {
  const kx24cardclass* object = manager.CardObject(card);
  return object != nullptr && fpga >= 0 && fpga <= 1 && object->FpgaInfo[fpga].ready != 0;
}

std::string Decimal(int64_t value) { return FixedText(16, 0, static_cast<double>(value)); }

std::string RegisterText(int32_t reg) { return Decimal(reg) + "  (" + HexText(reg, 4, true) + ")"; }

std::string ValueText(uint32_t value, bool hex) {
  return hex ? HexText(static_cast<int32_t>(value), 8, true) : Decimal(value);
}

// FPGA selection: only a card whose second FPGA holds an image may choose; the range is 1 to 1.
std::optional<IntPrompt> FpgaPrompt(const kx24rtlmgrclass& manager, int32_t card, int32_t fpga) {
  // The choice is offered only when the second FPGA (index 1) is ready; the prompt shows the
  // selection counted from 1.
  if (!FpgaReady(manager, card, 1)) return std::nullopt;
  return IntPrompt{
      .title = "Enter the FPGA to use", .value = fpga + 1, .range = {.minimum = 1, .maximum = 1}};
}

}  // namespace

bool FirstFpgaReady(const kx24rtlmgrclass& manager, int32_t card) { return FpgaReady(manager, card, 0); }

// ---- Peek / poke ---------------------------------------------------------------------------

PeekPoke::PeekPoke(kx24rtlmgrclass& manager, int32_t card)
    : buffer(kMaxPeekRegisters, 0), manager_(manager), card_(card) {}

// This can be null once the manager no longer has the card; every caller checks for that.
kx24cardclass* PeekPoke::Card() const { return manager_.CardObject(card_); }

// This follows the selected FPGA, while the caption's notice follows only the first FPGA.
bool PeekPoke::Enabled() const { return FpgaReady(manager_, card_, fpga); }

std::string PeekPoke::Caption() const {
  // Card 0 gives "PEEK/POKE for Card 1", followed by the no-FPGA notice while FPGA 0 is not ready.
  return "PEEK/POKE for Card " + std::to_string(card_ + 1) + (FirstFpgaReady(manager_, card_) ? "" : kNoFpga);
}

std::string PeekPoke::FpgaNumberText() const { return Decimal(fpga + 1); }
std::string PeekPoke::FpgaAddressText() const { return HexText(fpga == 0 ? 0xA0000 : 0, 5, true); }
std::string PeekPoke::PokeRegisterText() const { return RegisterText(pokeRegister); }
std::string PeekPoke::PeekRegisterText() const { return RegisterText(peekRegister); }
std::string PeekPoke::NumPeekText() const { return Decimal(numPeek); }
std::string PeekPoke::PokeValueText() const { return ValueText(pokeValue, commandHex); }
std::string PeekPoke::PeekValueText() const { return ValueText(buffer[0], commandHex); }

std::optional<IntPrompt> PeekPoke::FpgaNumberPrompt() const { return FpgaPrompt(manager_, card_, fpga); }

// The window works with numbers counted from 1, and fpga holds the index counted from 0. No range
// check is made here; FpgaReady refuses an index outside 0 and 1.
void PeekPoke::SetFpgaNumber(int32_t number) { fpga = number - 1; }

IntPrompt PeekPoke::RegisterPrompt() const {
  return {.title = "Enter the PEEK/POKE register",
          .value = pokeRegister,
          .range = {.minimum = 0, .maximum = 4095}};
}

// One entry sets both the poke and the peek register.
void PeekPoke::SetRegister(int32_t reg) { pokeRegister = peekRegister = reg; }

IntPrompt PeekPoke::NumPeekPrompt() const {
  return {.title = "Enter the number of PEEK registers to read",
          .value = numPeek,
          .range = {.minimum = 1, .maximum = kMaxPeekRegisters}};
}

void PeekPoke::SetNumPeek(int32_t count) { numPeek = count; }

UIntPrompt PeekPoke::PokeValuePrompt() const {
  return {.title = "Enter the value to poke into the POKE register (0x for hex)",
          .value = pokeValue,
          .range = {.minimum = 0, .maximum = 4294967295u}};
}

void PeekPoke::SetPokeValue(uint32_t value) { pokeValue = value; }

// With no card object the poke is silently skipped.
void PeekPoke::Poke() {
  if (kx24cardclass* card = Card()) card->PokeReg(fpga, static_cast<uint32_t>(pokeRegister), pokeValue);
}

void PeekPoke::Peek(std::vector<std::string>& dump) {
  // numPeek is clamped to 1 through kMaxPeekRegisters, the size of buffer, before any read, so the
  // read cannot run past it.
  if (numPeek < 1) numPeek = 1;
  if (numPeek > kMaxPeekRegisters) numPeek = kMaxPeekRegisters;
  if (kx24cardclass* card = Card())
    card->PeekReg(fpga, static_cast<uint32_t>(peekRegister), buffer.data(), numPeek);
  // The dump is written even when there is no card, and then shows whatever buffer held from
  // before (zeros at first).
  DumpPeekValues(dump, peekRegister, buffer.data(), numPeek, dumpHex);
}

// Returns false once the dump holds kDumpLineLimit lines. The lines already added stay, and the
// closing "----" is left off.
bool DumpPeekValues(std::vector<std::string>& dump, int32_t firstRegister, const uint32_t* values,
                    int32_t count, bool hex) {
  for (int32_t i = 0; i < count; ++i) {
    if (dump.size() >= kDumpLineLimit) {
      ErrLogWarning("The dump is full, Press the Clear button", static_cast<int32_t>(dump.size()), true);
      return false;
    }
    // Registers step by 4 bytes per value, so a first register of 16 with three values lists 16,
    // 20 and 24.
    const int32_t address = firstRegister + 4 * i;
    const std::string addressText = hex ? HexText(address, 4, true) : Decimal(address);
    dump.push_back(PadRight(6, ' ', addressText) + "    " + ValueText(values[i], hex));
  }
  dump.push_back("----");
  return true;
}

// ---- Poke files ----------------------------------------------------------------------------

// Byte-exact: see docs/compatibility.md#settings-files
bool ParsePokeLine(const std::string& line, bool hex, uint32_t& reg, uint32_t& value) {
  // The register is the text before the first tab, or, if that is missing or not a number, the
  // text before the first space. The value is everything after that separator. In hex, "10\t20"
  // gives register 0x10 and value 0x20.
  const int base = hex ? 16 : 10;
  uint32_t field = 0;
  size_t separator = line.find('\t');
  std::string text = separator == std::string::npos ? std::string() : line.substr(0, separator);
  if (text.empty() || !TextToUInt32(text, field, base)) {
    separator = line.find(' ');
    text = separator == std::string::npos ? std::string() : line.substr(0, separator);
    if (text.empty() || !TextToUInt32(text, field, base)) return false;
  }
  uint32_t converted = 0;
  if (!TextToUInt32(line.substr(separator + 1), converted, base)) return false;
  // Only the low 16 bits of the register are kept, so 0x12345 becomes 0x2345.
  reg = field & 0xFFFF;
  value = converted;
  return true;
}

// Reading stops at the first empty or unparsable line, or at kMaxPokeEntries entries, and keeps
// the entries read so far. A file that cannot be opened gives no entries.
std::vector<PokeEntry> ReadPokeFile(const std::string& path, bool hex) {
  std::vector<PokeEntry> entries;
  // The fclose deleter closes the file on every way out of the function.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(platform::ResolvePath(path).c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return entries;
  std::string line;
  while (entries.size() < static_cast<size_t>(kMaxPokeEntries) &&
         ReadTextLine(file.get(), line, kPokeLineBuffer)) {
    PokeEntry entry;
    if (line.empty() || !ParsePokeLine(line, hex, entry.reg, entry.value)) break;
    entries.push_back(entry);
  }
  return entries;
}

std::string PokeDumpLine(const PokeEntry& entry, bool hex) {
  if (hex)
    return HexText(static_cast<int32_t>(entry.reg), 4, true) + "    " +
           HexText(static_cast<int32_t>(entry.value), 8, true);
  return Decimal(entry.reg) + "    " + Decimal(entry.value);
}

FilePoke::FilePoke(kx24rtlmgrclass& manager, int32_t card)
    : pokeFile(platform::JoinPath(StartDir(), "UserPokeList.poke")), manager_(manager), card_(card) {}

kx24cardclass* FilePoke::Card() const { return manager_.CardObject(card_); }

bool FilePoke::Enabled() const { return FpgaReady(manager_, card_, fpga); }

std::string FilePoke::Caption() const {
  return "File POKE for Card " + std::to_string(card_ + 1) + (FirstFpgaReady(manager_, card_) ? "" : kNoFpga);
}

std::optional<IntPrompt> FilePoke::FpgaNumberPrompt() const { return FpgaPrompt(manager_, card_, fpga); }

void FilePoke::SetFpgaNumber(int32_t number) { fpga = number - 1; }

// Cancelling the file dialog changes nothing. A file that gives no entries restores the old path
// and leaves the dump alone, but entries has already been replaced by the empty result.
void FilePoke::ReadFile(void* owner, bool commandHex, bool dumpHex, std::vector<std::string>& dump) {
  const std::string old = pokeFile;
  std::string chosen;
  if (!AskOpenFileName(owner, platform::FolderOf(pokeFile), "*.poke", pokeFile, chosen)) return;
  pokeFile = WithUpperCaseFileName(chosen);
  entries = ReadPokeFile(pokeFile, commandHex);
  if (entries.empty()) {
    pokeFile = old;
    ErrLogError("INVALID SETUP FILE..ABORT LOAD", card_ + 1, true);
    return;
  }
  // On success the dump is replaced with the file name, a rule line and one line per entry.
  dump.clear();
  dump.push_back("Poke File -> " + pokeFile);
  dump.push_back("--------------------------");
  for (const PokeEntry& entry : entries) dump.push_back(PokeDumpLine(entry, dumpHex));
}

// The card is looked up once for the whole list; if it is absent, nothing is poked but the
// completion sound still plays.
void FilePoke::PokeAll() {
  kx24cardclass* card = Card();
  for (const PokeEntry& entry : entries)
    if (card != nullptr) card->PokeReg(fpga, entry.reg, entry.value);
  SpeakerCompletion();
}

// ---- Tables of contents --------------------------------------------------------------------

const char* const* TocHeaders() {
  // The eight headers are in the same order as the cells TocRowCells returns.
  static const char* const kHeaders[8] = {"Toc Entry",     "Maj Ver",       "Min Ver",       "E Device Type",
                                          "Device Type #", "Fpga Instance", "Card Instance", "Base Address"};
  return kHeaders;
}

int32_t TocRowCount(const FpgaInfoRecord& record) {
  const int32_t count = record.entriesInUse;
  // entriesInUse is clamped to 0 through kTocEntries, so -1 gives no rows and a larger count shows
  // only kTocEntries rows.
  return count < 0 ? 0 : (count > kTocEntries ? kTocEntries : count);
}

std::vector<std::string> TocRowCells(const FpgaTocEntry& entry) {
  return {
      FixedText(2, 0, entry.tocEntry),          FixedText(2, 0, entry.majorVersion),
      FixedText(2, 0, entry.minorVersion),      DeviceTypeName(entry.enumeratedDeviceType),
      HexText(entry.deviceTypeNumber, 3, true), FixedText(2, 0, entry.fpgaInstance),
      FixedText(2, 0, entry.cardInstance),      HexText(static_cast<int32_t>(entry.baseAddress), 8, true)};
}

// ---- Logging mask --------------------------------------------------------------------------

const char* LogClassName(int box) {
  static const char* const kNames[13] = {"Alarm",   "Warning", "Event",   "Status",  "Data",
                                         "Setup",   "Debug_1", "Debug_2", "Debug_3", "Debug_4",
                                         "Debug_5", "Trace",   "None"};
  // Boxes are numbered 1 to 12; any other number gives an empty name.
  return (box >= 1 && box <= 12) ? kNames[box - 1] : "";
}

// Box 1 maps to bit 15 (0x8000) and box 12 to bit 4 (0x10); any other box gives no bit.
uint32_t LogClassBit(int box) { return (box >= 1 && box <= 12) ? (1u << (16 - box)) : 0; }

// checked[0] is box 1, so checking only boxes 1 and 2 gives 0x8000 | 0x4000 = 0xC000.
uint32_t ComposeLogMask(const bool checked[12]) {
  uint32_t mask = 0;
  for (int box = 1; box <= 12; ++box)
    if (checked[box - 1]) mask |= LogClassBit(box);
  return mask;
}

}  // namespace kx24
