#pragma once
// The one exclusive lock over the instrument, shared by every client of every transport: while a
// client holds it, the others may query but not change anything. Clients are numbered by
// ClientIds; 0 is nobody.
#include <string>

namespace kx24::remote {

class ClientIds {
 public:
  int Next() { return ++last_; }
  // How many clients were numbered: every connection and link accepted so far.
  int Issued() const { return last_; }

 private:
  int last_ = 0;
};

class ExclusiveLock {
 public:
  // True when client holds the lock afterwards (it was free or already its own).
  bool Acquire(int client, const std::string& name);
  // False when client did not hold it.
  bool Release(int client);
  bool HeldBy(int client) const { return client != 0 && owner_ == client; }
  bool HeldByOther(int client) const { return owner_ != 0 && owner_ != client; }
  bool Free() const { return owner_ == 0; }
  // Who holds it, as the log and SYSTem:LOCK:OWNer? name it; empty when free.
  const std::string& OwnerName() const { return ownerName_; }

 private:
  int owner_ = 0;
  std::string ownerName_;
};

}  // namespace kx24::remote
