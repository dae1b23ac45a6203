#pragma once
// What the crawl reads on a captured screen: the menu's items (the keyed rows), the counts of
// hidden items, the highlighted row, the screen's head; and what it holds every screen to.

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/screen_text.hpp"

namespace zub::test::crawl {

inline const std::string kCut = "\xE2\x80\xA6";  // "…"

// The short forms a screen is meant to show in place of a whole value, and the program's own
// words that hold an ellipsis as a letter. Everything else cut on a screen is a fault. Each
// entry says where it stands and why it is short there.
struct ShortForm {
  const char* where;
  std::regex pattern;
};
inline const std::vector<ShortForm>& short_forms() {
  static const std::vector<ShortForm> forms = {
      // The main menu's status line: the node's genesis hash as its first 8 digits beside the
      // pinned one, a glance rather than a value to copy.
      {"status line: genesis excerpt", std::regex("(node|нода)\xC2\xA0[0-9a-f]{8}…")},
      // Mining's node status: the genesis hash as its first 12 digits.
      {"mining status: genesis excerpt", std::regex("(^|[^0-9a-fA-F])[0-9a-f]{12}…")},
      // Mining's node status: the node's id as its first 18 characters.
      {"mining status: node id", std::regex("Node ID: +[A-Za-z0-9]{18}…")},
      // The main menu's foot: the profile's node id as "node: ..." and its first 8 characters.
      {"main menu: node: ...", std::regex("(node|нода): \\.\\.\\.[A-Za-z0-9+/=]{1,8}")},
      // My node's admin screen: the node's id as its first 15 characters.
      {"node admin: node id", std::regex("(node|узел): [A-Za-z0-9]{15}\\.\\.\\.")},
      // The vault menu's anchor line: the vault file's hash as its first 12 digits.
      {"vault menu: sha256", std::regex("sha256[:=] ?[0-9a-f]{12}\\.\\.\\.")},
      // The vault's extract picker: a long file name as its head, "…" and its tail.
      {"extract picker: middle cut", std::regex("[^ ]{15}…[^ ]{16}")},
      // Wallet history: a transaction hash as its first 10 characters ("0x" and 8, or 10 digits) and last 6.
      {"history: short hash", std::regex("(0x[0-9a-fA-F]{8}|[0-9a-fA-F]{10})\\.\\.\\.[0-9a-fA-F]{6}")},
      // Mining: the reward address as its first 10 and last 6 characters.
      {"mining: reward address", std::regex("zub1[0-9a-z]{6}\\.\\.\\.[0-9a-z]{6}")},
      // The program's own words: the profile key's hint, the hints of what a prompt takes.
      {"own words: key and prompt hints", std::regex("\\((zubprf|zub1|zubwlt|0x)(…|\\.\\.\\.)\\)|zub-node-\\.\\.\\.|zubi?1\\.\\.\\.")},
      // The address a screen is connecting to, followed by the program's own ellipsis.
      {"own words: connecting to", std::regex("https?://127\\.0\\.0\\.1:[0-9]+[^ ]*…$")},
  };
  return forms;
}

// A cut mark: "…", or "..." next to a value (a run of letters and digits with a digit in it).
inline bool has_cut_mark(const std::string& row) {
  if (row.find(kCut) != std::string::npos) return true;
  static const std::regex dots("([A-Za-z0-9+/=_-]*[0-9][A-Za-z0-9+/=_-]*)\\.\\.\\.|\\.\\.\\.([A-Za-z0-9+/=_-]*[0-9][A-Za-z0-9+/=_-]*)");
  return std::regex_search(row, dots);
}

// The row without the short forms of the table.
inline std::string without_short_forms(std::string row) {
  for (const ShortForm& form : short_forms()) row = std::regex_replace(row, form.pattern, " ");
  return row;
}

inline std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

// A menu's row: its key and its label (the highlighted row is marked with ">").
struct Item {
  std::string key;
  std::string label;
  bool highlighted = false;
};

inline std::optional<Item> item_of(const std::string& row) {
  static const std::regex keyed("^ {1,8}(> ?)? {0,3}([0-9]{1,2}|[a-zA-Z]|Ctrl\\+[A-Z]) {2,4}(\\S.*)$");
  std::smatch m;
  if (!std::regex_match(row, m, keyed)) return std::nullopt;
  Item item{m[2].str(), trimmed(m[3].str()), m[1].matched};
  // A word of a paragraph is not a key: keys stand alone before a label that starts the row.
  if (item.key.size() == 1 && std::isalpha(static_cast<unsigned char>(item.key[0])) &&
      !std::isupper(static_cast<unsigned char>(item.label[0])) && static_cast<unsigned char>(item.label[0]) < 0x80)
    return std::nullopt;
  return item;
}

inline std::vector<Item> items_of(const std::string& screen) {
  std::vector<Item> items;
  for (const std::string& row : screen_rows(screen))
    if (auto item = item_of(row)) items.push_back(*item);
  return items;
}

// The items a menu says it keeps out of view ("↓ 3 more", "↑ ещё 2"), above and below; a head's
// count of rows ("↑ 4 rows") is not one of them.
struct Hidden {
  std::size_t above = 0, below = 0;
  bool counted = false;
};
inline bool count_hidden(const std::string& row, Hidden& hidden) {
  static const std::regex more("(↑|↓) (?:ещё ([0-9]+)|([0-9]+) more)");
  bool found = false;
  for (std::sregex_iterator m(row.begin(), row.end(), more), end; m != end; ++m) {
    found = hidden.counted = true;
    const std::size_t n = std::stoul((*m)[2].matched ? (*m)[2].str() : (*m)[3].str());
    ((*m)[1].str() == "↑" ? hidden.above : hidden.below) += n;
  }
  return found;
}
inline Hidden hidden_counts(const std::string& screen) {
  Hidden hidden;
  for (const std::string& row : screen_rows(screen)) count_hidden(row, hidden);
  return hidden;
}

// Lowercase letters (Latin, Cyrillic) in `text`.
inline bool has_lowercase(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') return true;
    if (c == 0xD0 && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0xB0 && d <= 0xBF) return true;  // а..п
    }
    if (c == 0xD1 && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x8F) return true;  // р..я
      if (d == 0x91) return true;               // ё
    }
  }
  return false;
}

// A screen's head: the program's name with the section ("ZUB — WALLET"), or a title in capitals.
inline bool is_title(const std::string& row) {
  const std::string text = trimmed(row);
  if (text.starts_with("ZUB ")) return true;
  std::size_t letters = 0;
  for (char c : text) letters += std::isalpha(static_cast<unsigned char>(c)) ? 1 : 0;
  return (letters >= 3 || text.size() >= 6) && !has_lowercase(text) && text.find_first_of("─-=") != 0;
}

inline std::string first_row(const std::string& screen) {
  for (const std::string& row : screen_rows(screen))
    if (!trimmed(row).empty()) return row;
  return {};
}

// The rows from the first written one to the last take the whole window (so a menu may have had
// to keep some of its rows out of view).
inline bool fills_window(const std::string& screen, std::size_t rows) {
  const auto all = screen_rows(screen);
  std::size_t first = all.size(), last = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (trimmed(all[i]).empty()) continue;
    first = std::min(first, i);
    last = i;
  }
  return first < all.size() && last - first + 2 >= rows;
}

// The row a menu reads its key on: ">" or "›" alone, or at the end of the main menu's foot.
inline bool is_menu_input(const std::string& row) {
  const std::string text = trimmed(row);
  return text == ">" || text == "›" || text.ends_with("  >");
}

inline std::string last_row(const std::string& screen) {
  std::string last;
  for (const std::string& row : screen_rows(screen))
    if (!trimmed(row).empty()) last = row;
  return last;
}

// The question a prompt asks: its last row, with the rows a long question was broken into.
inline std::string question_of(const std::string& screen) {
  std::vector<std::string> rows;
  for (const std::string& row : screen_rows(screen))
    if (!trimmed(row).empty()) rows.push_back(trimmed(row));
  if (rows.empty()) return {};
  std::string question = rows.back();
  for (std::size_t i = rows.size() - 1, joined = 0; i > 0 && joined < 3; --i, ++joined) {
    const std::string& above = rows[i - 1];
    if (above.ends_with(":") || above.ends_with(".") || above.ends_with(">") || above.find_first_of("─-━") == 0)
      break;
    question = above + " " + question;
  }
  return question;
}

}  // namespace zub::test::crawl
