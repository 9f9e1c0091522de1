#pragma once
#include <optional>
#include <string>

namespace platform {

// The C library's text for an errno value; nothing when the code is not a known error.
std::optional<std::string> SystemErrorText(int code);

}  // namespace platform
