#include "hardware/q900class.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"

namespace kx24 {
namespace {

// Byte-exact: see docs/compatibility.md#driver-library
constexpr const char* kEntryPointNames[kEntryPointCount] = {
#define KX_BOUND(prefix, name) #prefix #name,
#define KX_CALLED(prefix, name) #prefix #name,
#include "hardware/driver_entry_points.inc"
#undef KX_BOUND
#undef KX_CALLED
};

std::string ProgramFile(const std::string& name) {
  return platform::ResolvePath(platform::JoinPath(StartDir(), name));
}

}  // namespace

const char* EntryPointName(int slot) {
  return (slot >= 0 && slot < kEntryPointCount) ? kEntryPointNames[slot] : "";
}

bool DriverHas(const q900class* driver, EntryPoint slot) {
  return driver != nullptr && driver->IsLoaded && driver->Entry<void*>(slot) != nullptr;
}

q900class::q900class() { ClearEntryPoints(); }

q900class::~q900class() { UnloadTheDll(); }

void q900class::ClearEntryPoints() {
  module_ = nullptr;
  for (void*& slot : slots_) slot = nullptr;
}

bool q900class::FindTheDll(std::string& path) {
  ClearEntryPoints();
  path.clear();
  RestoreStartDir();
  for (const char* name : {kDriverLibraryName, kDriverLibraryDebugName}) {
    const std::string candidate = ProgramFile(name);
    if (PathExists(candidate)) {
      path = candidate;
      return true;
    }
  }
  return false;
}

bool q900class::Q900LoadTheDll() {
  if (IsLoaded) UnloadTheDll();
  std::string path;
  if (!FindTheDll(path)) {
    ErrLogInfo("At Q900LoadTheDll()..could not find the file " + path, 255, false);
    return false;
  }
  errno = 0;
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    // dlopen rarely sets errno; the line still carries a fault number, never the progress 0.
    const int code = errno != 0 ? errno : 255;
    const char* reason = dlerror();
    ErrLogInfo("At Q900LoadTheDll()..could not load the library " + path + "  error message is " +
                   (reason != nullptr ? reason : Csysermsg(code).text()),
               code, false);
    return false;
  }
  for (int slot = 0; slot < kEntryPointCount; ++slot) slots_[slot] = dlsym(module_, kEntryPointNames[slot]);
  for (EntryPoint required : kRequiredEntryPoints) {
    if (slots_[required] == nullptr) {
      UnloadTheDll();
      ErrLogInfo("Q900LoadTheDll(), not all dll calls available. dll mismatch", 255, false);
      return false;
    }
  }
  IsLoaded = true;
  LogIdentity(path);
  return true;
}

// The library says what it is, when it can: an emulator must never pass for the maker's driver.
void q900class::LogIdentity(const std::string& path) {
  using IdentityFn = const char* (*)();
  const auto identity = reinterpret_cast<IdentityFn>(dlsym(module_, "KxLibraryIdentity"));
  const char* text = identity != nullptr ? identity() : nullptr;
  // The program folder's file may be a link to the library installed for the whole machine.
  std::string bound = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    if (path != real) bound += " (" + std::string(real) + ")";
    free(real);
  }
  ErrLogInfo(
      "Driver library " + bound + ": " +
          (text != nullptr ? std::string(text) : std::string("no identity text (the maker's library)")),
      0, false);
}

void q900class::UnloadTheDll() {
  if (module_ != nullptr) {
    if (auto close = Entry<CloseTheDllFn>(kEntryQ900ApiCloseTheDll)) close();
    // A library that crashes while it unloads raises a signal here, not an exception: there
    // is nothing to catch, so the only report is a refusal to unload.
    if (dlclose(module_) != 0) ErrLogInfo("Q900 dll failed to unload", 255, false);
  }
  ClearEntryPoints();
  IsLoaded = false;
}

}  // namespace kx24
