/*
 * Checks the profile layer. ProfileDocument parses text into sections and keys and edits that text
 * in place. GetProfileString and WriteProfileString read and write files through a bounded cache
 * of parsed documents, and a file is replaced by rename only when a value really changes.
 * ProfileBatch gathers writes to one file and applies them once, at Commit or when the batch ends.
 * The tables fix the parsing and editing rules; the file tests cover names in any case, outside
 * edits, failures that must leave the old file whole, and refused line ends.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/profile_document.h"
#include "platform/profile_file.h"
#include "test_support/temp_folder.h"
#include "test_support/unprivileged.h"

using namespace platform;

namespace {

// Parses the whole text on each call, so no table row depends on another.
std::optional<std::string> Get(const std::string& file, const char* section, const char* key) {
  return ProfileDocument::Parse(file).Get(section, key);
}

}  // namespace

TEST(ProfileReading, WindowsFiles) {
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  };
  // Lookups ignore case and the blanks around names. Only ';' at the start of a line marks a
  // comment, and a value loses one pair of matching quotes. A key without '=' has no value, and
  // lines before the first section are found under no name. A line not starting with '[' is no
  // header. When a section repeats, only its first occurrence is read, and within it the first of
  // duplicate keys wins.
  const Case cases[] = {
      {"[S]\r\nk=v\r\n", "S", "k", "v"},
      {"[S]\nk=v", "s", "K", "v"},                     // LF alone, no end, any case
      {"[S]\rk=v\rj=w\r", "S", "j", "w"},              // CR alone
      {"[S]\r\n  k \t=\v v x \r\n", "S", "k", "v x"},  // blanks around both
      {"[ S ]\r\nk=v\r\n", "S", "k", "v"},             // blanks inside the brackets
      {"[S] trailing\r\nk=v\r\n", "S", "k", "v"},      // text after "]"
      {"[S\r\nk=v\r\n", "S", "k", "v"},                // missing "]"
      {"[S]\r\nk=\"quoted\"\r\n", "S", "k", "quoted"},
      {"[S]\r\nk='a'\r\n", "S", "k", "a"},
      {"[S]\r\nk=\"a'\r\n", "S", "k", "\"a'"},      // unmatched quotes stay
      {"[S]\r\nk=\"\r\n", "S", "k", "\""},          // one quote is not a pair
      {"[S]\r\n;k=v\r\n", "S", "k", std::nullopt},  // comment
      {"[S]\r\nk=v;not a comment\r\n", "S", "k", "v;not a comment"},
      {"[S]\r\n#k=v\r\n", "S", "#k", "v"},  // "#" is no comment
      {"[S]\r\nnovalue\r\n", "S", "novalue", std::nullopt},
      {"[S]\r\n=v\r\n", "S", "", "v"},
      {"k=v\r\n[S]\r\n", "", "k", std::nullopt},  // before the first section
      {"[S]\r\nk=1\r\nk=2\r\n[S]\r\nk=3\r\nj=4\r\n", "S", "k", "1"},
      {"[S]\r\nk=1\r\n[S]\r\nj=4\r\n", "S", "j", std::nullopt},  // the first section wins
      {"\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "v"},
      {"x]\r\nk=v\r\n", "x", "k", std::nullopt},
      {"[S]\r\nk=v\r\n", "  S ", " k  ", "v"},  // lookup arguments trimmed
      {"[S]\r\nk=\r\n", "S", "k", ""},
      {"", "S", "k", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Get(c.file, c.section, c.key), c.expected) << c.file << " / " << c.section << " / " << c.key;
}

TEST(ProfileWriting, EditsOnlyWhatTheyMust) {
  using V = std::optional<std::string_view>;
  struct Case {
    const char* before;
    V section, key, value;
    ProfileEdit result;
    const char* after;
  };
  // A new section is appended with CRLF endings, ending the last line first if it lacks one. A new
  // key goes after the section's last key, or after the header when there is none, so it lands
  // before trailing comments and blanks. A replaced value keeps the key's spelling and the line's
  // own ending but loses the blanks around '='. An equal value after trimming reports Unchanged. A
  // null key removes a key; null key and value remove the header and its keys but keep the comment
  // line. A null section fails. Empty strings, or removing a missing section, change nothing.
  const Case cases[] = {
      {"", "S", "k", "v", ProfileEdit::Changed, "[S]\r\nk=v\r\n"},
      {"; head\n[A]\nx=1", "B", "k", "v", ProfileEdit::Changed, "; head\n[A]\nx=1\r\n[B]\r\nk=v\r\n"},
      {"[A]\nx=1\n; note\n\n[B]\n", "a", "y", "2", ProfileEdit::Changed, "[A]\nx=1\ny=2\r\n; note\n\n[B]\n"},
      {"[A]\n; only\n", "A", "y", "2", ProfileEdit::Changed, "[A]\ny=2\r\n; only\n"},
      {"[A]\n  X = 1 \n", "a", "x", "2", ProfileEdit::Changed, "[A]\nX=2\n"},
      {"[A]\r\nx=1\r\n", "A", "x", " 1 ", ProfileEdit::Changed, "[A]\r\nx= 1 \r\n"},
      {"[A]\r\nx = 1\r\n", "A", "x", "1", ProfileEdit::Unchanged, "[A]\r\nx = 1\r\n"},
      {"[A]\r\nx=1\r\ny=2\r\n", "A", "x", std::nullopt, ProfileEdit::Changed, "[A]\r\ny=2\r\n"},
      {"[A]\r\nx=1\r\n;c\r\n[B]\r\nz=3\r\n", "A", std::nullopt, std::nullopt, ProfileEdit::Changed,
       ";c\r\n[B]\r\nz=3\r\n"},
      {"[A]\r\n", std::nullopt, "x", "1", ProfileEdit::Failed, "[A]\r\n"},
      {"[A]\r\n", "", "", "", ProfileEdit::Unchanged, "[A]\r\n"},
      {"[A]\r\n", "B", std::nullopt, std::nullopt, ProfileEdit::Unchanged, "[A]\r\n"},
      {"\xEF\xBB\xBF[A]\r\n", "A", "k", "v", ProfileEdit::Changed, "\xEF\xBB\xBF[A]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) {
    ProfileDocument document = ProfileDocument::Parse(c.before);
    EXPECT_EQ(document.Write(c.section, c.key, c.value), c.result) << c.before;
    EXPECT_EQ(document.Serialize(), c.after) << c.before;
  }
}

// Fifty keys over five sections go through Serialize and Parse and are looked up in another letter
// case.
TEST(ProfileWriting, WrittenValuesReadBackThroughTheDocument) {
  ProfileDocument document;
  for (int i = 0; i < 50; ++i)
    document.Write("Section" + std::to_string(i % 5), "Key" + std::to_string(i), std::to_string(i));
  const ProfileDocument reread = ProfileDocument::Parse(document.Serialize());
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(reread.Get("section" + std::to_string(i % 5), "KEY" + std::to_string(i)), std::to_string(i));
}

TEST(ProfileFile, ReadsWritesAndNoticesOutsideChanges) {
  TempFolder folder;
  const std::string file = folder.File("Opt.opt");
  EXPECT_EQ(GetProfileString(file, "S", "k", "dflt"), "dflt");
  ASSERT_TRUE(WriteProfileString(file, "S", "k", "v"));
  EXPECT_EQ(folder.Read("Opt.opt"), "[S]\r\nk=v\r\n");
  // A differently cased file name resolves to the same file and reads the value just written.
  EXPECT_EQ(GetProfileString(folder.File("OPT.OPT"), "S", "k", "dflt"), "v")
      << "found without regard to case";

  // A change made outside this code must show on the next read, so a stale parse is never
  // returned.
  folder.Write("Opt.opt", "[S]\r\nk=changed outside\r\n");
  EXPECT_EQ(GetProfileString(file, "S", "k", "dflt"), "changed outside");
  // The size counts a terminating NUL, as a C buffer does: 5 leaves room for 4 characters, "chan".
  EXPECT_EQ(GetProfileString(file, "S", "k", "dflt", 5), "chan") << "a buffer of 5 holds 4 characters";
}

// A day of recalled setup files keeps only the files used last parsed; each still reads right.
TEST(ProfileFile, OnlyTheFilesUsedLastStayParsed) {
  TempFolder folder;
  // Reads three times as many distinct files as the cache holds, and after every read the count
  // must stay at or under kCachedProfiles.
  for (int n = 0; n < 3 * static_cast<int>(kCachedProfiles); ++n) {
    const std::string file = folder.File("Setup" + std::to_string(n) + ".Kx24");
    folder.Write("Setup" + std::to_string(n) + ".Kx24", "[S]\r\nn=" + std::to_string(n) + "\r\n");
    EXPECT_EQ(GetProfileString(file, "S", "n", ""), std::to_string(n));
    EXPECT_LE(CachedProfileCount(), kCachedProfiles);
  }
  // Setup0 was let go long before, so this read parses the file again and still gives 0.
  EXPECT_EQ(GetProfileString(folder.File("Setup0.Kx24"), "S", "n", ""), "0")
      << "a file that was let go reads afresh";
}

TEST(ProfileFile, UnchangedValueIsNotRewrittenAndModeIsKept) {
  TempFolder folder;
  const std::string file = folder.File("a.ini");
  ASSERT_TRUE(WriteProfileString(file, "S", "k", "v"));
  // Sets a mode that differs from the one the file was made with, so the final check shows the
  // mode survives replacement.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_TRUE(WriteProfileString(file, "S", "k", "v"));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // Same inode: writing an unchanged value leaves the file untouched.
  EXPECT_EQ(before.st_ino, after.st_ino) << "no rewrite";
  ASSERT_TRUE(WriteProfileString(file, "S", "k", "w"));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // A changed value is written to a new file that is renamed over the old one, giving a new inode,
  // and the 0640 mode must carry over.
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced by rename";
  EXPECT_EQ(after.st_mode & 0777, 0640u);
}

TEST(ProfileFile, FailuresLeaveTheOldFileWhole) {
  TempFolder folder;
  EXPECT_FALSE(WriteProfileString(folder.File("missing/a.ini"), "S", "k", "v")) << "folders are not created";
  folder.MakeFolder("dir.ini");
  // A directory is not read as a profile, so the default comes back and a write to it fails.
  EXPECT_EQ(GetProfileString(folder.File("dir.ini"), "S", "k", "d"), "d");
  EXPECT_FALSE(WriteProfileString(folder.File("dir.ini"), "S", "k", "v"));
  // A null section fails here too, as in the document table.
  EXPECT_FALSE(WriteProfileString(folder.File("x.ini"), std::nullopt, "k", "v"));
  // Empty names and an empty value change nothing, yet the call still succeeds for a file that
  // does not exist.
  EXPECT_TRUE(WriteProfileString(folder.File("y.ini"), "", "", "")) << "commit on a missing file";

  folder.MakeFolder("ro");
  const std::string file = folder.File("ro/a.ini");
  ASSERT_TRUE(WriteProfileString(file, "S", "k", "v"));
  // A read-only folder stops the replacement file from being made there, so the next write must
  // fail.
  ASSERT_EQ(chmod(folder.File("ro").c_str(), 0555), 0);
  if (geteuid() != 0) {
    EXPECT_FALSE(WriteProfileString(file, "S", "k", "w"));
  } else {
    // Root writes anywhere: the write is tried by a child that gave up root.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    // Root ignores folder modes, so a forked child drops its group and user ids first. It exits
    // with 2 if dropping them fails, with 1 if the write succeeds, and with 0 for the expected
    // failure.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(WriteProfileString(file, "S", "k", "w") ? 1 : 0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write must fail";
  }
  // Whichever branch ran, the first content must still be there.
  EXPECT_EQ(folder.Read("ro/a.ini"), "[S]\r\nk=v\r\n");
  // Gives back write access so the folder can be removed afterwards.
  chmod(folder.File("ro").c_str(), 0755);
}

// A value holding a line end would open new lines, even new sections, in the file.
TEST(ProfileFile, LineEndsInNamesOrValuesAreRefused) {
  TempFolder folder;
  const std::string file = folder.File("c.ini");
  ASSERT_TRUE(WriteProfileString(file, "S", "k", "v"));
  // Each value holds CR, LF or both. Each one is tried as value, key and section, and again inside
  // a batch, where the write itself must be refused.
  const char* const values[] = {"a\r\n[Other]\r\nx=1", "a\nb", "a\r"};
  for (const char* value : values) {
    EXPECT_FALSE(WriteProfileString(file, "S", "k", value));
    EXPECT_FALSE(WriteProfileString(file, "S", value, "v"));
    EXPECT_FALSE(WriteProfileString(file, value, "k", "v"));
    {
      ProfileBatch batch(file, false);
      EXPECT_FALSE(WriteProfileString(file, "S", "k", value));
    }
  }
  EXPECT_EQ(folder.Read("c.ini"), "[S]\r\nk=v\r\n");
  // The section the first value tried to inject never appeared.
  EXPECT_EQ(GetProfileString(file, "Other", "x", "d"), "d");
}

// A batch over a file it cannot read would otherwise replace it with only what it wrote.
TEST(ProfileBatch, AnUnreadableFileIsLeftWhole) {
  TempFolder folder;
  const std::string file = folder.File("u.ini");
  folder.Write("u.ini", "[Other card]\r\nk=1\r\n");
  // Mode 0 leaves the file unreadable, which holds only for an unprivileged process, hence
  // AsUnprivileged.
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);  // the folder would let a rename through
  EXPECT_TRUE(AsUnprivileged([&] {
    ProfileBatch batch(file, false);
    const bool written = WriteProfileString(file, "Mine", "k", "2");
    // Both the write and the commit must fail, so the batch cannot replace the file with its own
    // section alone.
    return !written && !batch.Commit();
  }));
  chmod(file.c_str(), 0644);
  EXPECT_EQ(folder.Read("u.ini"), "[Other card]\r\nk=1\r\n");
  chmod(folder.path().c_str(), 0755);
}

TEST(ProfileFile, OddBytesReadWithoutHarm) {
  TempFolder folder;
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  folder.Write("bin.ini", binary);
  // Arbitrary bytes with no usable section yield the default.
  EXPECT_EQ(GetProfileString(folder.File("bin.ini"), "S", "k", "d"), "d");
  folder.Write("long.ini", "[S]\r\nk=" + std::string(1 << 20, 'x') + "\r\n");
  // A value a megabyte long comes back cut to 1023 characters when no size is given.
  EXPECT_EQ(GetProfileString(folder.File("long.ini"), "S", "k", "d").size(), 1023u);
  folder.Write("nul.ini", std::string("[S]\r\nk=a\0b\r\n", 11));
  // An embedded NUL is kept: the result is three bytes long, not cut at the NUL.
  EXPECT_EQ(GetProfileString(folder.File("nul.ini"), "S", "k", "d"), std::string("a\0b", 3));
}

TEST(ProfileBatch, TheFileChangesOnceAtCommit) {
  TempFolder folder;
  const std::string file = folder.File("b.ini");
  folder.Write("b.ini", "[Old]\r\nk=1\r\n");
  {
    // true starts the batch from an empty document, so the commit drops the file's old sections.
    ProfileBatch batch(file, true);
    ASSERT_TRUE(WriteProfileString(file, "New", "a", "1"));
    ASSERT_TRUE(WriteProfileString(file, "New", "b", "2"));
    EXPECT_EQ(folder.Read("b.ini"), "[Old]\r\nk=1\r\n") << "a crash now leaves the old file";
    EXPECT_EQ(GetProfileString(file, "New", "b", "d"), "2") << "reads see the pending writes";
    EXPECT_EQ(GetProfileString(file, "Old", "k", "d"), "d") << "started empty";
    EXPECT_TRUE(batch.Commit());
    // The single commit leaves only the [New] section.
    EXPECT_EQ(folder.Read("b.ini"), "[New]\r\na=1\r\nb=2\r\n");
  }
  {
    // false starts from the file's current content, so c=3 is added after the sections already
    // committed.
    ProfileBatch keep(file, false);
    WriteProfileString(file, "New", "c", "3");
  }  // ending the batch commits it
  EXPECT_EQ(folder.Read("b.ini"), "[New]\r\na=1\r\nb=2\r\nc=3\r\n");
}
