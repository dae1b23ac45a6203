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
// words that hold an ellipsis as a letter. Everything else cut on a screen is a fault. Each entry
// names the screens it stands on (their title row, or any screen for a row that is the
// program's words and nothing else) and the whole row it takes, so that the same mark after
// another value, or on another screen, is still a cut.
struct ShortForm {
  const char* where;
  std::regex screen;  // the screen's title row
  std::regex row;     // the row, trimmed, matched whole
  // For a row of free text around the short form: the short form itself. The rest of the row,
  // with it taken out, holds no cut: a cut value beside a hint is a cut.
  std::optional<std::regex> mark = std::nullopt;
};
inline const std::vector<ShortForm>& short_forms() {
  static const std::regex any(".*");
  static const std::regex main_menu("ZUB  v[0-9].*");
  static const std::vector<ShortForm> forms = {
      // The main menu's status line: the node's genesis hash as its first 8 digits beside the
      // pinned one, a glance rather than a value to copy (tied to "node" by no-break spaces).
      {"status line: genesis excerpt", main_menu,
       std::regex("(.* )?(node|нода)\xC2\xA0[0-9a-f]{8}…( .*)?"), std::regex("(node|нода)\xC2\xA0[0-9a-f]{8}…")},
      // The main menu's foot: the profile's node id as "node: ..." and its first 8 characters.
      {"main menu: node: ...", main_menu, std::regex("node: \\.\\.\\.[A-Za-z0-9+/=]{1,8}  · burner:.*")},
      // Mining start's node status: the genesis hash as its first 12 digits, the node's id as its
      // first 18 characters, the reward address as its first 10 and last 6.
      {"mining start: genesis excerpt", std::regex("ZUB Mining Start"), std::regex("Genesis: +[0-9a-f]{12}…")},
      {"mining start: node id", std::regex("ZUB Mining Start"), std::regex("Node ID: +[A-Za-z0-9]{18}…")},
      {"mining start: reward address", std::regex("ZUB Mining Start"),
       std::regex("(Reward addr|Кошелёк наград): +zub1[0-9a-z]{6}\\.\\.\\.[0-9a-z]{6}")},
      // Mining's menu: the reward address as its first 10 and last 6 characters.
      {"mining: reward address", std::regex("ZUB — (MINING|МАЙНИНГ)"),
       std::regex("(Wallet|Кошелёк): zub1[0-9a-z]{6}\\.\\.\\.[0-9a-z]{6}")},
      // The node token's screen: the token as its first 8 characters.
      {"mining: token head", std::regex("ZUB — cli_auth\\.key"), std::regex("token : [^ ]{1,8}\\.\\.\\.")},
      // My node's admin screen: the node's id as its first 15 characters.
      {"node admin: node id", std::regex("ZUB — (Node Profile|Профиль ноды)"),
       std::regex("(node|узел): [A-Za-z0-9]{15}\\.\\.\\.")},
      // The vault's anchor line, on its menu and over the file it adds: the vault file's hash as
      // its first 12 digits.
      {"vault menu: sha256", std::regex("ZUB — (LOCAL VAULT|ЛОКАЛЬНЫЙ VAULT|ADD FILE TO VAULT|ДОБАВИТЬ ФАЙЛ В VAULT)"),
       std::regex("(epoch: [0-9]+  sha256: )?[0-9a-f]{12}\\.\\.\\.")},
      // Wallet history: a transaction hash as its first 10 characters ("0x" and 8, or 10 digits)
      // and its last 6.
      {"history: short hash", std::regex("ZUB — (.* )?(HISTORY|ИСТОРИЯ)( .*)?"),
       std::regex("(hash|хеш): (0x[0-9a-fA-F]{8}|[0-9a-fA-F]{10})\\.\\.\\.[0-9a-fA-F]{6}")},
      // The same at the end of a transaction's one line, after its status (a window wide enough).
      {"history: short hash on the line", std::regex("ZUB — (.* )?(HISTORY|ИСТОРИЯ)( .*)?"),
       std::regex("(OUT|IN|N/A) +([0-9]+\\.[0-9]+ ZUB|-) [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^ ]+ [^ ]+ "
                  "(0x[0-9a-fA-F]{8}|[0-9a-fA-F]{10})\\.\\.\\.[0-9a-fA-F]{6}"),
       std::regex("(0x[0-9a-fA-F]{8}|[0-9a-fA-F]{10})\\.\\.\\.[0-9a-fA-F]{6}$")},
      // The address a screen is connecting to (the node's, of the loopback in a test run),
      // followed by the program's own ellipsis.
      {"own words: connecting to", std::regex("ZUB - .*"),
       std::regex("((connecting to|подключение к) )?http://127\\.0\\.0\\.1:[0-9]+/?…")},
      // The program's own words: the hints of what a key or a prompt takes.
      {"own words: profile key hint", any,
       std::regex("(.* )?\\((zubprf|zub1|zubwlt|0x)(…|\\.\\.\\.)\\)( .*|:.*)?"),
       std::regex("\\((zubprf|zub1|zubwlt|0x)(…|\\.\\.\\.)\\)")},
      {"own words: menu hints", any,
       std::regex(">? *[0-9a-z]{1,2}  .* \\.+ ((show|показать) )?(zubi1|zub1|zubwlt1)\\.\\.\\.|(show|показать) zubwlt1\\.\\.\\.|"
                  ".*--reward-address zub1\\.\\.\\.|Token \\(zub-node-\\.\\.\\.\\):.*"),
       std::regex("(zubi1|zub1|zubwlt1|zub-node-)\\.\\.\\.")},
      // A menu's hint gone on to a row of its own: an answered menu's table, kept as it was drawn
      // at another width.
      {"own words: a hint on its own row", any, std::regex("(\\.+ )?(zubi1|zub1|zubwlt1)\\.\\.\\.")},
      // The program's own words that end in an ellipsis: a pause, work under way.
      {"own words: pause", any,
       std::regex("(Press Enter( to continue| to close)?|Enter to continue|Нажмите Enter( для продолжения| для "
                  "закрытия)?|Enter для продолжения|(to )?continue|(to )?close|(для )?продолжения|(для )?закрытия)"
                  "\\.\\.\\.")},
      {"own words: creating a vault", std::regex("ZUB — (CREATE LOCAL VAULT|СОЗДАТЬ LOCAL VAULT)"),
       std::regex("(.* )?(checksum|сумма)\\.\\.\\.")},
      {"own words: work under way", any,
       std::regex("(Sending to node|((Compacting vault and )?wiping |(Уплотняем vault и )?очищаем )?(deleted |удалённые )?blobs|Отправляем на ноду|Sending kill command|Отправляем kill command|Checking node "
                  "sync|Проверяем синхронизацию ноды|Miner enrollment|Enrollment майнера|Starting "
                  "mining|Запускаем майнинг)\\.\\.\\.")},
  };
  return forms;
}

// The least one crawl reaches in either language: the screens it checks and the menus it walks.
// A crawl that reaches fewer fails, so that a way of reading the screens that stops finding
// items (a menu's rows drawn another way) cannot pass by checking nothing. Raise it as the crawl
// reaches more.
struct Reach {
  std::size_t screens, menus;
};
// The Russian walk reaches 398 to 406 screens and 37 or 38 menus (its vault made and filled), the
// English one 411 to 419 and 38 or 39, as the merged work now lays them out.
inline constexpr Reach kLeastReach{395, 37};

// A cut mark: "…", or "..." right after a letter or digit of a word ("zubwlt1...", "Enter...") or
// right before one ("...Xy12"); dots after a blank or a bracket are leaders, not cuts.
inline bool has_cut_mark(const std::string& row) {
  if (row.find(kCut) != std::string::npos) return true;
  static const std::regex dots("([A-Za-z0-9]|[\\x80-\\xBF])\\.\\.\\.|\\.\\.\\.([A-Za-z0-9]|[\\xC0-\\xFF])");
  return std::regex_search(row, dots);
}

// Whether the row, trimmed, is a short form of the table on the screen titled `title`.
inline bool is_short_form(const std::string& row, const std::string& title);

inline std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

// The row that stands for a run too tall for the window: "(needs a window of 14 rows)", the rows
// it asks for in its first group.
inline const std::regex& notice_row() {
  static const std::regex needs("^ *\\((?:needs a window of|нужно окно от) ([0-9]+) (?:rows|строк)\\) *$");
  return needs;
}

// A screen's rows as the crawl reads them. Under a notice of the window it needs, a screen that
// waits for a taller window says the key that still acts there ("Esc: cancel"): that row is the
// notice's own, neither the screen's question nor a row of its head, and is read as a blank under
// the notice.
inline std::vector<std::string> reading_rows(const std::string& screen) {
  static const std::regex key("^ *Esc: (?:cancel|отмена) *$");
  std::vector<std::string> rows = screen_rows(screen);
  bool under_notice = false;
  for (std::string& row : rows) {
    if (trimmed(row).empty()) continue;
    if (under_notice && std::regex_match(row, key)) {
      row.clear();
      under_notice = false;
      continue;
    }
    under_notice = std::regex_match(row, notice_row());
  }
  return rows;
}

inline bool is_short_form(const std::string& row, const std::string& title) {
  const std::string text = trimmed(row);
  const std::string head = trimmed(title);
  return std::any_of(short_forms().begin(), short_forms().end(), [&](const ShortForm& form) {
    return std::regex_match(head, form.screen) && std::regex_match(text, form.row) &&
           (!form.mark || !has_cut_mark(std::regex_replace(text, *form.mark, " ")));
  });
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

// The row after the last menu answered on the screen ("> 6" at the row's start): a menu's items
// are read below it, the answered menu's rows above it are what the screen shows of the way here.
// The screen's last row is the menu's own input row, with a key typed that did nothing (a
// confirming item that waits for its window), not an answer.
inline std::size_t after_last_answer(const std::vector<std::string>& rows) {
  static const std::regex answered("^> \\S.*");
  std::size_t last = rows.size();
  while (last > 0 && trimmed(rows[last - 1]).empty()) --last;
  std::size_t after = 0;
  for (std::size_t i = 0; i + 1 < last; ++i)
    if (std::regex_match(rows[i], answered)) after = i + 1;
  return after;
}

inline std::vector<Item> items_of(const std::string& screen) {
  std::vector<Item> items;
  const std::vector<std::string> rows = screen_rows(screen);
  for (std::size_t i = after_last_answer(rows); i < rows.size(); ++i)
    if (auto item = item_of(rows[i])) items.push_back(*item);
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
  static const std::regex both("↑ ([0-9]+) ↓ ([0-9]+) more");
  if (std::smatch m; std::regex_search(row, m, both)) {
    hidden.counted = true;
    hidden.above += std::stoul(m[1].str());
    hidden.below += std::stoul(m[2].str());
    return true;
  }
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
  const std::vector<std::string> rows = screen_rows(screen);
  for (std::size_t i = after_last_answer(rows); i < rows.size(); ++i) count_hidden(rows[i], hidden);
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

// The row a menu reads its key on: ">" or "›" alone, or at the end of the main menu's foot; with
// `typed`, also with a key typed on it that did nothing yet (a confirming item that waits for its
// window).
inline bool is_menu_input(const std::string& row, bool typed = false) {
  const std::string text = trimmed(row);
  if (text == ">" || text == "›" || text.ends_with("  >")) return true;
  static const std::regex with_key("(>|›) [0-9A-Za-z]{1,2}");
  return typed && std::regex_match(text, with_key);
}

inline std::string last_row(const std::string& screen) {
  std::string last;
  for (const std::string& row : reading_rows(screen))
    if (!trimmed(row).empty()) last = row;
  return last;
}

// The question a prompt asks in a window `cols` wide: its last row, with the rows a long question
// was broken into. A row the window broke (the next row's first word would not have fitted after
// it) goes on in the next, whatever it ends with ("(мин." / "8 символов):"); a row that ends a
// sentence or a question of its own, or a rule, is no part of it.
inline std::string question_of(const std::string& screen, std::size_t cols = 0) {
  std::vector<std::string> rows;
  for (const std::string& row : reading_rows(screen))
    if (!trimmed(row).empty()) rows.push_back(trimmed(row));
  if (rows.empty()) return {};
  std::string question = rows.back();
  for (std::size_t i = rows.size() - 1, joined = 0; i > 0 && joined < 3; --i, ++joined) {
    const std::string& above = rows[i - 1];
    const std::string next_word = rows[i].substr(0, rows[i].find(' '));
    const bool broken = cols > 0 && row_columns(above) + 1 + row_columns(next_word) > cols;
    // A rule, a count of rows left out or the screen's title is no part of a question either.
    const bool rule = above.starts_with("─") || above.starts_with("-") || above.starts_with("━");
    const bool count = above.starts_with("↑") || above.starts_with("↓") || above.starts_with("строк:");
    if (rule || count || is_title(above) || (!broken && (above.ends_with(":") || above.ends_with(".") || above.ends_with(">"))))
      break;
    question = above + " " + question;
  }
  return question;
}

}  // namespace zub::test::crawl
