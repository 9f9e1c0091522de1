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
#include <fstream>
#include <sstream>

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

// Whether a socket of this host (of this network namespace) listens on the TCP port: the kernel's
// own tables, so that a registration whose program is gone is told from one that serves.
bool SomethingListensOn(int port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
    }
  }
  return false;
}

// The TCP port the portmapper has for program/version, 0 for none.
int RegisteredPort(uint32_t program, uint32_t version) {
  sockaddr_in portmapper{};
  portmapper.sin_family = AF_INET;
  portmapper.sin_port = htons(kPortmapperPort);
  portmapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&portmapper, program, version, IPPROTO_TCP);
}

}  // namespace

bool RegisterWithPortmapper(uint32_t program, uint32_t version, int port, std::string& problem) {
  if (!PortmapperListens(problem)) return false;
  // Another station of this host (a user's beside the system's) keeps its registration; one
  // left by a run that ended without removing it is taken over.
  const int registered = RegisteredPort(program, version);
  if (registered != 0 && registered != port && SomethingListensOn(registered)) {
    problem =
        "another program of this host has VXI-11 registered (core port " + std::to_string(registered) + ")";
    return false;
  }
  pmap_unset(program, version);
  if (!pmap_set(program, version, IPPROTO_TCP, static_cast<u_short>(port))) {
    problem = "the portmapper refused the registration";
    return false;
  }
  return true;
}

void UnregisterFromPortmapper(uint32_t program, uint32_t version, int port) {
  // Only a registration that is still this program's: another may have taken over a stale one.
  std::string problem;
  if (PortmapperListens(problem) && RegisteredPort(program, version) == port) pmap_unset(program, version);
}

}  // namespace kx24::remote
