#pragma once
// A shared library loaded at run time instead of at start-up, with its functions bound by name:
// for what most runs never need, or need only for a moment.
#include <dlfcn.h>

#include <string>

namespace platform {

class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(other.handle_), kept_(other.kept_) {
    other.handle_ = nullptr;
  }
  ~LoadedLibrary() {
    if (!kept_) Close();
  }

  // False with the loader's reason when the library cannot be loaded.
  bool Open(const char* fileName, std::string* problem = nullptr) {
    Close();
    handle_ = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr && problem != nullptr) *problem = dlerror();
    return handle_ != nullptr;
  }
  void Close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }
  bool IsOpen() const { return handle_ != nullptr; }
  // Leaves the library loaded until the process ends: for one whose own caches outlive its use.
  void KeepLoaded() { kept_ = true; }

  // Points function at the library's function of that name; false when there is none.
  template <typename Function>
  bool Bind(Function& function, const char* name) const {
    function = handle_ != nullptr ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
    return function != nullptr;
  }

 private:
  void* handle_ = nullptr;
  bool kept_ = false;
};

}  // namespace platform
