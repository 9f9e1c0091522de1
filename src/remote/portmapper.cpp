#include "remote/portmapper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx24::remote {
namespace {

constexpr int kAnswerWaitMs = 1000;

// Whether something accepts connections on the loopback portmapper port, without waiting longer
// than kAnswerWaitMs: libtirpc's own calls would wait far longer for an absent portmapper.
bool PortmapperListens(std::string& problem) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPortmapperPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result != 0 && errno == EINPROGRESS) {
    pollfd watch{fd, POLLOUT, 0};
    if (poll(&watch, 1, kAnswerWaitMs) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      errno = error;
      result = error == 0 ? 0 : -1;
    } else {
      errno = ETIMEDOUT;
    }
  }
  if (result != 0) problem = "no portmapper answers on this host (" + std::string(std::strerror(errno)) + ")";
  close(fd);
  return result == 0;
}

}  // namespace

bool RegisterWithPortmapper(uint32_t program, uint32_t version, int port, std::string& problem) {
  if (!PortmapperListens(problem)) return false;
  pmap_unset(program, version);  // a registration left by a run that ended without its own
  if (!pmap_set(program, version, IPPROTO_TCP, static_cast<u_short>(port))) {
    problem = "the portmapper refused the registration";
    return false;
  }
  return true;
}

void UnregisterFromPortmapper(uint32_t program, uint32_t version) { pmap_unset(program, version); }

}  // namespace kx24::remote
