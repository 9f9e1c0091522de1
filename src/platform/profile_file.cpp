#include "platform/profile_file.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/profile_document.h"

namespace platform {
namespace {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

struct CachedProfile {
  FileIdentity identity;
  ProfileDocument document;
  uint64_t lastUse = 0;
};

class ProfileCache {
 public:
  // A copy of the parsed file: empty when the file is absent, nothing when something that
  // cannot be read stands in its place (so that a write never replaces what it could not read).
  std::optional<ProfileDocument> Load(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (const ProfileDocument* document = Current(path)) return *document;
    if (Exists(path)) return std::nullopt;
    return ProfileDocument();
  }

  std::optional<std::string> Get(const std::string& path, std::string_view section, std::string_view key) {
    std::lock_guard<std::mutex> hold(mutex_);
    const ProfileDocument* document = Current(path);
    return document ? document->Get(section, key) : std::nullopt;
  }

  void Store(const std::string& path, ProfileDocument document) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (const std::optional<FileIdentity> identity = IdentityOf(path))
      Remember(path, CachedProfile{*identity, std::move(document)});
    else
      files_.erase(path);
  }

  size_t Size() {
    std::lock_guard<std::mutex> hold(mutex_);
    return files_.size();
  }

 private:
  // The cached document while the file is unchanged on disk, else the file parsed afresh.
  // Called with mutex_ held.
  const ProfileDocument* Current(const std::string& path) {
    const std::optional<FileIdentity> identity = IdentityOf(path);
    if (!identity) {
      files_.erase(path);
      return nullptr;
    }
    auto found = files_.find(path);
    if (found != files_.end() && found->second.identity == *identity) {
      found->second.lastUse = ++uses_;
      return &found->second.document;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return nullptr;
    // A file that changed while it was read is parsed again at the next call.
    const std::optional<FileIdentity> after = IdentityOf(path);
    const FileIdentity stored = (after && *after == *identity) ? *identity : FileIdentity{};
    return &Remember(path, CachedProfile{stored, ProfileDocument::Parse(bytes)}).document;
  }

  // Keeps the files used last: the program reads a file's keys one after the other, and a day of
  // recalled setup files must not grow the memory. Called with mutex_ held.
  CachedProfile& Remember(const std::string& path, CachedProfile entry) {
    entry.lastUse = ++uses_;
    if (files_.size() >= kCachedProfiles && files_.find(path) == files_.end()) {
      auto oldest = files_.begin();
      for (auto it = files_.begin(); it != files_.end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
      files_.erase(oldest);
    }
    return files_[path] = std::move(entry);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, CachedProfile> files_;
  uint64_t uses_ = 0;
};

// A settings file is the process's, whoever reads it: every reader and writer of a path shares
// its one cached copy.
ProfileCache& Cache() {
  static ProfileCache cache;
  return cache;
}

}  // namespace

size_t CachedProfileCount() { return Cache().Size(); }

namespace {

// Open batches by resolved path. Used from the user-interface thread, like the cache.
struct PendingBatch {
  ProfileDocument document;
  bool changed = false;
  bool unreadable = false;  // the file exists but could not be read: nothing may replace it
};

std::mutex gBatchMutex;
std::unordered_map<std::string, PendingBatch> gBatches;

std::string Limit(std::string text, size_t bufferSize) {
  const size_t room = bufferSize == 0 ? 0 : bufferSize - 1;
  if (text.size() > room) text.resize(room);
  return text;
}

}  // namespace

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::string_view fallback, size_t bufferSize) {
  const std::string resolved = ResolvePath(path);
  {
    std::lock_guard<std::mutex> hold(gBatchMutex);
    if (auto batch = gBatches.find(resolved); batch != gBatches.end()) {
      std::optional<std::string> value = batch->second.document.Get(section, key);
      return Limit(value ? std::move(*value) : std::string(fallback), bufferSize);
    }
  }
  std::optional<std::string> value = Cache().Get(resolved, section, key);
  return Limit(value ? std::move(*value) : std::string(fallback), bufferSize);
}

bool WriteProfileString(const std::string& path, std::optional<std::string_view> section,
                        std::optional<std::string_view> key, std::optional<std::string_view> value) {
  const std::string resolved = ResolvePath(path);
  {
    std::lock_guard<std::mutex> hold(gBatchMutex);
    if (auto batch = gBatches.find(resolved); batch != gBatches.end()) {
      const bool commit = section && key && value && section->empty() && key->empty() && value->empty();
      if (batch->second.unreadable) return false;
      if (!commit) {
        const ProfileEdit edit = batch->second.document.Write(section, key, value);
        batch->second.changed = batch->second.changed || edit == ProfileEdit::Changed;
        return edit != ProfileEdit::Failed;
      }
    }
  }
  std::optional<ProfileDocument> loaded = Cache().Load(resolved);
  if (!loaded) return false;
  ProfileDocument& document = *loaded;
  switch (document.Write(section, key, value)) {
    case ProfileEdit::Failed:
      return false;
    case ProfileEdit::Unchanged:
      return true;
    case ProfileEdit::Changed:
      break;
  }
  if (!ReplaceFileAtomically(resolved, document.Serialize())) return false;
  Cache().Store(resolved, std::move(document));
  return true;
}

ProfileBatch::ProfileBatch(const std::string& path, bool startEmpty) : path_(ResolvePath(path)) {
  PendingBatch batch;
  if (!startEmpty) {
    std::optional<ProfileDocument> current = Cache().Load(path_);
    if (current)
      batch.document = std::move(*current);
    else
      batch.unreadable = true;
  }
  batch.changed = startEmpty;
  std::lock_guard<std::mutex> hold(gBatchMutex);
  gBatches[path_] = std::move(batch);
}

ProfileBatch::ProfileBatch(const std::string& path, std::string_view currentBytes)
    : path_(ResolvePath(path)) {
  PendingBatch batch;
  batch.document = ProfileDocument::Parse(currentBytes);
  std::lock_guard<std::mutex> hold(gBatchMutex);
  gBatches[path_] = std::move(batch);
}

ProfileBatch::~ProfileBatch() { Commit(); }

bool ProfileBatch::Commit() {
  if (!open_) return true;
  open_ = false;
  PendingBatch batch;
  {
    std::lock_guard<std::mutex> hold(gBatchMutex);
    auto found = gBatches.find(path_);
    if (found == gBatches.end()) return false;
    batch = std::move(found->second);
    gBatches.erase(found);
  }
  if (batch.unreadable) return false;
  if (!batch.changed) return true;
  if (!ReplaceFileAtomically(path_, batch.document.Serialize())) return false;
  Cache().Store(path_, std::move(batch.document));
  return true;
}

ProfileSnapshot::ProfileSnapshot(const std::string& path, std::string_view bytes) : path_(ResolvePath(path)) {
  PendingBatch batch;
  batch.document = ProfileDocument::Parse(bytes);
  batch.unreadable = true;  // nothing replaces the file through it
  std::lock_guard<std::mutex> hold(gBatchMutex);
  gBatches[path_] = std::move(batch);
}

ProfileSnapshot::~ProfileSnapshot() {
  std::lock_guard<std::mutex> hold(gBatchMutex);
  gBatches.erase(path_);
}

}  // namespace platform
