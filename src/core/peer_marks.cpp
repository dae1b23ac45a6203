#include "core/peer_marks.hpp"

#include <atomic>

namespace zub {
namespace {
std::atomic<bool> g_marks{false};
}  // namespace

void set_peer_marks(bool on) { g_marks.store(on, std::memory_order_relaxed); }
bool peer_marks_on() { return g_marks.load(std::memory_order_relaxed); }

bool peer_marks_open(std::string_view text) {
  int depth = 0;
  for (std::size_t at = text.find('\xEF'); at != std::string_view::npos; at = text.find('\xEF', at + 1)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(kPeerOpen)) ++depth;
    if (rest.starts_with(kPeerClose) && depth > 0) --depth;
  }
  return depth > 0;
}

std::string without_peer_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // U+FDD0 to U+FDD9 are EF B7 90 to EF B7 99.
    const bool mark = text.size() >= 3 && text.starts_with(kPeerOpen.substr(0, 2)) &&
                      static_cast<unsigned char>(text[2]) >= 0x90 &&
                      static_cast<unsigned char>(text[2]) <= 0x99;
    if (mark) {
      text.remove_prefix(kPeerOpen.size());
      continue;
    }
    out.push_back(text.front());
    text.remove_prefix(1);
  }
  return out;
}

}  // namespace zub
