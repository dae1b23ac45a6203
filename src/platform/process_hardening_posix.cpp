#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/process_hardening.hpp"

namespace zub::platform {

void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken: this one, since those below it are open by now.
    const int held = ::open("/dev/null", O_RDONLY);
    if (held != fd && held >= 0) ::close(held);
  }
}

Status harden_process() {
  // Both steps are tried; a failure of the first does not keep the second from running.
  Status result;
  struct rlimit none {};
  if (::setrlimit(RLIMIT_CORE, &none) != 0)
    result = fail_with(last_os_error(), "turn core dumps off");
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 && result)
    result = fail_with(last_os_error(), "mark the process not dumpable");
  return result;
}

}  // namespace zub::platform
