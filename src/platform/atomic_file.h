#pragma once
#include <string>
#include <string_view>

namespace platform {

// Replaces the file with the bytes so that a crash leaves either the old or the new file, never
// a torn one: a temporary file in the same folder is written, synced and renamed over the target.
// The old file's permission bits are kept. False, with the target untouched, on any failure
// (a missing folder included: folders are not created).
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Makes the renames done in the file's folder durable.
bool SyncFolderOf(const std::string& path);

// The whole file, or nothing when it cannot be read as a regular file.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace platform
