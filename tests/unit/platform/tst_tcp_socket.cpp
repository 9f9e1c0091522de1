// The listener's reserve descriptor: with none left in the process, a waiting connection is still
// taken off the queue (and marked for refusal) instead of waking the event loop without end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/tcp_socket.h"
#include "test_support/no_descriptor_left.h"

namespace {

// A client connected to the port on loopback (the connection waits in the listener's queue).
int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

bool ClosedByPeer(int fd) {
  char byte = 0;
  return recv(fd, &byte, 1, 0) == 0;
}

}  // namespace

TEST(TcpListener, WithNoDescriptorLeftTheReserveTakesTheConnectionOffTheQueue) {
  platform::TcpListener listener;
  std::string problem;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0, problem)) << problem;
  const int first = ConnectTo(listener.Port());
  const int second = ConnectTo(listener.Port());
  {
    NoDescriptorLeft exhausted;
    std::optional<platform::TcpPeer> taken = listener.Accept();
    ASSERT_TRUE(taken.has_value()) << "the reserve took it";
    EXPECT_TRUE(taken->starved);
    platform::CloseSocket(taken->fd);  // refused: the caller closes it
    // Something else takes the descriptor freed: the reserve cannot be had back, the listener
    // says so, and the caller stops watching it for a while rather than being woken again and again.
    const int elsewhere = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(listener.Accept().has_value());
    EXPECT_TRUE(listener.Starved());
    close(elsewhere);
  }
  EXPECT_TRUE(ClosedByPeer(first)) << "the refused client sees an orderly close, not a time-out";
  std::optional<platform::TcpPeer> served = listener.Accept();
  ASSERT_TRUE(served.has_value());
  EXPECT_FALSE(served->starved) << "descriptors again: served as usual";
  EXPECT_FALSE(listener.Starved());
  platform::CloseSocket(served->fd);
  EXPECT_TRUE(ClosedByPeer(second));
  {
    const int third = ConnectTo(listener.Port());
    NoDescriptorLeft exhausted;
    std::optional<platform::TcpPeer> taken = listener.Accept();
    ASSERT_TRUE(taken.has_value()) << "the reserve was taken back after the last refusal";
    EXPECT_TRUE(taken->starved);
    platform::CloseSocket(taken->fd);
    close(third);
  }
  close(first);
  close(second);
}
