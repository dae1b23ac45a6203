// Signal plumbing for the dispatcher. It lives here rather than in the platform layer only
// because no platform facility for it exists yet; it is the one place in this module that calls
// the operating system directly.

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "main/interrupt.hpp"
#include "platform/os_error.hpp"

namespace zub::cli {

namespace {

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void* wait_for_interrupt(void* arg) {
  auto action = reinterpret_cast<InterruptAction>(arg);
  sigset_t set = interrupt_set();
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) == 0) action(signal_number);
  }
  return nullptr;
}

}  // namespace

Status install_interrupt_handler(InterruptAction on_event) {
  sigset_t set = interrupt_set();
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
    return fail_with(platform::os_error(rc), "block console signals");
  pthread_t thread;
  if (int rc = pthread_create(&thread, nullptr, wait_for_interrupt,
                              reinterpret_cast<void*>(on_event));
      rc != 0) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return fail_with(platform::os_error(rc), "start the console signal thread");
  }
  pthread_detach(thread);
  return {};
}

}  // namespace zub::cli
