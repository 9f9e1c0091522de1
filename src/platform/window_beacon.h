#pragma once
// Lets other processes of the same user find a running window by its class name, as a search
// for a top-level window of that class does: the window listens on a Unix socket named after the
// class in the user's private runtime folder (no other user can take the name first); "found"
// means a connection succeeds.
#include <string>

namespace platform {

class WindowBeacon {
 public:
  explicit WindowBeacon(const std::string& windowClass);
  ~WindowBeacon();
  WindowBeacon(const WindowBeacon&) = delete;
  WindowBeacon& operator=(const WindowBeacon&) = delete;

  bool Listening() const { return fd_ >= 0; }
  // Accepts and drops waiting connections, so the queue never fills.
  void Drain();

 private:
  int fd_ = -1;
  std::string path_;
};

bool FindWindowOfClass(const std::string& windowClass);

}  // namespace platform
