#pragma once
// The lines of captured output or a screen transcript, each without its line feed, and a paragraph
// the console broke onto rows read as one line again.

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

// A row without the blanks at its ends.
inline std::string_view without_end_blanks(std::string_view row) {
  while (row.ends_with(' ')) row.remove_suffix(1);
  while (row.starts_with(' ')) row.remove_prefix(1);
  return row;
}

// A paragraph the console's writer broke at its blanks, read as one line again: each row end (with
// the blank the writer leaves before it and the indentation of the row after it) one blank.
inline std::string rows_joined(std::string_view text) {
  std::string out;
  for (const std::string& line : lines_of(text)) {
    const std::string_view row = without_end_blanks(line);
    if (!out.empty()) out += ' ';
    out += row;
  }
  return out;
}

// A screen's rows joined by blanks, each row trimmed and the blank ones left out: a sentence the
// console broke onto rows reads whole.
inline std::string screen_words(std::string_view screen) {
  std::string words;
  for (const std::string& line : lines_of(screen)) {
    const std::string_view row = without_end_blanks(line);
    if (row.empty()) continue;
    words += row;
    words += ' ';
  }
  return words;
}

// Words split at spaces, as a shell does, but for those between single quotes ('too strict' is one
// word, '' an empty one); the quotes themselves are not part of the word. A tab is a character of
// its word (a transcript's ${U+9}).
inline std::vector<std::string> shell_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : text) {
    if (c == '\'') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace zub::test
