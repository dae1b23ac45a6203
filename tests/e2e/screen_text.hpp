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

// Whether a line of the joined screen (capture-pane -J) that is wider than the window was wrapped
// by the terminal only inside runs of characters: the console's writer breaks the program's own
// words at blanks and lets the terminal wrap nothing but a value written as one run, so at each
// edge of the window the characters on both sides are a run's (no blank).
inline bool wrapped_inside_runs(const std::string& line, std::size_t width) {
  if (width == 0) return false;
  std::size_t edge = width;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t next = at + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    const std::size_t columns = row_columns(line.substr(0, next));
    if (columns > edge) {
      // `at` starts the first character past the edge; the one before it ends the row.
      std::size_t before = at;
      do --before;
      while (before > 0 && (static_cast<unsigned char>(line[before]) & 0xC0) == 0x80);
      const std::string left = line.substr(before, at - before), right = line.substr(at, next - at);
      auto blank = [](const std::string& c) { return c == " " || c == "\u00A0"; };
      if (at == 0 || blank(left) || blank(right)) return false;
      edge += width;
    }
    at = next;
  }
  return true;
}

inline std::vector<std::string> screen_rows(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace zub::test
