#pragma once
// The lines of captured output or a screen transcript, each without its line feed.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zub::test {

inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace zub::test
