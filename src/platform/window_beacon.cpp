/*
 * Keeps one listening Unix socket per window class so other processes can find the window by
 * connecting to it. WindowBeacon builds the path through AddressOf, replaces a stale socket file,
 * binds and listens, and unlinks its file on destruction; FindWindowOfClass builds the same path
 * and tries to connect. Drain keeps the accept queue empty, so found stays a plain connect.
 */
#include "platform/window_beacon.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/runtime_folder.h"

namespace platform {
namespace {

// Byte-exact: see docs/compatibility.md#single-instance
// "<runtime folder>/Kx24UDCvt-" + class + ".sock"; false when there is no private folder or the
// path does not fit.
bool AddressOf(const std::string& windowClass, sockaddr_un& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string folder = RuntimeFolder();
  const std::string path = folder + "/Kx24UDCvt-" + windowClass + ".sock";
  if (folder.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  // The length counts the terminating NUL, which memset left zero and the size check leaves room
  // for.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

bool Connects(const sockaddr_un& address, socklen_t length) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN;
  close(fd);
  return connected;
}

}  // namespace

WindowBeacon::WindowBeacon(const std::string& windowClass) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!AddressOf(windowClass, address, length)) return;
  // A socket file left by a program that crashed answers nobody: it is replaced.
  if (!Connects(address, length)) unlink(address.sun_path);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 16) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  // path_ is set only once listening succeeds, so the destructor unlinks only a file this beacon
  // bound.
  path_ = address.sun_path;
}

WindowBeacon::~WindowBeacon() {
  if (fd_ < 0) return;
  close(fd_);
  unlink(path_.c_str());
}

void WindowBeacon::Drain() {
  if (fd_ < 0) return;
  // The listener is non-blocking, so accept4 fails once the queue is empty and the loop ends.
  for (int client; (client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(client);
}

bool FindWindowOfClass(const std::string& windowClass) {
  sockaddr_un address;
  socklen_t length = 0;
  return AddressOf(windowClass, address, length) && Connects(address, length);
}

}  // namespace platform
