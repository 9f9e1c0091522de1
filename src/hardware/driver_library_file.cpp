/*
 * Checks a candidate driver library by reading its bytes, not by loading it. The file must be a
 * regular file of at most 256 MiB and an ELF shared object whose class, byte order and machine
 * match this program's. Its dynamic symbol table must also export every required entry point. Each
 * step writes its reason into the problem text and stops at the first failure. Every record is
 * copied out only after its bounds are checked against the file size, so a truncated file yields a
 * problem instead of an out-of-range read.
 */
#include "hardware/driver_library_file.h"

#include <elf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <type_traits>
#include <vector>

#include "hardware/q900class.h"

namespace kx24 {
namespace {

using Bytes = std::vector<unsigned char>;

// The maker's library is a few megabytes; anything far larger is not it.
constexpr std::streamsize kLargestLibrary = 256 << 20;

// Class and byte order follow the build's pointer size and byte order, so the file must match how
// this program was compiled.
constexpr unsigned char kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kHostByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
using Ehdr = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
using Shdr = std::conditional_t<sizeof(void*) == 8, Elf64_Shdr, Elf32_Shdr>;
using Sym = std::conditional_t<sizeof(void*) == 8, Elf64_Sym, Elf32_Sym>;

// stat comes first, so a directory or device is refused as "is not a file" before any open or
// read.
bool ReadFile(const std::string& path, Bytes& bytes, std::string& problem) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    problem = "cannot be read: " + std::string(std::strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "is not a file";
    return false;
  }
  // Opening at the end lets tellg give the size directly; seekg(0) rewinds before the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    problem = "cannot be read: " + std::string(std::strerror(errno));
    return false;
  }
  const std::streamsize size = in.tellg();
  if (size < 0 || size > kLargestLibrary) {
    problem = "is not a driver library (larger than 256 MiB)";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    problem = "cannot be read";
    return false;
  }
  return true;
}

// A copy of a record inside the file, when it lies wholly inside it.
template <typename Record>
bool RecordAt(const Bytes& bytes, uint64_t offset, Record& record) {
  // The bound is checked in two steps so that offset plus the record size cannot wrap: first the
  // offset against the size, then the bytes that remain.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(Record)) return false;
  std::memcpy(&record, bytes.data() + offset, sizeof(Record));
  return true;
}

// The machine this program itself was built for, from its own header.
uint16_t HostMachine() {
  // own stays zero-filled when the read fails, so the machine check then compares against 0.
  Ehdr own{};
  std::ifstream in("/proc/self/exe", std::ios::binary);
  in.read(reinterpret_cast<char*>(&own), sizeof(own));
  return own.e_machine;
}

bool CheckHeader(const Bytes& bytes, Ehdr& header, std::string& problem) {
  if (!RecordAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    problem = "is not an ELF file";
    return false;
  }
  if (header.e_ident[EI_CLASS] != kHostClass || header.e_ident[EI_DATA] != kHostByteOrder ||
      header.e_machine != HostMachine()) {
    problem = "is built for another architecture than this machine's";
    return false;
  }
  if (header.e_type != ET_DYN) {
    problem = "is not a shared library (an executable or an object file)";
    return false;
  }
  return true;
}

bool SectionAt(const Bytes& bytes, const Ehdr& header, uint64_t index, Shdr& section) {
  // A section entry size other than this build's Shdr is refused rather than read with the wrong
  // layout.
  if (header.e_shentsize != sizeof(Shdr) || index >= header.e_shnum) return false;
  return RecordAt(bytes, header.e_shoff + index * sizeof(Shdr), section);
}

// The names of the functions the library defines and exports.
bool ExportedFunctions(const Bytes& bytes, const Ehdr& header, std::set<std::string>& names) {
  // Only the first SHT_DYNSYM section is used: the function returns once it has read one, and
  // returns false when there is none.
  for (uint64_t index = 0; index < header.e_shnum; ++index) {
    Shdr symbols{};
    Shdr strings{};
    if (!SectionAt(bytes, header, index, symbols)) return false;
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // sh_link names the symbol section's string table, which must lie wholly inside the file
    // before names are taken from it.
    if (!SectionAt(bytes, header, symbols.sh_link, strings) || strings.sh_offset > bytes.size() ||
        bytes.size() - strings.sh_offset < strings.sh_size)
      return false;
    const char* table = reinterpret_cast<const char*>(bytes.data() + strings.sh_offset);
    for (uint64_t entry = 0; entry < symbols.sh_size / sizeof(Sym); ++entry) {
      Sym symbol{};
      if (!RecordAt(bytes, symbols.sh_offset + entry * sizeof(Sym), symbol)) return false;
      // st_info holds the type in its low four bits and the binding in its high four. Undefined
      // symbols, non-functions, local symbols and names whose offset lies outside the table are
      // skipped.
      const unsigned type = symbol.st_info & 0xf;
      const unsigned binding = symbol.st_info >> 4;
      if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
          (binding != STB_GLOBAL && binding != STB_WEAK) || symbol.st_name >= strings.sh_size)
        continue;
      const char* name = table + symbol.st_name;
      // strnlen stops at the table's end, so a table without a final NUL cannot make the read run
      // past it.
      names.emplace(name, strnlen(name, strings.sh_size - symbol.st_name));
    }
    return true;
  }
  return false;
}

}  // namespace

DriverLibraryFileCheck CheckDriverLibraryFile(const std::string& path) {
  DriverLibraryFileCheck check;
  Bytes bytes;
  Ehdr header{};
  if (!ReadFile(path, bytes, check.problem) || !CheckHeader(bytes, header, check.problem)) return check;
  std::set<std::string> names;
  if (!ExportedFunctions(bytes, header, names)) {
    check.problem = "has no readable table of exported names";
    return check;
  }
  // Each exported slot name adds one, so the count is set even when a required name is missing.
  for (int slot = 0; slot < kEntryPointCount; ++slot)
    check.entryPoints += names.count(EntryPointName(slot)) > 0;
  std::string missing;
  // Missing names are joined with a comma and blank in kRequiredEntryPoints' order, so the problem
  // lists all of them at once.
  for (EntryPoint required : kRequiredEntryPoints) {
    if (names.count(EntryPointName(required)) == 0)
      missing += std::string(missing.empty() ? "" : ", ") + EntryPointName(required);
  }
  if (!missing.empty()) {
    check.problem = "is not the KX-24 driver library: it does not export " + missing;
    return check;
  }
  // Reached only when the file is read, its header matches and no required name is missing.
  check.usable = true;
  return check;
}

}  // namespace kx24
