// Whether a person may be asked at the terminal (see require_person in terminal.hpp).

#include <atomic>
#include <cstdlib>

#include "platform/terminal.hpp"

namespace zub::platform {
namespace {

std::atomic<NobodyPresentHandler> g_handler{nullptr};
std::atomic<bool> g_nobody{false};

}  // namespace

void terminal_set_nobody_present(NobodyPresentHandler handler) {
  g_handler.store(handler);
  g_nobody.store(true);
}

bool terminal_nobody_present() { return g_nobody.load(); }

void require_person(std::string_view what, std::string_view how) {
  if (!g_nobody.load()) return;
  if (NobodyPresentHandler handler = g_handler.load()) handler(what, how);
  std::_Exit(2);
}

}  // namespace zub::platform
