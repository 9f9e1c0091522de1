#pragma once
// Runs a check in a child process without root rights: root passes every permission check, so
// a test that a refusal happens must run as another user.
#include <sys/wait.h>
#include <unistd.h>

// True when the check returned true in the child (user and group 65534 when run as root).
template <typename Check>
bool AsUnprivileged(Check check) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
