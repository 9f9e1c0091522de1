#pragma once
// The rules of the factory windows: register peek/poke, poke files, the FPGA tables of contents
// and the driver logging mask. Toolkit-free; the windows render what these give.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hardware/driver_records.h"
#include "support/value_prompts.h"

namespace kx24 {

class kx24cardclass;
class kx24rtlmgrclass;

inline constexpr int kMaxPeekRegisters = 4096;
inline constexpr int kMaxPokeEntries = 4096;
inline constexpr size_t kDumpLineLimit = 30000;

// Register peek/poke of one card of the runtime manager.
class PeekPoke {
 public:
  PeekPoke(kx24rtlmgrclass& manager, int32_t card);

  bool Enabled() const;  // the selected FPGA holds an image
  std::string Caption() const;
  std::string FpgaNumberText() const;
  std::string FpgaAddressText() const;
  std::string PokeRegisterText() const;
  std::string PeekRegisterText() const;
  std::string NumPeekText() const;
  std::string PokeValueText() const;
  std::string PeekValueText() const;

  // The prompts of the window's menu: the window runs each and hands the answer to its setter.
  // The FPGA number is asked for only when the card's second FPGA holds an image.
  std::optional<IntPrompt> FpgaNumberPrompt() const;
  void SetFpgaNumber(int32_t number);  // counted from 1
  IntPrompt RegisterPrompt() const;
  void SetRegister(int32_t reg);  // the poke and the peek register
  IntPrompt NumPeekPrompt() const;
  void SetNumPeek(int32_t count);
  UIntPrompt PokeValuePrompt() const;
  void SetPokeValue(uint32_t value);
  void Poke();
  // Reads the registers and appends their lines to the dump; stops at the dump's line limit
  // with the warning box.
  void Peek(std::vector<std::string>& dump);

  int32_t fpga = 0;
  int32_t pokeRegister = 0;
  int32_t peekRegister = 0;
  int32_t numPeek = 10;
  uint32_t pokeValue = 0;
  bool commandHex = true;
  bool dumpHex = true;
  std::vector<uint32_t> buffer;

 private:
  kx24cardclass* Card() const;
  kx24rtlmgrclass& manager_;
  int32_t card_;
};

// The dump lines of a peek: appended to dump until it holds kDumpLineLimit lines.
// False when the limit stopped it (no end line then).
bool DumpPeekValues(std::vector<std::string>& dump, int32_t firstRegister, const uint32_t* values,
                    int32_t count, bool hex);

struct PokeEntry {
  uint32_t reg = 0;
  uint32_t value = 0;
};

// One entry line of a poke file: register, one TAB or blank, value, in base 16 or 10.
bool ParsePokeLine(const std::string& line, bool hex, uint32_t& reg, uint32_t& value);
// The entries up to the end of the list (at most 4096).
std::vector<PokeEntry> ReadPokeFile(const std::string& path, bool hex);
std::string PokeDumpLine(const PokeEntry& entry, bool hex);

// File poke of one card of the runtime manager.
class FilePoke {
 public:
  FilePoke(kx24rtlmgrclass& manager, int32_t card);

  bool Enabled() const;
  std::string Caption() const;
  // Asks for a file and reads it; the dump gets the list. An unusable file restores the old name
  // and shows the error box.
  void ReadFile(void* owner, bool commandHex, bool dumpHex, std::vector<std::string>& dump);
  void PokeAll();
  // As the peek/poke window's.
  std::optional<IntPrompt> FpgaNumberPrompt() const;
  void SetFpgaNumber(int32_t number);

  int32_t fpga = 0;
  std::string pokeFile;
  std::vector<PokeEntry> entries;

 private:
  kx24cardclass* Card() const;
  kx24rtlmgrclass& manager_;
  int32_t card_;
};

// The eight cells of a table-of-contents row.
std::vector<std::string> TocRowCells(const FpgaTocEntry& entry);
const char* const* TocHeaders();  // eight texts
// The entries a window shows for one FPGA record: slots 0 .. count-1, at most 32.
int32_t TocRowCount(const FpgaInfoRecord& record);

// The logging mask dialog's twelve classes, bits 15 down to 4.
const char* LogClassName(int box);  // box 1..12
uint32_t LogClassBit(int box);
uint32_t ComposeLogMask(const bool checked[12]);
inline constexpr uint32_t kStartLogMask = 0xC000;

// The card's first FPGA holds an image ("NO FPGA LOADED" otherwise).
bool FirstFpgaReady(const kx24rtlmgrclass& manager, int32_t card);

}  // namespace kx24
