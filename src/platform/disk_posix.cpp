/*
 * Answers how much space a volume has left, from the replacement query when one is set and
 * otherwise from the system; the mutex guards the replacement and is held while it runs.
 */
#include <sys/statvfs.h>

#include <mutex>

#include "platform/disk.hpp"
#include "platform/os_error.hpp"

namespace zub::platform {
namespace {

std::mutex g_query_mutex;
FreeSpaceQuery g_test_query;

}  // namespace

Result<std::uint64_t> free_space(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(g_query_mutex);
    if (g_test_query) return g_test_query(folder);
  }
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::unexpected(last_os_error());
  // The available blocks are counted in units of f_frsize, not f_bsize: 1000 blocks of 4096 give
  // 4096000 bytes.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

void set_free_space_for_tests(FreeSpaceQuery query) {
  std::lock_guard lock(g_query_mutex);
  g_test_query = std::move(query);
}

}  // namespace zub::platform
