#include "app/single_instance.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/app_modes.h"
#include "platform/file_lock.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/window_beacon.h"
#include "platform/working_directory.h"

namespace {

// Byte-exact: see docs/compatibility.md#single-instance
constexpr const char* kFolderLockFile = "Kx24UDCvt.lock";

std::unique_ptr<platform::NamedMutex>& InstanceMutex() {
  static std::unique_ptr<platform::NamedMutex>* mutex = new std::unique_ptr<platform::NamedMutex>;
  return *mutex;
}

std::unique_ptr<platform::FileLock>& FolderLock() {
  static std::unique_ptr<platform::FileLock>* lock = new std::unique_ptr<platform::FileLock>;
  return *lock;
}

// The mutex lives in the user's runtime folder, which a service and a shell of the same user may
// see differently; this lock lives in the program folder itself, so two instances on one folder
// meet whatever their runtime folders. A folder where the file can be neither made nor read has
// nothing to guard: such a start cannot write its log either.
bool FolderTaken() {
  const std::string path =
      platform::ResolvePath(platform::JoinPath(platform::DirectoryLastEntered(), kFolderLockFile));
  auto lock = std::make_unique<platform::FileLock>(path);
  if (lock->Result() == platform::FileLock::Outcome::kHeldByOther) return true;
  FolderLock() = std::move(lock);
  return false;
}

}  // namespace

// The old instance's window is looked for a few times (it may still be coming up); a restart
// waits until the old instance has closed and let go of the mutex.
constexpr int kWindowSearchTries = 10;
constexpr auto kWindowSearchPause = std::chrono::milliseconds(20);
constexpr auto kRestartWait = std::chrono::milliseconds(2000);

bool CheckRestart(const char* mutexName, bool restartRequested) {
  if (restartRequested) return true;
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
bool AlreadyRunning(bool restartRequested) {
  const std::string name = std::string("Protect_") + kProgramName;
  if (CheckRestart(name.c_str(), restartRequested)) std::this_thread::sleep_for(kRestartWait);
  bool existed = false;
  std::unique_ptr<platform::NamedMutex> mutex = platform::NamedMutex::Open(name, &existed);
  if (existed) return true;
  InstanceMutex() = std::move(mutex);
  return FolderTaken();
}
