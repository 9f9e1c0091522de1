#include "platform/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The whole file, once, without waiting; errno tells a conflict (EAGAIN, EACCES) from a failure.
bool LockWholeFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

FileLock::FileLock(const std::string& path) {
  short type = F_WRLCK;
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    type = F_RDLCK;
    fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd_ < 0) return;
  if (LockWholeFile(fd_, type)) {
    outcome_ = Outcome::kHeld;
    return;
  }
  outcome_ = (errno == EAGAIN || errno == EACCES) ? Outcome::kHeldByOther : Outcome::kUnavailable;
  close(fd_);
  fd_ = -1;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // drops the lock
}

}  // namespace platform
