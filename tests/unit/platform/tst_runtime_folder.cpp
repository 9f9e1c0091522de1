// The named objects live only in a folder private to the user.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/named_mutex.h"
#include "platform/runtime_folder.h"
#include "platform/window_beacon.h"
#include "test_support/temp_folder.h"
#include "test_support/unprivileged.h"

// IsPrivateFolder accepts only a real directory that others cannot reach, not a link to one and
// not a file. The optional string gets the reason for a refusal.
TEST(RuntimeFolder, OnlyAPrivateFolderOfTheUserIsUsed) {
  TempFolder folder;
  const std::string open = folder.File("open");
  const std::string mine = folder.File("mine");
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  std::string problem;
  EXPECT_FALSE(platform::IsPrivateFolder(open, &problem));
  EXPECT_NE(problem.find("open to other users"), std::string::npos);
  EXPECT_TRUE(platform::IsPrivateFolder(mine));
  std::filesystem::create_directory_symlink(mine, folder.File("link"));
  EXPECT_FALSE(platform::IsPrivateFolder(folder.File("link"), &problem)) << "a link is not followed";
  folder.Write("file", "");
  EXPECT_FALSE(platform::IsPrivateFolder(folder.File("file")));

  // Saves XDG_RUNTIME_DIR and puts it back at the end, so later tests see their own value.
  const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
  EXPECT_EQ(platform::RuntimeFolder(), mine);
  setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  const std::string fallback = platform::RuntimeFolder();
  // A runtime folder that is open to others is passed over for a per-user folder under /dev/shm
  // named with the effective user id, which must itself pass the privacy check.
  EXPECT_EQ(fallback, "/dev/shm/Kx24UDCvt-" + std::to_string(geteuid())) << "an open folder is passed over";
  EXPECT_TRUE(platform::IsPrivateFolder(fallback));
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(RuntimeFolder, AFolderOfAnotherOwnerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making a folder of another owner needs root";
  TempFolder folder;
  // The unprivileged user must be able to pass through the temp folder to reach the folders inside
  // it.
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string theirs = folder.File("theirs");
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);  // root's, private
  // User 65534 finds its fallback folder taken by another user: a clear refusal, no hang.
  const std::string squatted = "/dev/shm/Kx24UDCvt-65534";
  std::filesystem::remove_all(squatted);
  // The chmod after mkdir sets 0777 whatever the umask took off. The folder is root's, so the
  // unprivileged user must get an empty result and a reason.
  ASSERT_EQ(mkdir(squatted.c_str(), 0777), 0);
  ASSERT_EQ(chmod(squatted.c_str(), 0777), 0);
  const bool refused = AsUnprivileged([&] {
    setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
    std::string problem;
    if (!platform::RuntimeFolder(&problem).empty()) return false;
    if (problem.find("belongs to another user") == std::string::npos) return false;
    // With no runtime folder, neither the named mutex nor the window beacon can be set up.
    if (platform::NamedMutex::Open("FPGALOAD_COMMAND_MUTEX") != nullptr) return false;
    return !platform::WindowBeacon("TKx24P2UdCvtrMainForm").Listening();
  });
  // Removes the folder before the check, so a failed test does not leave it behind.
  std::filesystem::remove_all(squatted);
  EXPECT_TRUE(refused);
}

TEST(RuntimeFolder, AFileOfAnotherOwnerIsNotOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "making a file of another owner needs root";
  TempFolder folder;
  const std::string file = folder.File("object.mtx");
  folder.Write("object.mtx", "");
  // A file owned by another user must not be opened even by root, and a link to that file is
  // refused as well.
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  EXPECT_LT(platform::OpenPrivateFile(file, O_RDWR), 0);
  std::filesystem::create_symlink(file, folder.File("link.mtx"));
  EXPECT_LT(platform::OpenPrivateFile(folder.File("link.mtx"), O_RDWR), 0);
}

TEST(WindowBeacon, FoundWhileItListensAndAStaleSocketIsReplaced) {
  TempFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  // No beacon exists yet, so the lookup fails.
  EXPECT_FALSE(platform::FindWindowOfClass("TestWindow"));
  {
    platform::WindowBeacon beacon("TestWindow");
    ASSERT_TRUE(beacon.Listening());
    EXPECT_TRUE(platform::FindWindowOfClass("TestWindow"));
  }
  // Once the beacon is destroyed it can no longer be found.
  EXPECT_FALSE(platform::FindWindowOfClass("TestWindow"));
  // A plain file at the socket's path, as a crash could leave, must not stop a new beacon from
  // listening.
  runtime.Write("Kx24UDCvt-TestWindow.sock", "left by a crash");
  platform::WindowBeacon again("TestWindow");
  EXPECT_TRUE(again.Listening());
  EXPECT_TRUE(platform::FindWindowOfClass("TestWindow"));
}
