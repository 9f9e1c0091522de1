#pragma once
// A file offered as the driver library, checked without loading it: loading a library runs its
// code, and a wrong file should be refused before it is put where the program binds it.
#include <string>

namespace kx24 {

struct DriverLibraryFileCheck {
  bool usable = false;
  std::string problem;  // why it is not usable
  int entryPoints = 0;  // how many of the binding's slots it exports
};

// Usable when the file is an ELF shared object of this program's class, byte order and machine
// that exports every name the binding requires.
DriverLibraryFileCheck CheckDriverLibraryFile(const std::string& path);

}  // namespace kx24
