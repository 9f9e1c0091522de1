#pragma once
// GetPrivateProfileStringA and WritePrivateProfileStringA on Linux files.
//
// Paths are resolved without regard to case. Parsed files are cached and re-read when their
// inode, size or modification time change. Every write that changes a file replaces it
// atomically; a write that changes nothing leaves the file alone.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value, or the fallback when the file, the section or the key is absent. At most
// bufferSize - 1 characters are returned, as a caller's buffer of that size would hold.
std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             size_t bufferSize = 1024);

bool WriteProfileString(const std::string& path, std::optional<std::string_view> section,
                        std::optional<std::string_view> key,
                        std::optional<std::string_view> value);

// Drops every cached file (tests that change files behind the engine's back within one
// timestamp tick use it).
void ForgetCachedProfiles();

}  // namespace platform
