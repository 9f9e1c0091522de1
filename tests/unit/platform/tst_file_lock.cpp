// The station folder's lock: one holder at a time, in this process or another, gone with its
// holder, never through a link.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "test_support/temp_folder.h"
#include "test_support/unprivileged.h"

using platform::FileLock;
using Outcome = FileLock::Outcome;

TEST(FileLock, OneHolderAtATimeUntilItGoes) {
  TempFolder folder;
  const std::string path = folder.File("station.lock");
  auto first = std::make_unique<FileLock>(path);
  EXPECT_EQ(first->Result(), Outcome::kHeld) << "the file is created";
  EXPECT_EQ(FileLock(path).Result(), Outcome::kHeldByOther) << "another opening in the same process";
  const pid_t child = fork();
  if (child == 0) _exit(FileLock(path).Result() == Outcome::kHeldByOther ? 0 : 1);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process";
  first.reset();
  EXPECT_EQ(FileLock(path).Result(), Outcome::kHeld) << "free again once the holder went";
}

TEST(FileLock, AReaderStillConflictsWithTheHolder) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string path = folder.File("station.lock");
  FileLock holder(path);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(holder.Result(), Outcome::kHeld);
  // A user who may only read the file (root passes every permission check, so another user).
  EXPECT_TRUE(AsUnprivileged([&] { return FileLock(path).Result() == Outcome::kHeldByOther; }));
}

TEST(FileLock, NeitherALinkNorAnUnreachableFileIsLocked) {
  TempFolder folder;
  folder.Write("elsewhere", "");
  std::filesystem::create_symlink(folder.File("elsewhere"), folder.File("link.lock"));
  EXPECT_EQ(FileLock(folder.File("link.lock")).Result(), Outcome::kUnavailable);
  EXPECT_EQ(FileLock(folder.File("no-such-folder/station.lock")).Result(), Outcome::kUnavailable);
}
