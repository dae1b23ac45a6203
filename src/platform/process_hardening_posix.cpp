#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/os_error.hpp"
#include "platform/process_hardening.hpp"

namespace zub::platform {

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
