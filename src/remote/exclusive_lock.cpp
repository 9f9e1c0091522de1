/*
 * Acquire refuses client 0 and a lock held by another, so taking one's own lock again only renames
 * the owner; Release clears both fields.
 */
#include "remote/exclusive_lock.h"

namespace kx24::remote {

bool ExclusiveLock::Acquire(int client, const std::string& name) {
  if (client == 0 || HeldByOther(client)) return false;
  owner_ = client;
  ownerName_ = name;
  return true;
}

bool ExclusiveLock::Release(int client) {
  if (!HeldBy(client)) return false;
  owner_ = 0;
  ownerName_.clear();
  return true;
}

}  // namespace kx24::remote
