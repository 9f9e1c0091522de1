/*
 * Returns glibc's message for an errno value, or nothing when strerrorname_np has no name for it.
 */
#include "platform/system_error.h"

#include <string.h>

namespace platform {

std::optional<std::string> SystemErrorText(int code) {
  if (strerrorname_np(code) == nullptr) return std::nullopt;
  char buffer[256];
  return std::string(strerror_r(code, buffer, sizeof buffer));
}

}  // namespace platform
