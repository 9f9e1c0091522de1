// A second process for the named mutex tests. Usage: named_mutex_probe NAME COMMAND [MS]
//   hold MS     open, wait, print "owned", sleep MS, release, exit
//   crash       open, wait, print "owned", end without releasing
//   park        open, wait, print "owned", sleep until killed
//   open        open, print "new" or "exists", sleep until killed
//   wait MS     open, print the wait result in decimal
//   exists      print "present" or "absent" without opening
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/named_mutex.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string name = argv[1];
  const std::string command = argv[2];
  const unsigned ms = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  if (command == "exists") {
    std::printf("%s\n", platform::NamedMutex::Exists(name) ? "present" : "absent");
    return 0;
  }
  bool existed = false;
  auto mutex = platform::NamedMutex::Open(name, &existed);
  if (!mutex) return 3;
  if (command == "open") {
    std::printf("%s\n", existed ? "exists" : "new");
    for (;;) pause();
  }
  if (command == "wait") {
    std::printf("%u\n", mutex->Wait(ms));
    return 0;
  }
  if (mutex->Wait(platform::kInfinite) > platform::kWaitAbandoned) return 4;
  std::printf("owned\n");
  if (command == "hold") {
    usleep(ms * 1000);
    mutex->Release();
    return 0;
  }
  if (command == "crash") _exit(9);
  for (;;) pause();
}
