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
  // Taken with the listener's reserve descriptor while the process has none left: the caller
  // refuses it at once and closes it.
  bool starved = false;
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
  // With no descriptor left (EMFILE, ENFILE) the listener gives up the one it keeps in reserve to
  // take the connection off the queue (marked starved), and takes the reserve back at the next
  // call: a full descriptor table never leaves a connection waiting that wakes the loop forever.
  std::optional<TcpPeer> Accept();
  // The last Accept found no descriptor and had no reserve to take the connection with: the
  // caller stops watching the listener for a while.
  bool Starved() const { return starved_; }

 private:
  int fd_ = -1;
  int reserve_ = -1;
  bool starved_ = false;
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
