#pragma once
// The operating system's own text for an error number, as the cause of our error values.

#include <cerrno>
#include <cstring>

#include "core/error.hpp"

namespace zub::platform {

inline std::string os_error_text(int err) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be `buffer`.
  return std::string(strerror_r(err, buffer, sizeof buffer));
}

inline Error os_error(int err) { return Error(os_error_text(err)); }
inline Error last_os_error() { return os_error(errno); }

}  // namespace zub::platform
