// The crawl: every item of every menu of the console, read from the screen (the keyed rows, and
// the rows a low window keeps out of view, reached with the arrow keys), entered, its screens
// answered with honest values (or left with Escape) and left again, in a real terminal (tmux), in
// English and in Russian, against an honest node that answers every route the console calls with
// values of realistic length. The walk goes once per language in a window of 36 columns and 24
// rows; every screen on the way is then laid out again by resizing the window through 30 and 36
// columns and 10, 14 and 24 rows, as a user's window changes under it.
//
// The screens held are every screen an item opens, the menu an item draws again with what it
// showed above it (Show key, Show seed, Refresh balance), and the screens passed on the way back.
// Prompts get honest answers: wallets and a vault are made (the vault asks its size in GB), a
// file is added to the vault and its extract picker opened, and a restore takes a test phrase.
//
// Every screen at every size is held to the console's rules:
// - every row the screen shows in a window tall enough for all of it is on screen or counted
//   ("↑ 4 rows"), and no other row is (layout.hpp); a label is whole;
// - a resize lays the same screen out again: back at the first size, it is the screen it was;
// - nothing is cut but the short forms of the table in screen_reading.hpp;
// - a menu that shows fewer items than it has counts the hidden ones ("↓ 3 more"), rightly;
// - a menu's head (its title row) is in view;
// - no line is longer than the window (tmux joins the rows a line wrapped into).
//
// The crawl waits on tmux's own events, not on looks at the screen: a control client follows the
// pane's output, and the screen is read once the program has taken the keys and all is still.
//
// A new screen is crawled as soon as a menu offers it: nothing here names the screens.
//
// ZUB_CRAWL_PART=k/n checks the screens of every n-th section of the main menu only, from the
// k-th on (the first run and the main menu with the first part), and walks the others without
// looking at them, so that each section is reached as in the whole walk; the n parts together check
// what the whole walk checks, side by side. Without it the walk checks every section.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "e2e/crawl/layout.hpp"
#include "e2e/crawl/screen_reading.hpp"
#include "e2e/pane.hpp"
#include "support/honest_node.hpp"

namespace zub::test::crawl {
namespace {

using namespace std::chrono_literals;

const std::string kPassword = "crawl-password-2026";
// The finding of a menu the crawl could not reach again with items still to crawl.
const std::string kNotReached = "the crawl could not come back here";
// How deep the crawl goes below the main menu.
constexpr std::size_t kMaxDepth = 5;
// Screens a flow may pass through (prompts, results) before the crawl leaves it with Escape.
constexpr int kMaxSteps = 14;

struct WindowSize {
  std::size_t cols, rows;
};
// The walk's window, where every screen is first drawn.
constexpr WindowSize kHome{36, 24};
// A window tall enough for every row of any screen: what a screen shows in it is the truth the
// smaller windows of its width are held to.
constexpr std::size_t kTall = 200;
// The sizes every screen is laid out again at, one resize after another, each width after its
// tall window; the last is the walk's own, so the walk goes on in the window it began in.
constexpr WindowSize kCycle[] = {{36, kTall}, {36, 10}, {36, 14}, {30, kTall}, {30, 10}, {30, 14}, {30, 24}, kHome};

std::string size_name(const WindowSize& size) { return std::to_string(size.cols) + "x" + std::to_string(size.rows); }

// A step from the main menu: text typed and Enter, or a key alone ("Escape").
struct Step {
  std::string text;
  bool key = false;
  std::string label;  // what the step chose, for the report
  bool paste = false;  // the text pasted (as a terminal pastes), not typed
};

// A valid BIP-39 phrase of 24 distinct words (a published test vector), for the restore flows: a
// phrase of few distinct words is refused as weak.
const std::string kTestPhrase =
    "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen "
    "patrol group space point ten exist slush involve unfold";

enum class Kind { shell, main_menu, menu, press_enter, prompt };

// The part of the walk that is checked (ZUB_CRAWL_PART=k/n): the sections of index k-1 modulo n.
struct Part {
  std::size_t index = 0, count = 1;
};
Part part_from_environment() {
  const char* text = std::getenv("ZUB_CRAWL_PART");
  std::size_t k = 0, n = 0;
  if (text == nullptr || std::sscanf(text, "%zu/%zu", &k, &n) != 2 || k < 1 || k > n) return {};
  return {k - 1, n};
}

class Crawler {
 public:
  Crawler(const Pane& pane, PaneControl& control, HonestNode& node, bool russian, std::filesystem::path file, Part part)
      : pane_(pane), ctl_(control), node_(node), russian_(russian), file_(std::move(file)), part_(part),
        checking_(part.index == 0) {}

  void run() {
    start_first_time();
    if (::testing::Test::HasFatalFailure()) return;
    crawl_menu(capture(), 0);
  }

  const std::map<std::string, std::set<std::string>>& findings() const { return findings_; }
  std::size_t screens() const { return screens_; }
  std::size_t menus() const { return visited_.size(); }
  std::size_t unchanged() const { return unchanged_; }
  int restarts() const { return restarts_; }

 private:
  // ---- the terminal ----

  // The screen once the program has taken the keys and all is still again (see PaneControl).
  std::string settle(const PaneControl::Mark& before) const {
    ctl_.settle_after_input(before);
    if (!ctl_.output_since(before)) ++unchanged_;
    return ctl_.screen();
  }
  std::string capture() const {
    ctl_.settle();
    return ctl_.screen();
  }

  std::string send(const Step& step) const {
    const auto before = ctl_.mark();
    if (step.key)
      ctl_.keys(step.text);
    else if (step.paste)
      ctl_.command("set-buffer -b crawl -- " + shell_quote(step.text) + " ; paste-buffer -p -d -b crawl -t e2e", 2);
    else
      ctl_.line(step.text);
    return settle(before);
  }

  Kind kind_of(const std::string& screen) const {
    if (screen.find(pane_.exited()) != std::string::npos) return Kind::shell;
    // In a low window the menu's table takes the head's last rows ("choose section:"), never its
    // title row, which only the main menu has.
    if (screen.find("choose section:") != std::string::npos || screen.find("выбери раздел:") != std::string::npos ||
        screen.find("● CONNECT") != std::string::npos || screen.find("● DISCONNECT") != std::string::npos)
      return Kind::main_menu;
    const std::string last = last_row(screen);
    if (!items_of(screen).empty() && is_menu_input(last)) return Kind::menu;
    if (last.find("Enter") != std::string::npos) return Kind::press_enter;
    return Kind::prompt;
  }

  // ---- the checks ----

  std::string where() const {
    std::string out;
    for (const Step& step : path_) {
      if (step.label.empty()) continue;
      out += (out.empty() ? "" : " > ") + step.label;
    }
    return size_name(size_) + " · " + (out.empty() ? "main menu" : out);
  }

  void note(const std::string& what, const std::string& row) {
    if (!checking_) return;
    findings_[what + " | " + trimmed(row)].insert(where());
  }

  // The screen at every size: drawn here at the walk's size, then laid out again by resizes through
  // the sizes, and back. At each width it is first laid out in a window tall enough for all of
  // it, and that is its truth at the width: each smaller window shows every row of it or counts
  // the rows it leaves out. Back at the walk's size it is the screen it was. A screen already seen
  // the same is not resized again.
  void check(const std::string& screen, bool menu) {
    ++screens_;
    if (!checking_) return;
    std::cout << "---- " << where() << " ----\n" << screen;
    check_rows(screen, kHome, menu);
    if (!cycled_.insert(without_highlight(screen)).second) return;
    // A seed shown for ten seconds clears itself while the resizes go on: checked as drawn only.
    for (const char* timed : {"ZUB — RECOVERY SEED BIP", "ZUB — VAULT SEED"})
      if (screen.find(timed) != std::string::npos) return;
    std::map<std::size_t, Layout> truth;  // by the width
    for (const WindowSize& size : kCycle) {
      const std::string now = resize(size);
      if (size.rows == kTall) {
        std::cout << "---- the same in " << size_name(size) << " ----\n" << trimmed(now) << "\n";
        truth[size.cols] = layout_of(now, menu);
        if (size.cols == kHome.cols) against(layout_of(screen, menu), truth[size.cols], kHome);
        continue;
      }
      check_rows(now, size, menu);
      against(layout_of(now, menu), truth[size.cols], size);
      // Blanks at a row's end are no difference a user sees.
      if (size.cols == kHome.cols && size.rows == kHome.rows)
        if (const std::string differs = first_difference(screen, now); !differs.empty())
          note("not the same screen after the resizes", differs);
    }
  }

  // A menu whose highlight moved is laid out as it was.
  static std::string without_highlight(const std::string& screen) {
    std::string out;
    for (std::string row : screen_rows(screen)) {
      if (auto item = item_of(row); item && item->highlighted) row = item->key + "  " + item->label;
      out += row + "\n";
    }
    return out;
  }

  void against(const Layout& small, const Layout& truth, const WindowSize& size) {
    size_ = size;
    for (const std::string& finding : against_truth(small, truth, size.rows)) {
      const auto bar = finding.find(" | ");
      note(finding.substr(0, bar), bar == std::string::npos ? std::string() : finding.substr(bar + 3));
    }
  }

  static std::string first_difference(const std::string& before, const std::string& after) {
    const auto a = screen_rows(before);
    const auto b = screen_rows(after);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      auto row = [](const std::vector<std::string>& rows, std::size_t at) {
        std::string r = at < rows.size() ? rows[at] : "";
        while (!r.empty() && r.back() == ' ') r.pop_back();
        return r;
      };
      const std::string x = row(a, i);
      const std::string y = row(b, i);
      if (x != y) return "row " + std::to_string(i + 1) + " was \"" + x + "\", is \"" + y + "\"";
    }
    return {};
  }

  std::string resize(const WindowSize& size) const {
    ctl_.resize(size.cols, size.rows);
    ctl_.settle_after_resize(size.cols, size.rows);
    return ctl_.screen();
  }

  // What one screen at one size is held to: nothing cut but the short forms, no line wider than
  // the window, a menu's title in view.
  void check_rows(const std::string& screen, const WindowSize& size, bool menu) {
    size_ = size;
    // The rows a long screen pushed out of a low window are checked too: tmux keeps them in its
    // history, which grows by the rows that went since the last look.
    const std::size_t history = std::strtoul(ctl_.command("display-message -p -t e2e '#{history_size}'").c_str(), nullptr, 10);
    const std::size_t gone = history > history_ ? std::min<std::size_t>(history - history_, 400) : 0;
    history_ = history;
    const std::string range = gone ? " -S -" + std::to_string(gone) : "";
    const std::string title = first_row(screen);
    for (const std::string& row : screen_rows(screen))
      if (has_cut_mark(row) && !is_short_form(row, title)) note("cut", row);
    // A screen drawn anew (a head laid out as a window of its rows) pushes the one before it into
    // the history too, rows of screens of other titles: those are held to any screen's short forms.
    if (gone)
      for (const std::string& row : screen_rows(ctl_.command("capture-pane -p -t e2e -S -" + std::to_string(gone) + " -E -1")))
        if (has_cut_mark(row) && !is_short_form_anywhere(row)) note("cut", row);
    const std::string joined = ctl_.command("capture-pane -p -J -t e2e" + range);
    for (std::string line : screen_rows(joined)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (row_columns(line) > size.cols) note("wider than the window", line.substr(0, 60));
    }
    if (menu && !is_title(first_row(screen))) note("head gone, top row", first_row(screen));
  }

  // Rows pushed out of the window by the way back to a menu were checked on their own screens.
  void pass_history() {
    history_ = std::strtoul(ctl_.command("display-message -p -t e2e '#{history_size}'").c_str(), nullptr, 10);
  }

  // ---- the walk ----

  // Every item of the menu on the screen, in order: those shown, and those the arrow keys bring
  // into view.
  std::vector<Item> all_items(const std::string& screen) {
    std::vector<Item> all = items_of(screen);
    // A menu with room for all its rows shows them all.
    if (!fills_window(screen, kHome.rows) && !hidden_counts(screen).counted) return all;
    auto first = std::find_if(all.begin(), all.end(), [](const Item& i) { return i.highlighted; });
    if (first == all.end()) return all;
    const std::string home = first->key;
    std::string now = screen;
    for (int i = 0; i < 40; ++i) {
      now = send({"Down", true, ""});
      std::string highlighted;
      for (const Item& item : items_of(now)) {
        if (item.highlighted) highlighted = item.key;
        if (std::none_of(all.begin(), all.end(), [&](const Item& a) { return a.key == item.key; })) all.push_back(item);
      }
      if (highlighted.empty() || highlighted == home) break;
    }
    return all;
  }

  static bool skipped(const Item& item, bool main_menu) {
    // Leaving the program, or the profile: the crawl would end.
    if (main_menu && item.key == "0") return true;
    for (const char* word : {"Exit", "Выход", "Log out", "Выйти из профиля", "Back", "Назад"})
      if (item.label.starts_with(word)) return true;
    // The language switch: the rest of the crawl would run in the other language, which has a
    // crawl of its own.
    for (const char* word : {"Russian (RU)", "English (EN)", "Русский (RU)", "English", "EN/RU"})
      if (item.label.starts_with(word)) return true;
    return false;
  }

  // The order a menu's items are walked in. Making a wallet and restoring one each end the menu
  // that offered both (it becomes the wallet's), so the languages part them: the English walk
  // takes the items in their order (a new wallet, its seed), the Russian one takes a restore
  // first (the test phrase pasted).
  std::vector<Item> in_walk_order(std::vector<Item> items) const {
    if (russian_)
      std::stable_partition(items.begin(), items.end(), [](const Item& item) {
        for (const char* word : {"Import", "Импорт", "Restore", "Восстанов"})
          if (item.label.starts_with(word)) return true;
        return false;
      });
    return items;
  }

  std::string signature(const std::string& screen, const std::vector<Item>& items) const {
    std::string sig = trimmed(first_row(screen)) + "|";
    for (const Item& item : items) sig += item.key + "=" + item.label + ";";
    return sig;
  }

  // The screen is the menu of `items` (those it shows are some of them), or one of the same title
  // (a menu whose items change with what was done in it, as a wallet's once it is made).
  bool is_menu(const std::string& screen, const std::vector<Item>& items) const {
    if (kind_of(screen) != Kind::menu && kind_of(screen) != Kind::main_menu) return false;
    const std::string title = trimmed(first_row(screen));
    if (is_title(title) && title == titles_.back()) return true;
    const auto shown = items_of(screen);
    if (shown.empty()) return false;
    for (const Item& s : shown)
      if (std::none_of(items.begin(), items.end(), [&](const Item& i) { return i.key == s.key && i.label == s.label; }))
        return false;
    return true;
  }

  void crawl_menu(std::string screen, std::size_t depth) {
    const bool main = kind_of(screen) == Kind::main_menu;
    check(screen, true);
    const auto shown = items_of(screen);
    const Hidden hidden = hidden_counts(screen);
    const std::vector<Item> items = all_items(screen);
    if (items.size() > shown.size()) {
      if (!hidden.counted)
        note("hides " + std::to_string(items.size() - shown.size()) + " items without a count, shown " +
                 std::to_string(shown.size()) + " of " + std::to_string(items.size()),
             first_row(screen));
      else if (hidden.above + hidden.below != items.size() - shown.size())
        note("counts " + std::to_string(hidden.above + hidden.below) + " hidden items, hides " +
                 std::to_string(items.size() - shown.size()),
             first_row(screen));
    }
    if (!visited_.insert(signature(screen, items)).second || depth >= kMaxDepth) return;
    titles_.push_back(is_title(first_row(screen)) ? trimmed(first_row(screen)) : std::string("\n"));
    struct Pop {
      std::vector<std::string>& titles;
      ~Pop() { titles.pop_back(); }
    } pop{titles_};
    for (const Item& item : in_walk_order(items)) {
      if (skipped(item, main)) continue;
      if (depth == 0) {
        checking_ = sections_++ % part_.count == part_.index;
        if (checking_) pass_history();
      }
      path_.push_back({item.key, false, item.label});
      const std::size_t mark = path_.size();
      follow(send(path_.back()), items, depth + 1);
      path_.resize(mark - 1);
      const bool back = back_to(items);
      pass_history();
      if (!back) {
        // Nothing is lost when the item was the menu's last one to crawl (a confirmation's).
        const std::vector<Item> order = in_walk_order(items);
        const auto rest = std::find_if(std::next(std::find_if(order.begin(), order.end(), [&](const Item& i) { return i.key == item.key; })),
                                       order.end(), [&](const Item& i) { return !skipped(i, main); });
        if (rest != order.end()) note(kNotReached, first_row(screen));
        return;
      }
      // What the item did changed the menu (a wallet made, a session opened): the menu as it is
      // now is crawled in its place.
      const std::string now = capture();
      const auto now_items = items_of(now);
      const bool changed = std::any_of(now_items.begin(), now_items.end(), [&](const Item& shown_now) {
        return std::none_of(items.begin(), items.end(),
                            [&](const Item& i) { return i.key == shown_now.key && i.label == shown_now.label; });
      });
      if (changed && kind_of(now) == Kind::menu && ++recrawls_[trimmed(first_row(now))] <= 3) {
        crawl_menu(now, depth);
        return;
      }
    }
  }

  // From the screen an item opened until the flow ends: a menu is crawled, a prompt answered, a
  // result left with Enter.
  void follow(std::string screen, const std::vector<Item>& parent, std::size_t depth) {
    std::string last_prompt;
    for (int step = 0; step < kMaxSteps; ++step) {
      const Kind kind = kind_of(screen);
      if (kind == Kind::shell) return;
      // The menu the item was chosen in, drawn again (with what the item showed above it, as Show
      // key does), or the main menu: checked here, crawled by the caller.
      if (kind == Kind::main_menu) {
        check(screen, true);
        return;
      }
      if (kind == Kind::menu) {
        if (is_menu(screen, parent)) {
          check(screen, true);
          return;
        }
        crawl_menu(screen, depth);
        return;
      }
      check(screen, false);
      if (kind == Kind::press_enter) {
        path_.push_back({"", false, ""});
        screen = send(path_.back());
        continue;
      }
      const std::string asked = question_of(screen);
      std::optional<Step> answer = asked == last_prompt ? std::nullopt : answer_for(asked);
      last_prompt = asked;
      if (answer) {
        path_.push_back(*answer);
        screen = send(path_.back());
      } else {
        screen = send({"Escape", true, ""});
      }
    }
  }

  // An honest answer to a prompt, or none (the crawl leaves it with Escape).
  std::optional<Step> answer_for(const std::string& asked) const {
    // A seed phrase is pasted whole, as a user pastes it.
    for (const char* words : {"24 seed words", "24 слова seed", "Seed:"})
      if (asked.find(words) != std::string::npos) return Step{kTestPhrase, false, "", true};
    std::optional<std::string> text = answer_text(asked);
    if (!text) return std::nullopt;
    return Step{*text, false, ""};
  }
  std::optional<std::string> answer_text(const std::string& asked) const {
    auto has = [&](std::initializer_list<const char*> words) {
      for (const char* w : words)
        if (asked.find(w) != std::string::npos) return true;
      return false;
    };
    if (has({"assword", "ароль"})) return kPassword;
    if (has({"in GB", "в GB"})) return "1";
    if (has({"Label:", "Метка:"})) return "Quarterly reports, final";
    if (has({"Paste", "Вставьте", "seed", "mnemonic", "phrase", "фраз"})) return std::nullopt;
    if (has({"(yes/no)", "(да/нет)"})) return "no";
    if (has({"y/N", "y/n", "Y/n", "д/Н", "д/н"})) return "n";
    if (has({"(Enter =", "(Enter —", "(Enter -"})) return "";
    if (has({"Token file", "Файл токена"})) return std::nullopt;
    if (has({"Control token", "control token"})) return "node-control-token";
    if (has({"Vault name", "Имя vault", "Имя хранилища"})) return "quarterly-reports-vault-2026";
    if (has({"Description", "Описание"})) return "Cover of the quarterly report, final version";
    if (has({"Node", "node", "Нод", "нод"}) && has({"URL", "url", "API"})) return node_.base_url();
    if (has({"URL", "url", "адрес сервера", "Server", "Сервер"})) return node_.storage_url();
    if (has({"API key", "API-key", "ключ API", "API ключ"})) return honest::kStorageToken;
    if (has({"Token", "Токен", "token"})) return "zub-node-7f3c9a0b21d4e5f6a7b8c9d0e1f2a3b4";
    if (has({"EIP-55"})) return honest::kPartnerEvmAddress;
    if (has({"Recipient", "Получател", "(zub1", "Address", "Адрес", "address", "адрес"})) return honest::kPartnerAddress;
    if (has({"Amount", "Сумма", "mount"})) return "12.5";
    if (has({"folder", "Folder", "папк", "Папк"})) return file_.parent_path().string();
    if (has({"code", "Code", "код", "Код"})) return "HX-7Q2M9K";
    if (has({"path", "Path", "путь", "Путь", "File", "Файл", "file", "файл"})) return file_.string();
    if (has({"[", "]:"})) return "";
    return std::nullopt;
  }

  // Back to the menu of `items`: Escape, and when that does not bring it, the way from the main
  // menu again.
  bool back_to(const std::vector<Item>& items) {
    std::string screen = capture();
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (is_menu(screen, items)) return true;
      const Kind kind = kind_of(screen);
      if (kind == Kind::shell || kind == Kind::main_menu) break;
      screen = send({kind == Kind::press_enter ? "Enter" : "Escape", true, ""});
      // The screens passed on the way back are screens like any other.
      if (kind_of(screen) != Kind::shell) check(screen, kind_of(screen) != Kind::press_enter && kind_of(screen) != Kind::prompt);
    }
    if (is_menu(screen, items)) return true;
    if (kind_of(screen) == Kind::shell) {
      restart();
      screen = capture();
    }
    for (int attempt = 0; attempt < 6 && kind_of(screen) != Kind::main_menu; ++attempt) {
      if (kind_of(screen) == Kind::shell) {
        restart();
        screen = capture();
        continue;
      }
      screen = send({"Escape", true, ""});
    }
    if (kind_of(screen) != Kind::main_menu) return false;
    for (const Step& step : path_) screen = send(step);
    // The way here leads to this menu, whatever it offers now (a wallet made, a session closed).
    return is_menu(screen, items) || (kind_of(screen) == Kind::menu && !path_.empty());
  }

  // ---- the program ----

  // The screen once it shows `text`: it is looked at again each time the program has written
  // and gone still (nullopt when that did not come before the hang limit).
  std::optional<std::string> wait_screen(const std::string& text) const {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    for (;;) {
      const std::uint64_t bytes = ctl_.output_bytes();
      ctl_.settle();
      std::string screen = ctl_.screen();
      if (screen.find(text) != std::string::npos) return screen;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ctl_.wait_output_past(bytes, left)) return std::nullopt;
    }
  }

  void start_first_time() {
    pane_.start(ZUB_E2E_CLI, shell_quote(node_.chat_link()), node_.console_env());
    std::optional<std::string> screen = wait_screen("1 · EN      2 · RU");
    ASSERT_TRUE(screen) << ctl_.screen();
    check(*screen, false);
    screen = send({russian_ ? "2" : "", false, ""});
    check(*screen, true);
    send({"1", false, ""});
    ASSERT_TRUE(wait_screen(":")) << ctl_.screen();
    send({kPassword, false, ""});
    screen = send({kPassword, false, ""});
    if (kind_of(*screen) != Kind::menu) screen = wait_screen(russian_ ? "ключ" : "key");
    ASSERT_TRUE(screen) << ctl_.screen();
    check(*screen, true);
    // The new profile's key, shown above the same menu (its first item).
    path_.push_back({"1", false, "first run > " + (items_of(*screen).empty() ? "1" : items_of(*screen).front().label)});
    check(send(path_.back()), true);
    path_.clear();
    screen = send({"Escape", true, ""});
    ASSERT_EQ(kind_of(*screen), Kind::main_menu) << *screen;
  }

  void restart() {
    pane_.start(ZUB_E2E_CLI, shell_quote(node_.chat_link()), node_.console_env());
    wait_screen(":");
    send({"1", false, ""});
    std::string screen = send({kPassword, false, ""});
    if (kind_of(screen) != Kind::main_menu) wait_screen(russian_ ? "выбери раздел:" : "choose section:");
    ++restarts_;
  }

  const Pane& pane_;
  PaneControl& ctl_;
  HonestNode& node_;
  bool russian_;
  WindowSize size_ = kHome;  // the size of the screen being checked
  std::set<std::string> cycled_;  // the screens laid out at every size already
  std::filesystem::path file_;
  std::vector<Step> path_;
  std::set<std::string> visited_;
  std::vector<std::string> titles_;  // the title of each menu on the way down
  std::map<std::string, int> recrawls_;  // menus crawled again once an item changed them
  std::map<std::string, std::set<std::string>> findings_;
  std::size_t screens_ = 0;
  int restarts_ = 0;
  std::size_t history_ = 0;  // the rows tmux kept above the window at the last look
  Part part_;
  bool checking_;  // the screens of this part of the walk are checked
  std::size_t sections_ = 0;  // the main menu's sections entered so far
  mutable std::size_t unchanged_ = 0;  // keys after which the screen stayed as it was
};

class CrawlE2E : public ::testing::TestWithParam<bool> {};

TEST_P(CrawlE2E, EveryMenuItemAtEverySize) {
  REQUIRE_TMUX();
  const bool russian = GetParam();
  HonestNode node;
  Pane pane;
  const std::filesystem::path folder =
      std::filesystem::path(pane.temp()) / "Documents" / "Квартальный отчёт 2026" / "contracts-final";
  std::filesystem::create_directories(folder);
  // A name longer than the vault's extract picker shows whole (it shows its head and tail).
  const std::filesystem::path file = folder / "contract-draft-final-v3-signed-by-both-partners.pdf";
  std::ofstream(file) << "%PDF-1.7 the contract, final draft\n";
  pane.tmux("resize-window -t e2e -x " + std::to_string(kHome.cols) + " -y " + std::to_string(kHome.rows));
  PaneControl control(pane);
  Crawler crawler(pane, control, node, russian, file, part_from_environment());
  crawler.run();
  // A menu the crawl could not reach again is printed, not failed on: it is where the crawl's
  // reach ends (a flow that an item leaves for good, a wallet the crawl itself replaced), not a
  // fault of a screen. Every other finding fails.
  std::string report;
  std::size_t failing = 0;
  for (const auto& [what, screens] : crawler.findings()) {
    std::string entry = "  " + what + "\n";
    std::size_t shown = 0;
    for (const std::string& screen : screens)
      if (++shown <= 6) entry += "      at " + screen + "\n";
    if (shown > 6) entry += "      and at " + std::to_string(shown - 6) + " more\n";
    report += entry;
    if (!what.starts_with(kNotReached)) ++failing;
  }
  const char* language = russian ? "RU" : "EN";
  std::cout << "==== " << language << ": " << crawler.screens() << " screens, " << crawler.menus() << " menus, "
            << crawler.unchanged() << " keys that changed nothing, " << crawler.restarts() << " restarts\n"
            << report;
  std::string routes;
  for (const std::string& route : node.unanswered()) routes += "  " + route + "\n";
  std::cout << "==== routes the stand-in did not answer:\n" << routes;
  EXPECT_EQ(failing, 0u) << language << ": the findings are printed above";
  EXPECT_GE(crawler.screens(), kLeastReach.screens) << language << ": the crawl reached fewer screens than it did";
  EXPECT_GE(crawler.menus(), kLeastReach.menus) << language << ": the crawl reached fewer menus than it did";
}

INSTANTIATE_TEST_SUITE_P(Languages, CrawlE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "RU" : "EN"; });

}  // namespace
}  // namespace zub::test::crawl
