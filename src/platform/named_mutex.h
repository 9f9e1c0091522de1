#pragma once
// Named mutexes with the Windows semantics, shared between processes of one user.
//
// A second open of an existing name reports that it already existed and reaches the same
// object; the object lives while any handle is open; ownership is per thread and recursive;
// a wait on a mutex whose owner died returns kWaitAbandoned and makes the caller the owner.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitAbandoned = 0x80;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

class NamedMutex {
 public:
  // CreateMutex without initial ownership. Null when the object cannot be made.
  static std::unique_ptr<NamedMutex> Open(const std::string& name, bool* alreadyExisted = nullptr);

  // True while some process (this one included) holds a handle of that name.
  static bool Exists(const std::string& name);

  ~NamedMutex();  // closes the handle; does not release ownership
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // kWaitObject0, kWaitAbandoned, kWaitTimeout or kWaitFailed.
  uint32_t Wait(uint32_t timeoutMs);
  // False when the calling thread does not own the mutex.
  bool Release();

  const std::string& Name() const { return name_; }

  struct Shared;

 private:
  NamedMutex(std::string name, std::shared_ptr<Shared> shared);
  std::string name_;
  std::shared_ptr<Shared> shared_;
};

// Where the object of that name lives (a small file on tmpfs, in the user's private runtime
// folder); empty when there is no such folder.
std::string NamedMutexFile(const std::string& name);

}  // namespace platform
