#pragma once
// Non-blocking TCP sockets over the POSIX calls, for an event loop to watch by descriptor. The
// program's remote control needs no more than this, and a station that never enables it maps no
// network library.
#include <optional>
#include <string>

namespace platform {

// One accepted connection: its descriptor (non-blocking, closed on exec) and the peer's numeric
// address and port.
struct TcpPeer {
  int fd = -1;
  std::string address;
  int port = 0;
};

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on a numeric IPv4 or IPv6 address; port 0 takes a free one. False with the reason.
  bool Listen(const std::string& address, int port, std::string& problem);
  void Close();
  bool Listening() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  int Port() const;
  // The next waiting connection, if any, with keepalive on so that a vanished peer is noticed.
  std::optional<TcpPeer> Accept();

 private:
  int fd_ = -1;
};

bool IsNumericAddress(const std::string& address);

enum class TcpRead { Data, Nothing, Closed };
// Appends what has arrived; Closed when the peer has ended the connection or it broke.
TcpRead ReadAvailable(int fd, std::string& into);
// Sends as much of pending as the socket takes now and removes it from pending; false when the
// connection is broken.
bool WriteAvailable(int fd, std::string& pending);
void CloseSocket(int fd);

}  // namespace platform
