#include "platform/window_beacon.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// The abstract name: a leading NUL, then "Kx24UDCvt-" + class + "-" + user id.
socklen_t AddressOf(const std::string& windowClass, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string name = "Kx24UDCvt-" + windowClass + "-" + std::to_string(getuid());
  const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

}  // namespace

WindowBeacon::WindowBeacon(const std::string& windowClass) {
  sockaddr_un address;
  const socklen_t length = AddressOf(windowClass, address);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 16) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

WindowBeacon::~WindowBeacon() {
  if (fd_ >= 0) close(fd_);
}

void WindowBeacon::Drain() {
  if (fd_ < 0) return;
  for (int client; (client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(client);
}

bool FindWindowOfClass(const std::string& windowClass) {
  sockaddr_un address;
  const socklen_t length = AddressOf(windowClass, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 || errno == EAGAIN;
  close(fd);
  return connected;
}

}  // namespace platform
