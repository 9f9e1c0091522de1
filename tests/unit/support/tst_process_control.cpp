// Priority, affinity and child processes act on the whole process and on whole process groups.
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process_scheduling.h"
#include "support/error_log.h"
#include "support/process_control.h"
#include "test_support/program_folder.h"
#include "test_support/temp_folder.h"

namespace {

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// A second thread of the process that waits until the test ends.
class IdleThread {
 public:
  IdleThread()
      : thread_([this] {
          id_ = ThreadId();
          while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {
    while (id_ == 0) std::this_thread::yield();
  }
  ~IdleThread() {
    stop_ = true;
    thread_.join();
  }
  pid_t id() const { return id_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> id_{0};
  std::thread thread_;
};

// Takes from this process every way to raise its priority: CAP_SYS_NICE out of the effective set
// (root keeps its file rights, so the log stays writable) and no room under RLIMIT_NICE.
bool CannotRaisePriority() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  const rlimit none{0, 0};
  return syscall(SYS_capset, &header, data) == 0 && setrlimit(RLIMIT_NICE, &none) == 0 &&
         !platform::SetProcessNice(-10);
}

// Puts the process back to normal priority whatever a test did.
class ProcessControl : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetProcessPolicy(SCHED_OTHER, 0);
    platform::SetProcessNice(0);
  }
};

}  // namespace

TEST(ProcessorMasks, CpuNIsTheNthAllowedProcessor) {
  // A cpuset of processors 2 and 3: CPU 1 of the dialog is processor 2.
  const std::vector<int> allowed = {2, 3};
  EXPECT_EQ(platform::MaskOfProcessors(allowed, {2, 3}), 0b11u);
  EXPECT_EQ(platform::MaskOfProcessors(allowed, {3}), 0b10u);
  EXPECT_EQ(platform::MaskOfProcessors(allowed, {0, 1}), 0u)
      << "processors outside the set are not in a mask";
  EXPECT_EQ(platform::ProcessorsOfMask(allowed, 0b01u), std::vector<int>{2});
  EXPECT_EQ(platform::ProcessorsOfMask(allowed, 0b111u), (std::vector<int>{2, 3}))
      << "bits beyond the set are dropped";
  // Offline processor 1 between 0 and 2.
  EXPECT_EQ(platform::ProcessorsOfMask({0, 2, 3}, 0b110u), (std::vector<int>{2, 3}));
}

TEST_F(ProcessControl, AffinityReachesEveryThread) {
  const std::vector<int>& allowed = platform::AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  const IdleThread worker;
  const pid_t other = worker.id();
  ASSERT_TRUE(SetCpuAffinity(1u));  // the first allowed processor only
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(other, sizeof set, &set), 0);
  EXPECT_EQ(CPU_COUNT(&set), 1);
  EXPECT_TRUE(CPU_ISSET(allowed[0], &set)) << "the other thread follows";
  uint32_t system = 0, process = 0;
  int32_t count = 0;
  ASSERT_TRUE(GetCpuAffinityInfo(system, count, process));
  EXPECT_EQ(process, 1u);
  EXPECT_EQ(count, static_cast<int32_t>(std::min<size_t>(allowed.size(), 32)));
  ASSERT_TRUE(SetCpuAffinity(system));
}

TEST_F(ProcessControl, PriorityReachesEveryThreadAndLaterOnes) {
  const IdleThread worker;
  const pid_t other = worker.id();
  if (!platform::SetProcessNice(-10)) {
    GTEST_SKIP() << "raising the priority needs CAP_SYS_NICE";
  }
  SetAppPriority(false, true);
  EXPECT_EQ(sched_getscheduler(other), SCHED_RR) << "an existing thread";
  int later = -1;
  std::thread([&later] { later = sched_getscheduler(0); }).join();
  EXPECT_EQ(later, SCHED_RR) << "a thread started afterwards";
  SetAppPriority(true, false);
  EXPECT_EQ(sched_getscheduler(other), SCHED_OTHER);
  errno = 0;
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(other)), -10);
}

// Whatever the program's own priority, a child started at idle priority is idle from the start.
TEST_F(ProcessControl, IdleChildrenNeverInheritRealTime) {
  struct Case {
    const char* name;
    bool high, realtime;
  };
  for (const Case& c :
       {Case{"normal", false, false}, Case{"high", true, false}, Case{"real time", false, true}}) {
    const bool set = c.realtime ? platform::SetProcessPolicy(SCHED_RR, sched_get_priority_min(SCHED_RR))
                     : c.high   ? platform::SetProcessNice(-10)
                                : platform::SetProcessNice(0);
    if (!set) {
      std::cout << "skipped " << c.name << ": needs CAP_SYS_NICE\n";
      continue;
    }
    ProcessHandle child = 0;
    ASSERT_TRUE(StartProgram("/bin/sleep", "30", true, child)) << c.name;
    EXPECT_EQ(sched_getscheduler(child), SCHED_IDLE) << c.name;
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(child)), 19) << c.name;
    EXPECT_EQ(getpgid(child), child) << "a group of its own";
    StopProgram(child);
    platform::SetProcessPolicy(SCHED_OTHER, 0);
  }
}

TEST(StopProgram, StopsWhatTheChildStarted) {
  TempFolder folder;
  const std::string script = folder.File("tool.sh");
  std::ofstream(script) << "#!/bin/sh\nsleep 300 &\necho $! > \"$1\"\nwait\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ProcessHandle child = 0;
  ASSERT_TRUE(StartProgram(script, folder.File("grandchild"), true, child));
  pid_t grandchild = 0;
  for (int wait = 0; wait < 200 && grandchild == 0; ++wait) {
    std::ifstream(folder.File("grandchild")) >> grandchild;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(grandchild, 0);
  StopProgram(child);
  bool gone = false;
  for (int wait = 0; wait < 200 && !gone; ++wait) {
    gone = kill(grandchild, 0) != 0;  // reaped by init once it died
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the tool's own child is stopped with it";
}

// A start asks for high priority twice (the defaults, then the stored options); where the system
// refuses it, the log says so once, and again only after something else was set in between.
TEST(PriorityRefusal, ARefusalInARowIsLoggedOnce) {
  // Started below normal (under nice), going back to normal is a raise the system refuses too.
  if (getpriority(PRIO_PROCESS, 0) > 0) GTEST_SKIP() << "started with a nice value: normal is a raise here";
  ProgramFolder program;
  ErrLogLine("before the requests", 0);
  const pid_t child = fork();
  if (child == 0) {
    if (!CannotRaisePriority()) _exit(2);
    SetAppPriority(true, false);
    SetAppPriority(true, false);
    SetAppPriority(false, false);  // normal: never refused
    SetAppPriority(true, false);
    _exit(0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the priority could not be made unraisable here";
  EXPECT_EQ(program.LogCount("COULD NOT SET PRIORITY OF APPLICATION TO HIGH"), 2) << program.Log();
  EXPECT_EQ(program.LogCount("SETTING PRIORITY OF APPLICATION TO NORMAL"), 1);
}
