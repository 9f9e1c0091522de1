#pragma once
// The folder of the user's named objects (mutexes, the single-instance beacon).
//
// $XDG_RUNTIME_DIR when it is set and private to the user; otherwise a folder of the program's
// own under /dev/shm, created 0700. Either is checked before use: it must be a real folder (no
// link) owned by the user with no rights for anyone else, so that another local user can neither
// create the objects first nor read or change them.
#include <string>

namespace platform {

// The folder, or empty when no private folder can be had; problem then says why.
std::string RuntimeFolder(std::string* problem = nullptr);

// A real folder owned by the effective user with no group or other rights.
bool IsPrivateFolder(const std::string& path, std::string* problem = nullptr);

// Opens (creating 0600 when asked) a file in a private folder: no link is followed, and a file
// another user owns is refused. -1 with errno set on failure.
int OpenPrivateFile(const std::string& path, int flags);

}  // namespace platform
