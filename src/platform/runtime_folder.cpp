/*
 * Finds or creates a folder for the user and opens files in it after checking owner and
 * permissions. RuntimeFolder tries $XDG_RUNTIME_DIR, then a folder under /dev/shm named with the
 * effective uid, and accepts either only if IsPrivateFolder passes.
 */
#include "platform/runtime_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool IsPrivateFolder(const std::string& path, std::string* problem) {
  struct stat info;
  auto refuse = [&](const std::string& why) {
    if (problem != nullptr) *problem = path + ": " + why;
    return false;
  };
  // lstat reports a symbolic link as a link, so a link to a folder is refused as not a folder.
  if (lstat(path.c_str(), &info) != 0) return refuse("cannot be read");
  if (!S_ISDIR(info.st_mode)) return refuse("is not a folder");
  if (info.st_uid != geteuid()) return refuse("belongs to another user");
  if ((info.st_mode & 077) != 0) return refuse("is open to other users");
  return true;
}

std::string RuntimeFolder(std::string* problem) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && IsPrivateFolder(runtime)) return runtime;
  const std::string fallback = "/dev/shm/Kx24UDCvt-" + std::to_string(geteuid());
  // A folder that already exists is accepted here; the check below decides whether its owner and
  // mode will do.
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
    if (problem != nullptr) *problem = fallback + ": cannot be created";
    return "";
  }
  return IsPrivateFolder(fallback, problem) ? fallback : "";
}

int OpenPrivateFile(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info;
  // fstat checks the file the descriptor actually opened, not whatever the path names afterwards.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    // errno is set after close, so close cannot overwrite it.
    errno = EPERM;
    return -1;
  }
  return fd;
}

}  // namespace platform
