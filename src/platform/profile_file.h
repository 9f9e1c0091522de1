#pragma once
// GetPrivateProfileStringA and WritePrivateProfileStringA on Linux files.
//
// Paths are resolved without regard to case. The files used last are kept parsed and re-read when
// their inode, size or modification time change. Every write that changes a file replaces it
// atomically; a write that changes nothing leaves the file alone.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kCachedProfiles = 8;
// How many parsed files are kept now (at most kCachedProfiles).
size_t CachedProfileCount();

// The value, or the fallback when the file, the section or the key is absent. At most
// bufferSize - 1 characters are returned, as a caller's buffer of that size would hold.
std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::string_view fallback, size_t bufferSize = 1024);

bool WriteProfileString(const std::string& path, std::optional<std::string_view> section,
                        std::optional<std::string_view> key, std::optional<std::string_view> value);

// Collects the writes to one file in memory and replaces the file once, at Commit (or when the
// batch ends), so that a crash during a series of writes leaves the old file or the new one.
// Reads of the file see the pending writes. startEmpty: the new file holds only what the batch
// writes, as if the file had been deleted first. Otherwise a file that exists but cannot be read
// is left whole: every write of the batch and its Commit fail, as a single write would.
class ProfileBatch {
 public:
  ProfileBatch(const std::string& path, bool startEmpty);
  // The batch starts from these bytes as the file's content, read by the caller as it chose
  // (without following a symbolic link, say), not from what the path holds now.
  ProfileBatch(const std::string& path, std::string_view currentBytes);
  ~ProfileBatch();
  ProfileBatch(const ProfileBatch&) = delete;
  ProfileBatch& operator=(const ProfileBatch&) = delete;
  bool Commit();

 private:
  std::string path_;
  bool open_ = true;
};

// While it lives, reads of the path see these bytes, read by the caller as it chose, and writes
// to the path fail: the file is read as it was checked, not as it may be by then.
class ProfileSnapshot {
 public:
  ProfileSnapshot(const std::string& path, std::string_view bytes);
  ~ProfileSnapshot();
  ProfileSnapshot(const ProfileSnapshot&) = delete;
  ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;

 private:
  std::string path_;
};

}  // namespace platform
