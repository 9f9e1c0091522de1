#pragma once
// The binding to the maker's driver library, found in the program folder and loaded at run time.
#include <string>

#include "hardware/driver_records.h"

namespace kx24 {

// Byte-exact: see docs/compatibility.md#file-names
inline constexpr const char* kDriverLibraryName = "rtQ90024P2.dll";
inline constexpr const char* kDriverLibraryDebugName = "rtQ90024P2d.dll";

// The names the program cannot do without: a library lacking one is a mismatch.
inline constexpr EntryPoint kRequiredEntryPoints[] = {kEntryQ900ApiGetCardInfo, kEntryQ900ApiGetCardCount,
                                                      kEntryQ900ApiOpenCard, kEntryQ900ApiCloseCard,
                                                      kEntryQ900ApiMhCpmRx_SetTotalSetup};

// The exported name of a slot (0-based, in the library's order).
const char* EntryPointName(int slot);

class q900class {
 public:
  q900class();
  ~q900class();
  q900class(const q900class&) = delete;
  q900class& operator=(const q900class&) = delete;

  // Finds, loads, resolves every slot and checks the five names the program cannot do without.
  bool Q900LoadTheDll();
  // Calls the library's close entry first; always ends unloaded.
  void UnloadTheDll();
  // The release name wins over the debug name.
  bool FindTheDll(std::string& path);
  void ClearEntryPoints();

  // The slot's function, or null when the name was not found or nothing is loaded.
  template <typename Function>
  Function Entry(EntryPoint slot) const {
    return reinterpret_cast<Function>(slots_[slot]);
  }

  bool IsLoaded = false;

 private:
  void LogIdentity(const std::string& path);

  void* module_ = nullptr;
  void* slots_[kEntryPointCount] = {};
};

// True when there is a binding (none while the hardware is simulated), its library is loaded and
// the slot resolved, so that it may be called.
bool DriverHas(const q900class* driver, EntryPoint slot);

}  // namespace kx24
