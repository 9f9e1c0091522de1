/*
 * Wraps the POSIX TCP calls for an event loop: TcpListener binds a non-blocking listening socket
 * on a numeric address and hands out accepted connections, and free functions read, write and
 * close those connections by descriptor. Addresses enter through ToSocketAddress and leave through
 * PeerOf, so only numeric IPv4 or IPv6 text is used and no name is resolved. The listener keeps a
 * second descriptor open on /dev/null as a reserve, which Accept gives up when the descriptor
 * table is full so that a queued connection can still be taken off the queue. Each connection
 * accepted normally gets keepalive, a user timeout and no-delay before it is returned.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// An IPv4 or IPv6 socket address from a numeric address.
bool ToSocketAddress(const std::string& address, int port, sockaddr_storage& storage, socklen_t& length) {
  // Zeroing also clears the fields inet_pton never sets, such as the IPv6 flow info and scope id
  // and the padding.
  std::memset(&storage, 0, sizeof storage);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    // The cast keeps only the low 16 bits, which is why Listen rejects ports outside 0 to 65535
    // before it calls this.
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
    return true;
  }
  // A host name such as "localhost" is not resolved and ends here.
  return false;
}

// The family the kernel filled in decides the layout; any other family leaves the address empty
// and the port 0.
TcpPeer PeerOf(int fd, const sockaddr_storage& storage) {
  TcpPeer peer;
  peer.fd = fd;
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    peer.port = ntohs(v4->sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    peer.port = ntohs(v6->sin6_port);
  }
  peer.address = text;
  return peer;
}

// A peer that vanishes (cable, power, a deleted namespace) sends no close: keepalive probes find it
// gone within a minute (15 s idle, then 6 probes 5 s apart), and so does a send it never acknowledges.
void KeepAlive(int fd) {
  const int on = 1;
  const int idleSeconds = 15;
  const int intervalSeconds = 5;
  const int probes = 6;
  // 45000 ms equals the keepalive budget: 15 s idle plus 6 probes 5 s apart.
  const unsigned int unacknowledgedMs = 45000;
  // Results are ignored: an option that cannot be set leaves the connection working, only slower
  // to notice a vanished peer.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // answers are small and awaited
}

}  // namespace

TcpListener::~TcpListener() { Close(); }

bool IsNumericAddress(const std::string& address) {
  sockaddr_storage storage;
  socklen_t length = 0;
  // Port 0 because only the parse matters; the built address is thrown away.
  return ToSocketAddress(address, 0, storage, length);
}

bool TcpListener::Listen(const std::string& address, int port, std::string& problem) {
  // Closing first means a second Listen releases the previous socket and reserve instead of
  // keeping them open.
  Close();
  sockaddr_storage storage;
  socklen_t length = 0;
  if (port < 0 || port > 65535 || !ToSocketAddress(address, port, storage, length)) {
    problem = "not a numeric address and port";
    return false;
  }
  // The socket family follows the parsed address, so an IPv6 literal gets an IPv6 socket.
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a restart need not wait for TIME_WAIT
  // Backlog of 8; on a bind or listen failure the new socket is closed and fd_ stays -1.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || listen(fd, 8) != 0) {
    problem = std::strerror(errno);
    close(fd);
    return false;
  }
  fd_ = fd;
  // If this open fails, reserve_ stays -1 and Accept tries again at its next call.
  reserve_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return true;
}

void TcpListener::Close() {
  if (fd_ >= 0) close(fd_);
  if (reserve_ >= 0) close(reserve_);
  // Resetting both to -1 lets Listen and the destructor call Close again without closing a
  // descriptor twice.
  fd_ = -1;
  reserve_ = -1;
}

int TcpListener::Port() const {
  sockaddr_storage storage;
  socklen_t length = sizeof storage;
  // 0 for a closed listener or a failed getsockname; after Listen with port 0 it reports the port
  // the kernel chose.
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  return PeerOf(-1, storage).port;
}

std::optional<TcpPeer> TcpListener::Accept() {
  // Cleared on each call, so Starved describes only the latest Accept.
  starved_ = false;
  if (fd_ < 0) return std::nullopt;
  if (reserve_ < 0) reserve_ = open("/dev/null", O_RDONLY | O_CLOEXEC);  // given up at the last call
  sockaddr_storage storage;
  socklen_t length = sizeof storage;
  int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  const bool noDescriptor = fd < 0 && (errno == EMFILE || errno == ENFILE);
  if (noDescriptor && reserve_ >= 0) {
    close(reserve_);
    reserve_ = -1;
    // accept4 treats length as in and out, so it is reset to the full buffer before the retry.
    length = sizeof storage;
    fd = accept4(fd_, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Closing the reserve freed one slot for this accept4; the peer returns marked starved and
    // skips KeepAlive, since the caller closes it at once.
    if (fd >= 0) {
      TcpPeer peer = PeerOf(fd, storage);
      peer.starved = true;
      return peer;
    }
  }
  // An empty queue (EAGAIN) returns with starved_ false; a full table where the reserve was gone
  // or the retry failed sets it.
  if (fd < 0) {
    starved_ = noDescriptor;
    return std::nullopt;
  }
  KeepAlive(fd);
  return PeerOf(fd, storage);
}

TcpRead ReadAvailable(int fd, std::string& into) {
  char buffer[4096];
  bool any = false;
  // At most 64 KiB a call: a client that floods cannot hold the event loop; the rest waits.
  for (int chunk = 0; chunk < 16; ++chunk) {
    const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count > 0) {
      into.append(buffer, static_cast<size_t>(count));
      any = true;
      continue;
    }
    // Bytes already appended in this call stay in into even when Closed is returned.
    if (count == 0) return TcpRead::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return any ? TcpRead::Data : TcpRead::Nothing;
    // Any other error, such as a reset, counts as the connection ending.
    return TcpRead::Closed;
  }
  return TcpRead::Data;
}

bool WriteAvailable(int fd, std::string& pending) {
  while (!pending.empty()) {
    // MSG_NOSIGNAL makes a write to a broken connection fail with EPIPE instead of raising
    // SIGPIPE.
    const ssize_t sent = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      // Erasing the sent bytes leaves the unsent tail at the front of pending for the next call.
      pending.erase(0, static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // True only when the socket would block and pending keeps the rest; a zero return or any other
    // error reports the connection broken.
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

void CloseSocket(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace platform
