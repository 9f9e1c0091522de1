#include "app/single_instance.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/app_modes.h"
#include "platform/named_mutex.h"
#include "platform/window_beacon.h"

namespace {

std::unique_ptr<platform::NamedMutex>& InstanceMutex() {
  static std::unique_ptr<platform::NamedMutex>* mutex = new std::unique_ptr<platform::NamedMutex>;
  return *mutex;
}

}  // namespace

// The old instance's window is looked for a few times (it may still be coming up); a restart
// waits until the old instance has closed and let go of the mutex.
constexpr int kWindowSearchTries = 10;
constexpr auto kWindowSearchPause = std::chrono::milliseconds(20);
constexpr auto kRestartWait = std::chrono::milliseconds(2000);

bool CheckRestart(const char* mutexName) {
  if (CommandLineHas("restart")) return true;
  bool existed = false;
  std::unique_ptr<platform::NamedMutex> probe = platform::NamedMutex::Open(mutexName, &existed);
  if (!existed) return false;
  probe.reset();
  for (int attempt = 0; attempt < kWindowSearchTries; ++attempt) {
    if (platform::FindWindowOfClass(kMainWindowClass)) return true;
    std::this_thread::sleep_for(kWindowSearchPause);
  }
  return false;
}

// Byte-exact: see docs/compatibility.md#single-instance
bool AlreadyRunning() {
  const std::string name = std::string("Protect_") + kProgramName;
  if (CheckRestart(name.c_str())) std::this_thread::sleep_for(kRestartWait);
  bool existed = false;
  std::unique_ptr<platform::NamedMutex> mutex = platform::NamedMutex::Open(name, &existed);
  if (existed) return true;
  InstanceMutex() = std::move(mutex);
  return false;
}
