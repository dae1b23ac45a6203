#include <pthread.h>
#include <signal.h>

#include "platform/os_error.hpp"
#include "platform/signals.hpp"
#include "platform/terminal.hpp"

namespace zub::platform {
namespace {

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT})
    sigaddset(&set, signal_number);
  return set;
}

void stop_until_continued() {
  terminal_suspend();
  // SIGSTOP cannot be blocked or caught: the whole process stops, and goes on from here when
  // continued. It is sent to this thread, not to the process: a process-directed stop may be
  // taken by another thread while this one runs on and sets raw mode again before it stops.
  ::raise(SIGSTOP);
  terminal_resume();
}

void* wait_for_signals(void* arg) {
  auto on_end = reinterpret_cast<SignalAction>(arg);
  sigset_t set = handled_set();
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) continue;
    switch (signal_number) {
      case SIGTSTP:
        stop_until_continued();
        break;
      case SIGCONT:
        terminal_continued();
        break;
      default:
        on_end(signal_number);
        break;
    }
  }
  return nullptr;
}

}  // namespace

Status install_signal_thread(SignalAction on_end) {
  sigset_t set = handled_set();
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
    return fail_with(os_error(rc), "block console signals");
  pthread_t thread;
  if (int rc = pthread_create(&thread, nullptr, wait_for_signals, reinterpret_cast<void*>(on_end));
      rc != 0) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return fail_with(os_error(rc), "start the console signal thread");
  }
  pthread_detach(thread);
  return {};
}

void ignore_gone_reader_signal() {
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  (void)::sigaction(SIGPIPE, &ignored, nullptr);
}

}  // namespace zub::platform
