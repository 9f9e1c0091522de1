/*
 * Checks the path helpers. NormalisePath turns backslashes into slashes and folds '.', '..' and
 * repeated separators. ResolvePath finds existing entries one part at a time without regard to
 * letter case. MatchesPattern and ListMatching apply case-blind wildcards, and NameOf and FolderOf
 * split a path in two. Each test builds its own TempFolder, so no test sees another's files.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "test_support/temp_folder.h"

using namespace platform;

TEST(NormalisePath, Table) {
  // Each pair is input and expected output. A trailing separator is dropped, and '..' above the
  // root stays at the root, so '/..' gives '/'. A relative path keeps the '..' it cannot fold, so
  // 'a\\..\\..\\b' gives '../b', and an empty path becomes '.'.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/kx\\SYSTEM\\ERLOGS\\", "/opt/kx/SYSTEM/ERLOGS"},
      {"/a/./b//c", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},
      {"a\\..\\..\\b", "../b"},
      {"", "."},
      {"\\SYSTEM\\OPTIONS\\Kx24Options.opt", "/SYSTEM/OPTIONS/Kx24Options.opt"},
  };
  // Streaming the input names the row that failed.
  for (const auto& [given, expected] : cases) EXPECT_EQ(NormalisePath(given), expected) << given;
}

TEST(ResolvePath, FindsEntriesWithoutRegardToCase) {
  TempFolder folder;
  folder.MakeFolder("SYSTEM/ERLOGS");
  folder.Write("SYSTEM/ERLOGS/Kx24UDCvt.Log", "x");
  EXPECT_EQ(ResolvePath(folder.path() + "\\system\\erlogs\\KX24UDCVT.LOG"),
            folder.File("SYSTEM/ERLOGS/Kx24UDCvt.Log"));
  // A missing part keeps the given spelling from there on: the path to create.
  EXPECT_EQ(ResolvePath(folder.path() + "\\system\\New\\File.txt"), folder.File("SYSTEM/New/File.txt"));
}

// When entries differ only in case, the exact spelling is taken. Otherwise the first in byte order
// wins: 'aBC' resolves to 'ABC', because 'B' sorts before 'b'.
TEST(ResolvePath, ExactMatchWinsThenSortedOrder) {
  TempFolder folder;
  folder.Write("abc", "1");
  folder.Write("ABC", "2");
  folder.Write("Abc", "3");
  EXPECT_EQ(ResolvePath(folder.File("Abc")), folder.File("Abc"));
  EXPECT_EQ(ResolvePath(folder.File("aBC")), folder.File("ABC"));
}

// An existing entry whose name holds a backslash resolves to itself rather than being split at the
// backslash.
TEST(ResolvePath, KeepsExistingLinuxNamesHoldingABackslash) {
  TempFolder folder;
  folder.Write("odd\\name", "x");
  EXPECT_EQ(ResolvePath(folder.File("odd\\name")), folder.File("odd\\name"));
}

TEST(Patterns, MatchWithoutRegardToCase) {
  EXPECT_TRUE(MatchesPattern("*.Exe", "tool.EXE"));
  EXPECT_TRUE(MatchesPattern("*.Kx24", "setup.kx24"));
  EXPECT_TRUE(MatchesPattern("a?c", "ABC"));
  EXPECT_FALSE(MatchesPattern("*.poke", "x.pok"));
  EXPECT_TRUE(MatchesPattern("a\\b", "a\\b")) << "a backslash is a plain character";

  TempFolder folder;
  for (const char* name : {"b.Exe", "A.exe", "c.txt", "D.EXE"}) folder.Write(name, "");
  folder.MakeFolder("sub.exe");
  const std::vector<std::string> expected = {"A.exe", "b.Exe", "D.EXE", "sub.exe"};
  // A directory whose name matches is listed too. The result is sorted without regard to case: A,
  // b, D, sub.
  EXPECT_EQ(ListMatching(folder.path(), "*.Exe"), expected);
  // A folder that does not exist yields an empty list.
  EXPECT_TRUE(ListMatching(folder.File("missing"), "*").empty());
}

TEST(PathParts, FolderAndName) {
  EXPECT_EQ(NameOf("C:\\A\\setup.Kx24"), "setup.Kx24");
  EXPECT_EQ(NameOf("/home/op/x.poke"), "x.poke");
  // A drive prefix with no separator after it is split off as well.
  EXPECT_EQ(NameOf("C:x"), "x");
  EXPECT_EQ(FolderOf("/home/op/x.poke"), "/home/op/");
  // FolderOf keeps the trailing separator, and a bare name has an empty folder.
  EXPECT_EQ(FolderOf("x"), "");
}
