#pragma once
#include <string>
#include <string_view>

namespace platform {

// Replaces the file with the bytes so that a crash leaves either the old or the new file, never
// a torn one: a temporary file in the same folder is written, synced and renamed over the target.
// The old file's permission bits are kept. False, with the target untouched, on any failure
// (a missing folder included: folders are not created); errno then says why.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Makes the renames done in the file's folder durable.
bool SyncFolderOf(const std::string& path);

// The whole file, or nothing when it cannot be read as a regular file.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// The whole file when it is a regular file reached without following a symbolic link at its
// name: 0, or the errno of the failure (ENOENT, ELOOP for a symbolic link, EISDIR for a folder,
// EINVAL for anything else that is not a regular file, EACCES, EMFILE...).
int ReadRegularFile(const std::string& path, std::string& bytes);

}  // namespace platform
