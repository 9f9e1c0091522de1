#pragma once
// An exclusive lock on a file, held for as long as the object lives.
//
// An open-file-description lock (F_OFD_SETLK): it belongs to this object's descriptor, not to the
// process, so it is refused to any other opening of the file, in this process or another, in any
// mount namespace, whatever the user's runtime folder; it goes when the object goes or the
// process ends in any way (a kill, a crash). The descriptor is closed at exec, so a program this
// one starts never inherits it.
#include <string>

namespace platform {

class FileLock {
 public:
  enum class Outcome {
    kHeld,         // this object holds the lock
    kHeldByOther,  // another opening of the file holds it
    kUnavailable,  // the file can be neither opened nor created (nothing to lock)
  };

  // Tries once and never waits. The file is created (mode 0644 less the umask) when missing; a
  // link is not followed. A file that can only be read is locked for reading, which still
  // conflicts with a holder of the write lock and keeps out a later one.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Outcome Result() const { return outcome_; }

 private:
  int fd_ = -1;
  Outcome outcome_ = Outcome::kUnavailable;
};

}  // namespace platform
