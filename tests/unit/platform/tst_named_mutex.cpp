/*
 * Tests platform::NamedMutex across threads and processes: whether an open reports that the name
 * existed, timed and infinite waits, recursive ownership held by one thread, abandonment when an
 * owner dies, and an object that lasts only while handles are open. Probe runs the
 * named_mutex_probe program with its stdout on a pipe, and the first line it prints shows that it
 * has reached its point; its destructor kills and reaps it. UniqueName adds the process ID and a
 * clock count to keep tests and runs that overlap from sharing a mutex.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/named_mutex.h"

using namespace platform;
// posix_spawn passes this environment on to the probe.
extern char** environ;

namespace {

// A probe process whose first output line tells when it has reached its point.
class Probe {
 public:
  Probe(const std::string& name, const std::string& command, int ms = 0) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the child's stdout, and the child closes its copy of the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string msText = std::to_string(ms);
    // ms is always passed as the third argument, even as 0; the probe uses it only for the
    // commands that take a time.
    char* argv[] = {const_cast<char*>(NAMED_MUTEX_PROBE), const_cast<char*>(name.c_str()),
                    const_cast<char*>(command.c_str()), const_cast<char*>(msText.c_str()), nullptr};
    if (posix_spawn(&pid_, NAMED_MUTEX_PROBE, &actions, nullptr, argv, environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so once the child exits the reader sees end of file and
    // Line returns an empty string.
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Probe() {
    Kill();
    std::fclose(out_);
  }
  std::string Line() {
    char buffer[64] = {};
    // fgets blocks until the probe prints a line or its output ends.
    if (std::fgets(buffer, sizeof buffer, out_) == nullptr) return "";
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  void Kill() {
    // pid_ is 0 after a reap, so Kill after Reap, or a second Kill, does nothing.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Reap();
  }
  int Reap() {
    int status = 0;
    // Blocks until the child has ended, so it no longer holds a handle.
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
};

std::string UniqueName(const char* base) {
  return std::string(base) + "_" + std::to_string(getpid()) + "_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

TEST(NamedMutex, SecondOpenReportsThatItExisted) {
  const std::string name = UniqueName("exists");
  bool existed = true;
  auto first = NamedMutex::Open(name, &existed);
  ASSERT_TRUE(first);
  // The first open creates the object.
  EXPECT_FALSE(existed);
  auto second = NamedMutex::Open(name, &existed);
  EXPECT_TRUE(existed) << "within one process";
  Probe other(name, "open");
  EXPECT_EQ(other.Line(), "exists") << "from another process";
}

TEST(NamedMutex, ContendedWaitTimesOutWith258) {
  const std::string name = UniqueName("timeout");
  Probe owner(name, "park");
  ASSERT_EQ(owner.Line(), "owned");
  auto mutex = NamedMutex::Open(name);
  const auto start = std::chrono::steady_clock::now();
  // A contended wait returns 258 after about the timeout; the upper bound leaves room for a slow
  // scheduler.
  EXPECT_EQ(mutex->Wait(200), kWaitTimeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

TEST(NamedMutex, RecursiveOwnershipNeedsOneReleasePerWait) {
  const std::string name = UniqueName("recursive");
  auto mutex = NamedMutex::Open(name);
  // Three waits by one thread nest; after two releases one level is still held, so another process
  // times out with 258.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mutex->Wait(0), kWaitObject0);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(mutex->Release());
  Probe stillBlocked(name, "wait", 50);
  EXPECT_EQ(stillBlocked.Line(), "258");
  ASSERT_TRUE(mutex->Release());
  Probe free(name, "wait", 50);
  // The third release frees it, and the probe's wait returns 0 at once.
  EXPECT_EQ(free.Line(), "0");
  EXPECT_FALSE(mutex->Release()) << "no longer the owner";
}

TEST(NamedMutex, ReleaseByANonOwnerFails) {
  const std::string name = UniqueName("nonowner");
  auto mutex = NamedMutex::Open(name);
  ASSERT_EQ(mutex->Wait(0), kWaitObject0);
  bool released = true;
  // Ownership belongs to the thread that waited, so a release from another thread fails and the
  // owner can still release.
  std::thread([&] { released = mutex->Release(); }).join();
  EXPECT_FALSE(released);
  EXPECT_TRUE(mutex->Release());
}

TEST(NamedMutex, KilledOwnerGivesAbandonedThenNormal) {
  const std::string name = UniqueName("abandoned");
  auto mutex = NamedMutex::Open(name);
  {
    Probe owner(name, "park");
    ASSERT_EQ(owner.Line(), "owned");
  }  // killed
  // When the owner was killed, the next wait returns kWaitAbandoned and gives this caller
  // ownership, which it must release.
  EXPECT_EQ(mutex->Wait(1000), kWaitAbandoned);
  EXPECT_TRUE(mutex->Release());
  EXPECT_EQ(mutex->Wait(1000), kWaitObject0);
  EXPECT_TRUE(mutex->Release());
}

TEST(NamedMutex, BlockedWaiterWakesWhenTheOwnerIsKilled) {
  const std::string name = UniqueName("wake");
  auto mutex = NamedMutex::Open(name);
  Probe owner(name, "park");
  ASSERT_EQ(owner.Line(), "owned");
  uint32_t result = 0;
  std::thread waiter([&] { result = mutex->Wait(kInfinite); });
  // Sleeps so the waiter is already blocked when the owner is killed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  owner.Kill();
  waiter.join();
  EXPECT_EQ(result, kWaitAbandoned);
  // The waiter thread became the owner, so a release from this other thread fails.
  std::thread([&] { EXPECT_FALSE(mutex->Release()) << "the waiter thread owns it"; }).join();
}

TEST(NamedMutex, OnlyHolderCrashingLeavesNoTrace) {
  const std::string name = UniqueName("crash");
  {
    Probe owner(name, "crash");
    ASSERT_EQ(owner.Line(), "owned");
    // Reaping waits until the crashed probe has ended, so no handle from it is left when the name
    // is opened again.
    owner.Reap();
  }
  bool existed = true;
  auto mutex = NamedMutex::Open(name, &existed);
  EXPECT_FALSE(existed);
  EXPECT_EQ(mutex->Wait(100), kWaitObject0);
  EXPECT_TRUE(mutex->Release());
}

TEST(NamedMutex, ProbeSeesPresenceOnlyWhileAHandleIsOpen) {
  const std::string name = UniqueName("single");
  // Exists does not open, so the check itself does not create the object.
  EXPECT_EQ(Probe(name, "exists").Line(), "absent");
  {
    Probe holder(name, "open");
    ASSERT_EQ(holder.Line(), "new");
    EXPECT_TRUE(NamedMutex::Exists(name));
    EXPECT_EQ(Probe(name, "exists").Line(), "present");
  }
  // The holder was killed when its Probe went out of scope, so the last handle is gone.
  EXPECT_FALSE(NamedMutex::Exists(name));
}

TEST(NamedMutex, ClosingTheLastHandleEndsTheObject) {
  const std::string name = UniqueName("lifetime");
  // Opens and at once closes the only handle.
  NamedMutex::Open(name).reset();
  EXPECT_FALSE(NamedMutex::Exists(name));
  bool existed = true;
  auto again = NamedMutex::Open(name, &existed);
  EXPECT_FALSE(existed);
}

TEST(NamedMutex, NamesAreCaseSensitive) {
  const std::string name = UniqueName("Case");
  auto upper = NamedMutex::Open(name);
  std::string lower = name;
  // Only the first character changes case, from 'C' to 'c'.
  lower[0] = 'c';
  bool existed = true;
  auto other = NamedMutex::Open(lower, &existed);
  EXPECT_FALSE(existed);
}
