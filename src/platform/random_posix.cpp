/*
 * Fills a buffer from getrandom, or from the replacement source while one is installed.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/random.hpp"

namespace zub::platform {
namespace {

std::mutex g_source_mutex;
RandomSource g_test_source;

Status os_random_fill(MutableByteView out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // May give fewer bytes than asked, so each round asks for the rest only.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("{}", std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Status random_fill(MutableByteView out) {
  {
    std::lock_guard lock(g_source_mutex);
    // Runs under the lock, so the replacement must not call back into either public function: the
    // mutex is not recursive.
    if (g_test_source) return g_test_source(out);
  }
  return os_random_fill(out);
}

void set_random_source_for_tests(RandomSource source) {
  std::lock_guard lock(g_source_mutex);
  g_test_source = std::move(source);
}

}  // namespace zub::platform
