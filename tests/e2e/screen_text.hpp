#pragma once
// Reading a captured screen of a real terminal (tmux capture-pane): its rows, and the columns a
// row takes as the terminal counts them.

#include <clocale>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include <locale.h>

namespace zub::test {

// Columns of a captured row as the terminal counts them: the system's wcwidth in a UTF-8 locale.
inline std::size_t row_columns(const std::string& text) {
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (utf8 == locale_t(0)) return text.size();
  locale_t before = ::uselocale(utf8);
  std::size_t columns = 0;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    wchar_t wc = 0;
    std::size_t n = std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
    if (n == 0 || n > text.size() - at) {
      state = {};
      n = 1;
      ++columns;
    } else {
      const int w = ::wcwidth(wc);
      columns += w > 0 ? static_cast<std::size_t>(w) : 0;
    }
    at += n;
  }
  ::uselocale(before);
  return columns;
}

inline std::vector<std::string> screen_rows(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace zub::test
