/*
 * Runs a step over and over in a forked child until it is killed, with one byte through a pipe
 * telling the parent that the loop is about to begin.
 */
#include "support/looping_child.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zub::test {

pid_t start_looping_child(const std::function<bool(unsigned)>& step) {
  int started[2];
  if (::pipe(started) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(started[0]);
    const char go = 1;
    if (::write(started[1], &go, 1) != 1) ::_exit(4);
    for (unsigned i = 0;; ++i) {
      if (!step(i)) ::_exit(3);
    }
  }
  ::close(started[1]);
  char go = 0;
  // The parent's own write end is closed by now, so a child that dies before sending its byte
  // gives end of file here, not an endless wait.
  const bool running = child > 0 && ::read(started[0], &go, 1) == 1;
  ::close(started[0]);
  return running ? child : -1;
}

bool kill_child(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace zub::test
