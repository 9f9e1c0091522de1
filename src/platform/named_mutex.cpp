#include "platform/named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "platform/runtime_folder.h"

namespace platform {
namespace {

constexpr off_t kPresenceByte = 0;
constexpr size_t kMappingSize = 4096;

std::string EncodeName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '-';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

bool SetPresenceLock(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kPresenceByte;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool InitialiseMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                  pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

}  // namespace

struct NamedMutex::Shared {
  int fd = -1;
  pthread_mutex_t* mutex = nullptr;
  int handles = 0;            // open handles of this process
  std::atomic<int> owned{0};  // successful waits not yet released, all threads of this process

  ~Shared() {
    if (mutex != nullptr) munmap(mutex, kMappingSize);
    if (fd >= 0) close(fd);  // drops the presence lock
  }
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<NamedMutex::Shared>> open;
  // Objects whose last handle closed while a thread still owned them. Unmapping an owned robust
  // mutex corrupts the kernel's robust list, so they stay mapped for the rest of the process.
  std::vector<std::shared_ptr<NamedMutex::Shared>> retired;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: handles may outlive statics
  return *registry;
}

// Opens the file, joins or creates the object. Sets *created when this process is its first
// handle (so it initialised the mutex).
std::shared_ptr<NamedMutex::Shared> Attach(const std::string& name, bool* created) {
  auto shared = std::make_shared<NamedMutex::Shared>();
  const std::string file = NamedMutexFile(name);
  if (file.empty()) return nullptr;
  shared->fd = OpenPrivateFile(file, O_RDWR | O_CREAT);
  if (shared->fd < 0) return nullptr;

  // The first handle takes the presence byte exclusively while it initialises the mutex, then
  // downgrades to shared. Later handles wait for that downgrade only. A shared lock that can be
  // upgraded means every other handle has gone meanwhile: this one starts the object afresh.
  bool exclusive = SetPresenceLock(shared->fd, F_WRLCK, false);
  if (!exclusive) {
    if (!SetPresenceLock(shared->fd, F_RDLCK, true)) return nullptr;
    exclusive = SetPresenceLock(shared->fd, F_WRLCK, false);
  }
  if (exclusive && ftruncate(shared->fd, kMappingSize) != 0) return nullptr;

  void* mapping = mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, shared->fd, 0);
  if (mapping == MAP_FAILED) return nullptr;
  shared->mutex = static_cast<pthread_mutex_t*>(mapping);

  if (exclusive) {
    if (!InitialiseMutex(shared->mutex)) return nullptr;
    if (!SetPresenceLock(shared->fd, F_RDLCK, false)) return nullptr;
  }
  *created = exclusive;
  return shared;
}

}  // namespace

std::string NamedMutexFile(const std::string& name) {
  const std::string folder = RuntimeFolder();
  return folder.empty() ? "" : folder + "/Kx24UDCvt-" + EncodeName(name) + ".mtx";
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name, bool* alreadyExisted) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  std::shared_ptr<Shared> shared;
  bool existed = true;
  if (auto found = registry.open.find(name); found != registry.open.end()) {
    shared = found->second;
  } else {
    bool created = false;
    shared = Attach(name, &created);
    if (!shared) return nullptr;
    existed = !created;
    registry.open[name] = shared;
  }
  ++shared->handles;
  if (alreadyExisted != nullptr) *alreadyExisted = existed;
  return std::unique_ptr<NamedMutex>(new NamedMutex(name, std::move(shared)));
}

bool NamedMutex::Exists(const std::string& name) {
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.mutex);
    if (registry.open.count(name) != 0) return true;
  }
  const std::string file = NamedMutexFile(name);
  const int fd = file.empty() ? -1 : OpenPrivateFile(file, O_RDONLY);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kPresenceByte;
  probe.l_len = 1;
  const bool present = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return present;
}

NamedMutex::NamedMutex(std::string name, std::shared_ptr<Shared> shared)
    : name_(std::move(name)), shared_(std::move(shared)) {}

NamedMutex::~NamedMutex() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  if (--shared_->handles > 0) return;
  registry.open.erase(name_);
  if (shared_->owned.load() > 0) registry.retired.push_back(shared_);
}

uint32_t NamedMutex::Wait(uint32_t timeoutMs) {
  int result;
  if (timeoutMs == kInfinite) {
    result = pthread_mutex_lock(shared_->mutex);
  } else {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    result = pthread_mutex_clocklock(shared_->mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (result) {
    case 0:
      ++shared_->owned;
      return kWaitObject0;
    case EOWNERDEAD:
      // Without this, the first unlock would leave the mutex unusable for every process.
      pthread_mutex_consistent(shared_->mutex);
      ++shared_->owned;
      return kWaitAbandoned;
    case ETIMEDOUT:
      return kWaitTimeout;
    default:
      return kWaitFailed;
  }
}

bool NamedMutex::Release() {
  if (pthread_mutex_unlock(shared_->mutex) != 0) return false;
  --shared_->owned;
  return true;
}

}  // namespace platform
