/*
 * Checks ServiceNotifier against a datagram socket bound in a temp folder and named by
 * NOTIFY_SOCKET, with Next reading one message at a time. Ready, Status and Stopping send
 * newline-separated notify messages. Alive sends WATCHDOG=1 only when WATCHDOG_USEC is set,
 * WATCHDOG_PID names this process and half the interval has passed. Each test sets the environment
 * before constructing the notifier. StartedAsService is checked on its own, against NOTIFY_SOCKET
 * and JOURNAL_STREAM.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/service_notifier.h"
#include "test_support/temp_folder.h"

namespace {

// A service manager's notify socket: datagrams on a Unix socket named by $NOTIFY_SOCKET.
class NotifySocket : public ::testing::Test {
 protected:
  // The bound path is where the notifier will send. The watchdog variables are cleared so that
  // values inherited from the environment cannot reach a test.
  void SetUp() override {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder_.File("notify");
    // sun_path must also hold a terminating NUL, which the zeroed address supplies.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
  }
  // Clearing the variables after each test keeps this socket path from reaching later tests that
  // use no fixture.
  void TearDown() override {
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
    close(fd_);
  }
  // The next datagram, or "" when none comes within a short wait.
  std::string Next() {
    pollfd ready{fd_, POLLIN, 0};
    // The tests that expect no message depend on this 200 ms wait running out.
    if (poll(&ready, 1, 200) != 1) return "";
    char buffer[512];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    // Each recv takes one whole datagram, so two messages never run together.
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }

  TempFolder folder_;
  int fd_ = -1;
};

}  // namespace

TEST_F(NotifySocket, ReadyStatusAndStoppingReachTheManager) {
  platform::ServiceNotifier notifier;
  ASSERT_TRUE(notifier.Active());
  // No watchdog variables are set, so the interval is 0.
  EXPECT_EQ(notifier.WatchdogMicroseconds(), 0u);
  notifier.Ready("2 cards, remote control on 127.0.0.1:5025");
  // Ready carries the status text in the same datagram, on a second line.
  EXPECT_EQ(Next(), "READY=1\nSTATUS=2 cards, remote control on 127.0.0.1:5025");
  notifier.Status("1 card");
  EXPECT_EQ(Next(), "STATUS=1 card");
  notifier.Alive(100.0);
  EXPECT_EQ(Next(), "") << "no watchdog was asked for";
  notifier.Stopping();
  // Stopping also sends a closing status.
  EXPECT_EQ(Next(), "STOPPING=1\nSTATUS=Closing");
}

// Pings at half the interval: often enough for the manager, not one per timer tick.
TEST_F(NotifySocket, WatchdogPingsAtHalfTheInterval) {
  setenv("WATCHDOG_USEC", "2000000", 1);
  setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
  platform::ServiceNotifier notifier;
  ASSERT_EQ(notifier.WatchdogMicroseconds(), 2000000u);
  struct Tick {
    double now;
    bool ping;
  };
  // A 2 s interval gives a ping every 1 s. At 10.0 it pings, 10.01 and 10.99 are too soon, and
  // 11.0 is exactly 1 s on. At 5.0 the time is before the last ping, and it pings rather than
  // waiting.
  const Tick ticks[] = {{10.0, true}, {10.01, false}, {10.99, false}, {11.0, true}, {11.5, false},
                        {12.0, true}, {5.0, true},    {5.5, false}};  // a clock that went back pings
  for (const Tick& tick : ticks) {
    notifier.Alive(tick.now);
    EXPECT_EQ(Next(), tick.ping ? "WATCHDOG=1" : "") << "at " << tick.now;
  }
}

TEST_F(NotifySocket, AnotherProcesssWatchdogIsNotOurs) {
  setenv("WATCHDOG_USEC", "2000000", 1);
  // A pid other than this process's means the watchdog is not ours: the interval is 0 and no ping
  // is sent.
  setenv("WATCHDOG_PID", std::to_string(getpid() + 1).c_str(), 1);
  platform::ServiceNotifier notifier;
  EXPECT_EQ(notifier.WatchdogMicroseconds(), 0u);
  notifier.Alive(1.0);
  EXPECT_EQ(Next(), "");
}

// Without NOTIFY_SOCKET nothing is sent, even though WATCHDOG_USEC is set.
TEST_F(NotifySocket, WithoutASocketNothingIsSent) {
  unsetenv("NOTIFY_SOCKET");
  setenv("WATCHDOG_USEC", "2000000", 1);
  platform::ServiceNotifier notifier;
  EXPECT_FALSE(notifier.Active());
  notifier.Ready("x");
  notifier.Alive(1.0);
  notifier.Stopping();
  EXPECT_EQ(Next(), "");
}

TEST(StartedAsService, EitherTheNotifySocketOrTheJournal) {
  struct Case {
    const char* notify;
    const char* journal;
    bool service;
  };
  const Case cases[] = {
      {nullptr, nullptr, false}, {"/run/x", nullptr, true}, {nullptr, "8:123", true}, {"", "", false}};
  for (const Case& c : cases) {
    // Each row sets or clears both variables, so no row depends on the one before it.
    c.notify ? setenv("NOTIFY_SOCKET", c.notify, 1) : unsetenv("NOTIFY_SOCKET");
    c.journal ? setenv("JOURNAL_STREAM", c.journal, 1) : unsetenv("JOURNAL_STREAM");
    EXPECT_EQ(platform::StartedAsService(), c.service)
        << (c.notify ? c.notify : "-") << " " << (c.journal ? c.journal : "-");
  }
  unsetenv("NOTIFY_SOCKET");
  unsetenv("JOURNAL_STREAM");
}
