/*
 * Replaces and reads whole files at the descriptor level. ReplaceFileAtomically writes a hidden
 * sibling temporary file, gives it the target's permission bits, syncs its data and renames it
 * over the target; SyncFolderOf then syncs the containing folder so that the rename itself
 * survives a crash, so it belongs after a successful replace. Both readers hand their descriptor
 * to ReadOpenFile, which refuses anything but a regular file and always closes it.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace platform {
namespace {

// umask can only be read by setting it, so it is set to 0 and put straight back, once per process;
// with umask 022 the mode is 0644.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// write may take fewer bytes than asked, so the loop advances past what went out and retries after
// a signal interruption.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// "a/b/c" gives "a/b", "/c" gives "/", and a bare name gives the current folder.
std::string FolderForSync(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  // The temporary shares the target's folder because rename replaces atomically only within one
  // file system: "/x/data.ini" gives "/x/.data.ini.XXXXXX". Without a slash, cut is npos and cut +
  // 1 wraps to 0, so the whole name is kept.
  std::string temporary = folder + "." + path.substr(cut + 1) + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;

  struct stat old;
  // A new target gets the umask default a plain open would give, not mkostemp's owner-only mode.
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
  const bool written = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fdatasync(fd) == 0;
  // The first failure's errno is kept, because close, rename and unlink below may overwrite errno.
  int failure = written ? 0 : errno;
  const bool closed = close(fd) == 0;
  if (failure == 0 && !closed) failure = errno;
  if (failure == 0 && rename(temporary.c_str(), path.c_str()) == 0) return true;
  if (failure == 0) failure = errno;
  unlink(temporary.c_str());
  errno = failure;  // the caller tells a full disk from a protected folder
  return false;
}

bool SyncFolderOf(const std::string& path) {
  const int fd = open(FolderForSync(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

namespace {

// The regular file open at fd, read whole; the descriptor is closed. 0 or the errno.
int ReadOpenFile(int fd, std::string& bytes) {
  struct stat info {};
  int failure = fstat(fd, &info) != 0 ? errno : 0;
  if (failure == 0 && !S_ISREG(info.st_mode)) failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  if (failure != 0) {
    close(fd);
    return failure;
  }
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failure = got == 0 ? 0 : errno;
      close(fd);
      return failure;
    }
    bytes.append(block, static_cast<size_t>(got));
  }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // never hang on a FIFO
  if (fd < 0) return false;
  return ReadOpenFile(fd, bytes) == 0;
}

int ReadRegularFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errno;
  return ReadOpenFile(fd, bytes);
}

}  // namespace platform
