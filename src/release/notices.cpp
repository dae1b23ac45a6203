/*
 * Passes notice lines to the installed sink, or to standard error when none is set.
 */
#include "release/notices.hpp"

#include <atomic>
#include <cstdio>

namespace zub::release {
namespace {
std::atomic<NoticeSink> g_sink{nullptr};
}  // namespace

void set_notice_sink(NoticeSink sink) { g_sink.store(sink); }

void notice(std::string_view line) {
  // Loaded once, so the sink cannot become null between test and call.
  if (NoticeSink sink = g_sink.load()) return sink(line);
  // Flushed first so that earlier output appears before the notice.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zub::release
