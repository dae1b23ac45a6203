// The crawl: every item of every menu of the console, read from the screen (the keyed rows, and
// the rows a low window keeps out of view, reached with the arrow keys), entered, its screens
// answered with honest values (or left with Escape) and left again, in a real terminal (tmux), in
// English and in Russian, against an honest node that answers every route the console calls with
// values of realistic length. The English walk goes in a window of 36 columns and 24 rows, the
// Russian one in a window of 30 columns and 10 rows, so that every screen is first drawn in each;
// every screen on the way is then laid out again by resizing the window through 30, 36 and 80
// columns and 10, 14, 16 and 24 rows, as a user's window changes under it.
//
// The screens held are every screen an item opens, the menu an item draws again with what it
// showed above it (Show key, Show seed, Refresh balance), and the screens passed on the way back.
// Prompts get honest answers: wallets and a vault are made (the vault asks its size in GB), a
// file is added to the vault and its extract picker opened, a restore takes a test phrase, and a
// seed is shown when asked for (it clears itself after ten seconds: it is shown again the same
// way when its sizes take longer).
//
// Every screen at every size is held to the console's rules:
// - each small window's view is a window of the rows the screen shows in a window tall enough for
//   all of it (the truth): its title, then the truth's rows from the first it shows to the last,
//   with exact counts of the rows above and below ("↑ 4 rows"), a run too tall for the window
//   standing as its notice; no other row, and a label whole (layout.hpp);
// - every value the truth shows (addresses, keys, hashes, ids, the run's own paths and URLs,
//   found by their forms) is whole there, and in each view whole or left out whole;
// - in every window that does not show all of it, the screen paged with PgUp and PgDn to both
//   ends moves at each press with a count on its side, and its views together show every row of
//   the truth, the rows under a menu's table too; in a window of 30 columns and 10 rows a menu's
//   items walked with Down keep the highlighted item in view, its label whole;
// - a screen that waits after an action (its last row the pause) shows in its first view, at every
//   size, the newest rows the action wrote: none counted below it;
// - a confirmation shows the addresses its flow showed and was given, and in every view where its
//   confirming item can be chosen, the address it was given whole: or else Enter on the item
//   takes nothing and brings it into view;
// - a question answered with "1" or "2" ("1 — Yes, delete") takes "1" only in a view that shows
//   all of it; a confirmation's key sent together with a resize to a window too low for it
//   (one tmux command) takes nothing; its "1" typed sooner than the time it takes to see it after
//   it was drawn takes nothing; and one that acts on what its flow picked or named (a file of the
//   vault) names it, in either language;
// - a list to pick from tells its items apart, and walked with Down keeps its highlight in view;
// - a value is one line as the program wrote it (capture-pane -J): a line break inside it is a
//   fault, a wrap at the window's edge is none;
// - a resize lays the same screen out again: back at the first size, it is the screen it was;
// - nothing is cut but the short forms of the table in screen_reading.hpp;
// - a menu that shows fewer items than it has counts the hidden ones ("↓ 3 more"), rightly;
// - a menu's head (its title row) is in view, and the rows under its table are the truth's;
// - no line is longer than the window (tmux joins the rows a line wrapped into);
// - an action's key sent with a second Enter and text behind it (a confirming item, the answer typed
//   after it, an answer that brought an outcome before), and where it brings a pause, one more
//   Enter pressed 0.2 to 0.3 s after the pause was drawn, makes the action once, answers no
//   hidden prompt after it (the walk's password refused), and its outcome stands until a key
//   pressed once it was seen, which leaves it;
// - text typed while the console works (once the program has read a password, during its key's
//   derivation; behind an action's key, during its request) is never drawn, not even for a moment,
//   and no screen after takes it: a hidden prompt after it is answered without erasing first, and
//   takes the password;
// - an answer typed with an Enter that came with a shrink leaves the line empty once the question
//   is in view again.
//
// The crawl waits on tmux's own events, not on looks at the screen: a control client follows the
// pane's output, and the screen is read once the program has taken the keys and all is still,
// with the blanks written at a row's end kept, so that a value broken at the window's edge next
// to one of its blanks is told from one broken at that blank before the edge.
//
// A new screen is crawled as soon as a menu offers it: nothing here names the screens.
//
// ZUB_CRAWL_PART=k/n checks the k-th of n shares of the parts of the walk only, and walks the others
// without looking at them, so that each is reached as in the whole walk; a part of the walk is a
// section of the main menu's own screens (its menu), an item of a section's menu with its own
// screens, or an item of that item's menu with all under it, shared out by the places of the
// items on its way in their menus (the first run and the main menu go with the first share). The n parts together check what the whole walk checks, side by side.
// Without it the walk checks everything.
//
// A resize takes a quarter of a second at least (tmux holds a pane's resize back for that long
// after the one before), so a screen is laid out no more often than its checks need: a window
// taller than one that showed all of it is left out, and a window of 80 columns that does not
// show all of it is held to the tall window of its width taken after it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include <fcntl.h>
#include <termios.h>

#include "e2e/crawl/layout.hpp"
#include "e2e/crawl/screen_reading.hpp"
#include "e2e/pane.hpp"
#include "support/honest_node.hpp"

namespace zub::test::crawl {
namespace {

using namespace std::chrono_literals;

const std::string kPassword = "crawl-password-2026";
// Text typed on while the console works (during a key derivation, behind an action's key): no
// screen shows it, and no screen after takes it. No digit, so that no menu could take it as a key.
constexpr const char* kTypedOn = "zq-typed-during-wait";
// The finding of a menu the crawl could not reach again with items still to crawl.
const std::string kNotReached = "the crawl could not come back here";
// How deep the crawl goes below the main menu.
constexpr std::size_t kMaxDepth = 5;
// Screens a flow may pass through (prompts, results) before the crawl leaves it with Escape.
constexpr int kMaxSteps = 14;

struct WindowSize {
  std::size_t cols, rows;
  bool operator==(const WindowSize&) const = default;
};
// The walk's window, where every screen is first drawn: one language's walk draws them in a
// window of 36 columns and 24 rows, the other in the smallest one a screen is held to.
constexpr WindowSize kHomeOf[] = {{36, 24}, {30, 10}};
// A window tall enough for every row of any screen: what a screen shows in it is the truth the
// smaller windows of its width are held to.
constexpr std::size_t kTall = 200;
// The size a menu's items are walked with Down at (every size a screen is not shown whole at is
// paged through with PgUp and PgDn).
constexpr WindowSize kExplored{30, 10};
// The lowest window a menu, a list to pick from and a question are laid out in (and paged, and
// a list's highlight walked with Down), and the window of 48 columns a confirmation and a list are
// laid out in too: the rest of the screens only at the sizes of kCycle, which keeps the walk's time.
constexpr WindowSize kLow{30, 6};
constexpr WindowSize kMiddle{48, 16};
// The sizes every screen is laid out again at, one resize after another, each width after its
// tall window; then the walk's own, so the walk goes on in the window it began in. A window of
// 80 columns and 24 rows that shows the whole screen is its own truth: its tall window is laid
// out only when it does not. Sixteen rows of 36 columns hold a send's confirmation whole beside
// its menu but not its sender's rows above it: its views there page away from what it confirms.
constexpr WindowSize kCycle[] = {{36, kTall}, {36, 10}, {36, 16}, {30, kTall}, kExplored, {30, 14}, {30, 24}, {80, 24}};
constexpr WindowSize kWide{80, 24};
// The main menu's node and burner line: only in a window of more than 27 rows.
constexpr std::size_t kNodeLineRows = 28;
// The menus the crawl may fail to come back to (a flow an item leaves for good, a wallet the
// crawl itself replaced): each leaves the rest of its menu unwalked, so more of them is less
// reach, and fails.
constexpr std::size_t kMostNotReached = 2;
// The depth of the items below the main menu whose screens are a part of the walk each (a section,
// its items, theirs), so that the parts are many and small enough to share out evenly.
constexpr std::size_t kUnitDepth = 2;
// The least screens each part of a walk checks (ZUB_CRAWL_PART=k/5, by k), in either language.
constexpr std::size_t kLeastChecked[] = {64, 52, 73, 78, 79};
// How long a confirmation stands in view before the walk confirms it: a key counts only once what
// it confirms has been in view for the time it takes to see it; the walk reads twice as long.
constexpr auto kReadingTime = 2 * app::kTimeToSee;
// When a person in a hurry presses Enter again after an action, once its outcome is drawn: within
// the time a pause gives to see it (app::kTimeToSee), by half of it at least.
constexpr std::chrono::milliseconds kPersonsSecondEnter[] = {200ms, 250ms, 300ms};
// The words of a pause after an action. The pause may be broken over two rows in a narrow window
// ("Нажмите Enter для" over "продолжения..."), which the screen's kind does not read as a pause.
constexpr std::initializer_list<const char*> kPauseWords = {"Press Enter", "Enter to continue", "[Enter]",
                                                             "Нажмите Enter", "Enter для продолжения"};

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

// The share of the walk that is checked (ZUB_CRAWL_PART=k/n): the k-th of n.
struct Part {
  std::size_t index = 0, count = 1;
};
Part part_from_environment() {
  const char* text = std::getenv("ZUB_CRAWL_PART");
  std::size_t k = 0, n = 0;
  if (text == nullptr || std::sscanf(text, "%zu/%zu", &k, &n) != 2 || k < 1 || k > n) return {};
  return {k - 1, n};
}

// The screens each walk reaches on its way, in either language, whichever part of it is checked:
// a walk that misses one leaves the screens after it unchecked (a flow it left early, a question it
// could not answer), and fails.
struct Landmark {
  const char* name;
  bool (*reached)(const std::string& screen);
};
bool shows(const std::string& screen, std::initializer_list<const char*> texts) {
  return std::any_of(texts.begin(), texts.end(), [&](const char* text) { return screen.find(text) != std::string::npos; });
}
const std::vector<Landmark>& landmarks() {
  static const std::vector<Landmark> all = {
      {"a vault's menu",
       [](const std::string& s) {
         return shows(s, {"ZUB — LOCAL VAULT", "ZUB — ЛОКАЛЬНЫЙ VAULT"}) && shows(s, {"Add file", "Добавить файл"});
       }},
      {"the vault's Delete question",
       [](const std::string& s) {
         static const std::regex yes("^ *1 — (Yes, delete|Да, удалить)$");
         const std::vector<std::string> rows = screen_rows(s);
         return std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return std::regex_match(row, yes); });
       }},
      {"the vault's extract picker", [](const std::string& s) { return is_picker(s); }},
      {"an ETH send sent", [](const std::string& s) { return shows(s, {"Sent: 0x", "Отправлено: 0x"}); }},
  };
  return all;
}

class Crawler {
 public:
  Crawler(const Pane& pane, PaneControl& control, HonestNode& node, bool russian, std::filesystem::path file, Part part)
      : pane_(pane), ctl_(control), node_(node), russian_(russian), home_(kHomeOf[russian ? 1 : 0]),
        size_(home_), file_(std::move(file)), part_(part), checking_(part.index == 0) {
    known_.urls = {node_.base_url(), node_.storage_url()};
    known_.folder = std::filesystem::path(pane.temp()).string();
    // The ids the stand-ins hand out: the node's (a digest's first 32 digits, a shared bundle's)
    // and its relay's numbered files.
    known_.ids = "[0-9a-f]{32}|f[0-9]+";
    run_file_names_.push_back(file_.filename().string());
  }
  WindowSize home() const { return home_; }

  void run() {
    // Everything the program draws, as tmux takes it in: what stood on the screen for a moment
    // only, between two reads of it, is found there.
    drawn_ = std::filesystem::path(pane_.temp()) / "crawl-drawn.out";
    ctl_.command("pipe-pane -t e2e " + shell_quote("cat >> " + shell_quote(drawn_.string())));
    start_first_time();
    if (::testing::Test::HasFatalFailure()) return;
    crawl_menu(capture(), 0);
    (void)drawn_since_last();
    for (const std::string& at : typed_shown_)
      findings_["text typed during a wait was on the screen | " + std::string(kTypedOn)].insert(at);
  }

  const std::map<std::string, std::set<std::string>>& findings() const { return findings_; }
  const std::set<std::string>& reached() const { return reached_; }
  std::size_t screens() const { return screens_; }
  std::size_t menus() const { return visited_.size(); }
  std::size_t unchanged() const { return unchanged_; }
  std::size_t checked() const { return checked_; }
  // The time spent paging screens and walking menus with Down, and the presses.
  std::string explored() const {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    return std::to_string(pages_) + " pages in " + std::to_string(duration_cast<seconds>(paging_).count()) + " s, " +
           std::to_string(walked_down_.size()) + " menus walked down in " +
           std::to_string(duration_cast<seconds>(walking_down_).count()) + " s; " + std::to_string(cycles_) +
           " screens laid out at every size in " + std::to_string(duration_cast<seconds>(cycling_).count()) +
           " s (with the pages); " + std::to_string(resizes_) + " resizes in " +
           std::to_string(duration_cast<seconds>(resizing_).count()) + " s, " + std::to_string(keys_) + " keys; " +
           std::to_string(shown_again_) + " screens opened again; " + std::to_string(early_keys_) +
           " confirming keys typed before their question could be seen";
  }
  std::size_t not_reached() const { return not_reached_; }
  // Each section of the main menu: the screens checked in it and the time it took.
  const std::string& section_times() const { return section_times_; }
  // The parts of the walk in order, those this part checked marked.
  const std::string& units() const { return unit_list_; }
  int restarts() const { return restarts_; }

 private:
  // ---- the terminal ----

  // The screen once the program has taken the keys and all is still again (see PaneControl).
  std::string settle(const PaneControl::Mark& before) const {
    ctl_.settle_after_input(before);
    if (!ctl_.output_since(before)) ++unchanged_;
    return ctl_.written_screen();
  }
  std::string capture() const {
    ctl_.settle();
    return watched(ctl_.written_screen());
  }

  std::string send(const Step& step) const {
    ++keys_;
    const auto before = ctl_.mark();
    if (step.key)
      ctl_.keys(step.text);
    else if (step.paste)
      ctl_.command("set-buffer -b crawl -- " + shell_quote(step.text) + " ; paste-buffer -p -d -b crawl -t e2e", 2);
    else
      ctl_.line(step.text);
    if (!step.key && !step.text.empty()) known_.typed.push_back(step.text);  // typed or pasted
    return watched(settle(before));
  }

  Kind kind_of(const std::string& screen) const {
    if (screen.find(pane_.exited()) != std::string::npos) return Kind::shell;
    // In a low window the menu's table takes the head's last rows ("choose section:"), never its
    // title row, which only the main menu has.
    if (screen.find("choose section:") != std::string::npos || screen.find("выбери раздел:") != std::string::npos ||
        screen.find("● CONNECT") != std::string::npos || screen.find("● DISCONNECT") != std::string::npos)
      return Kind::main_menu;
    const std::string last = last_row(screen);
    if (!items_of(screen).empty() && is_menu_input(last, true)) return Kind::menu;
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
  // it, and that is its truth at the width: each smaller window shows a window of its rows with
  // exact counts of the rows above and below it, every value in it whole or left out whole. In the
  // smallest window it is paged through to both ends, and a menu's items walked with Down. Back at
  // the walk's size it is the screen it was. A screen already seen the same is not resized again.
  void check(const std::string& screen, bool menu) {
    ++screens_;
    for (const Landmark& landmark : landmarks())
      if (landmark.reached(screen)) reached_.insert(landmark.name);
    if (!checking_) return;
    ++checked_;
    // Keys a prompt wrote as rows of its own (walked as a menu's) are rows of the prompt's screen.
    const bool written_choices = menu && choices_written_by_a_prompt(screen);
    if (written_choices) menu = false;
    std::cout << "---- " << where() << " ----\n" << screen;
    check_rows(screen, home_, menu);
    // A pause's first view, here and at each size it is laid out at, ends at the newest rows.
    if (const auto below = newest_rows_left_below(screen)) note_finding(*below);
    const Layout drawn = layout_of(screen, menu);
    // A flow's addresses are gathered from its prompts and results up to its confirmation; a menu
    // that confirms nothing ends it.
    if (!menu) collect_flow_values(values_in(drawn.view, home_.cols, known_));
    else if (!is_confirmation(drawn)) {
      flow_values_.clear();
      flow_given_.clear();
    }
    if (!cycled_.insert(without_highlight(screen)).second) return;
    std::map<std::size_t, Layout> truth;  // by the width
    std::map<std::size_t, std::string> tall;  // the tall window's screen, by the width
    // A list to pick from, a confirmation and a question that cannot be undone are laid out in
    // the lowest windows and at 48 columns too; every menu in the lowest window.
    const bool picker = !menu && is_picker(screen);
    const bool question = !menu && asks_yes_or_no(screen);
    const bool confirmation = menu && is_confirmation(drawn);
    std::map<std::size_t, std::vector<Value>> values;
    auto laid_out = [&](const WindowSize& size, const std::string& now) {
      check_rows(now, size, menu, tall.contains(size.cols) ? first_row(tall[size.cols]) : std::string());
      if (const auto below = newest_rows_left_below(now)) note_finding(*below);
      if (against(layout_of(now, menu), truth[size.cols], values[size.cols], size, true))
        std::cout << "---- laid out in " << size_name(size) << " ----\n" << now;
    };
    auto take_truth = [&](const WindowSize& size, const std::string& now) {
      std::cout << "---- the same in " << size_name(size) << " ----\n" << trimmed(now) << "\n";
      size_ = size;
      truth[size.cols] = layout_of(now, menu);
      tall[size.cols] = now;
      values[size.cols] = values_in(truth[size.cols].view, size.cols, known_);
      for (const Value& value : values[size.cols])
        if (!value.whole) note("a value cut (" + value.form + ")", value.text);
      // A value is copied as one line: held to the lines as the program wrote them, where only a
      // wrap at the window's edge joins rows.
      for (const std::string& finding : values_broken_by_line_breaks(values[size.cols], ctl_.joined_screen(), known_))
        note_finding(finding);
      // A name the picker writes whole goes on past the window's edge in the terminal's wrap: its
      // item is read off the lines as written, where no row the window cut it into stands alone.
      if (picker)
        for (const std::string& finding : picker_items_alike(ctl_.joined_screen())) note_finding(finding);
      if (menu) check_confirmation(truth[size.cols], values[size.cols]);
      else collect_flow_values(values[size.cols]);
      if (size.cols == home_.cols) against(drawn, truth[size.cols], values[size.cols], home_, false);
    };
    ++cycles_;
    const auto cycle_began = std::chrono::steady_clock::now();
    struct Took {
      std::chrono::steady_clock::duration& total;
      std::chrono::steady_clock::time_point began;
      ~Took() { total += std::chrono::steady_clock::now() - began; }
    } took{cycling_, cycle_began};
    // The walk's own size among the sizes of its width when its first view does not show all of
    // the screen, to be paged there too.
    std::vector<WindowSize> sizes(std::begin(kCycle), std::end(kCycle));
    if (menu || picker || question || written_choices) {
      const auto tall30 = std::find(sizes.begin(), sizes.end(), WindowSize{30, kTall});
      sizes.insert(std::next(tall30), kLow);
    }
    if (picker || question || confirmation) {
      const auto wide = std::find(sizes.begin(), sizes.end(), kWide);
      sizes.insert(wide, {{kMiddle.cols, kTall}, kMiddle});
    }
    if (std::find(sizes.begin(), sizes.end(), home_) == sizes.end() && !shows_all(drawn)) {
      auto last_of_width = std::find_if(sizes.rbegin(), sizes.rend(), [&](const WindowSize& s) { return s.cols == home_.cols; });
      sizes.insert(last_of_width.base(), home_);
    }
    // A seed shown for ten seconds clears itself: when it has, it is shown again the way it was
    // opened, and laid out at the size it had reached.
    const bool timed = timed_screen(screen);
    auto at_size = [&](const WindowSize& size) {
      std::string now = resize(size);
      for (int shown_again = 0; timed && !lost_ && !timed_screen(now) && shown_again < 3; ++shown_again) {
        if (!show_again()) lost_ = true;
        now = resize(size);
      }
      if (timed && !timed_screen(now)) lost_ = true;
      return now;
    };
    std::set<std::size_t> whole_at;  // the widths a lower window already showed all of the screen at
    for (const WindowSize& size : sizes) {
      if (lost_) break;
      // A window taller than one that showed all of the screen shows the same rows: its view was
      // checked there.
      if (size.rows != kTall && size != kExplored && whole_at.contains(size.cols)) continue;
      std::string now = at_size(size);
      if (lost_) break;
      if (size.rows == kTall) {
        take_truth(size, now);
        continue;
      }
      if (size == kWide) {
        // Its own truth when it shows all of the screen; else the tall window of its width is,
        // and what this window showed is held to it, and paged through there.
        check_rows(now, size, menu);
        if (shows_all(layout_of(now, menu))) {
          take_truth(size, now);
          continue;
        }
        take_truth({size.cols, kTall}, at_size({size.cols, kTall}));
        if (against(layout_of(now, menu), truth[size.cols], values[size.cols], size, false))
          std::cout << "---- laid out in " << size_name(size) << " ----\n" << now;
        now = at_size(size);
        if (against(layout_of(now, menu), truth[size.cols], values[size.cols], size, true))
          std::cout << "---- laid out again in " << size_name(size) << " ----\n" << now;
      } else {
        laid_out(size, now);
      }
      // Enter on a confirming item moved the view: the screen is as it left it.
      if (after_enter_) now = *std::exchange(after_enter_, std::nullopt);
      if (shows_all(layout_of(now, menu))) {
        whole_at.insert(size.cols);
        continue;
      }
      const auto began = std::chrono::steady_clock::now();
      for (int attempt = 0; attempt < 3 && !lost_; ++attempt) {
        cleared_ = false;
        page_through(now, truth[size.cols], values[size.cols], menu);
        if (!cleared_) break;
        if (!show_again()) lost_ = true;
        now = resize(size);
      }
      const auto paged = std::chrono::steady_clock::now();
      if (menu && size == kExplored && !lost_) down_through(now, truth[size.cols], values[size.cols]);
      if (picker && (size == kExplored || size == kLow) && !lost_) picker_down_through(now, tall[size.cols]);
      paging_ += paged - began;
      walking_down_ += std::chrono::steady_clock::now() - paged;
    }
    // A key that comes with a resize is judged at the size the window has: from a window that shows
    // all of a confirmation to one too low for it, its confirming key takes nothing.
    if (!lost_ && checking_ && (confirmation || question) && truth.contains(kLow.cols))
      key_with_resize(menu, truth[kLow.cols], values[kLow.cols]);
    if (lost_) {
      // A confirming item acted on a view without what it confirms, or a seed could not be shown
      // again: the walk goes on from where it is, the screen's menu crawled no further.
      resize(home_);
      lost_ = false;
      gone_ = true;
      return;
    }
    // Back at the walk's size, it is the screen it was (blanks at a row's end are no difference a
    // user sees).
    const std::string now = at_size(home_);
    laid_out(home_, now);
    after_enter_.reset();
    // A screen that waited for its run under the notice of the window it needs went on once a
    // taller window showed the run.
    if (const std::string differs = first_difference(screen, now);
        !differs.empty() && !went_on_under_its_notice(screen, now))
      note("not the same screen after the resizes", differs);
  }

  // A question for a path that Enter answers with the default written under it, read in the
  // screen's last rows.
  static bool takes_default_path(const std::string& screen) {
    const std::vector<std::string> rows = screen_rows(screen);
    std::string tail;
    for (std::size_t i = rows.size() > 10 ? rows.size() - 10 : 0; i < rows.size(); ++i) tail += trimmed(rows[i]) + " ";
    return tail.find("(Enter = path below") != std::string::npos || tail.find("(Enter = путь ниже") != std::string::npos;
  }

  // The question before a seed is shown ("Type 1 to continue or Enter to cancel:"), over the
  // rows the window broke it into.
  static bool asks_to_show_seed(const std::string& screen) {
    std::string flat;
    for (const std::string& row : screen_rows(screen)) flat += trimmed(row) + " ";
    return flat.find("1 to continue or Enter to cancel:") != std::string::npos ||
           flat.find("1 для продолжения или Enter для отмены:") != std::string::npos;
  }
  static bool timed_screen(const std::string& screen) {
    for (const char* timed : {"ZUB — RECOVERY SEED BIP", "ZUB — VAULT SEED"})
      if (screen.find(timed) != std::string::npos) return true;
    return false;
  }

  // The view shows every row of the screen: nothing counted above or below it (rows, items, rows
  // under the table), no notice, no confirming item that waits for a taller window, no pager.
  static bool shows_all(const Layout& view) {
    return view.rows_above == 0 && view.rows_below == 0 && view.needs.empty() && !view.hidden.counted && !view.paged &&
           std::none_of(view.foot.begin(), view.foot.end(), [](const FootRow& row) { return row.count; }) &&
           std::none_of(view.items.begin(), view.items.end(), [](const Entry& e) {
             return e.label.starts_with("(needs ") || e.label.starts_with("(нужно ");
           });
  }

  // ---- what a confirmation confirms ----

  // The addresses the screens of a flow showed (and the one typed into it), which the flow's
  // confirmation shows too.
  void collect_flow_values(const std::vector<Value>& values) {
    for (const Value& value : values)
      if (value.whole && (value.form == "zub address" || (value.form == "0x value" && value.text.size() == 42)))
        flow_values_.insert(value.text);
  }
  void check_confirmation(const Layout& truth, const std::vector<Value>& values) {
    for (const std::string& finding : confirmation_against_flow(truth, values, flow_values_)) note_finding(finding);
  }

  // A view whose confirming item can be chosen shows what it confirms (the addresses its flow
  // was given) whole; or else Enter on the item takes nothing and brings it into view. The
  // finding when neither holds. The screen Enter gave is kept for the caller (after_enter_); when
  // Enter acted, the walk has left the screen (lost_).
  std::optional<std::string> confirm_in_view(const Layout& view, const Layout& truth, const std::optional<ViewMatch>& match,
                                             const std::vector<Value>& values) {
    if (!checking_ || lost_ || !match || flow_given_.empty()) return std::nullopt;
    const std::vector<std::string> out = confirmed_out_of_view(view, *match, values, flow_given_);
    if (out.empty()) return std::nullopt;
    const auto confirm = std::find_if(view.items.begin(), view.items.end(), [](const Entry& e) { return confirms(e); });
    // Chosen as a user chooses it: Enter on its row when it is highlighted, or its key typed.
    const std::string after = send(confirm->item.highlighted ? Step{"Enter", true, ""} : Step{confirm->item.key, false, ""});
    const Layout now = layout_of(after, true);
    std::optional<ViewMatch> placed;
    if (kind_of(after) == Kind::menu && is_confirmation(now)) {
      (void)view_against_truth(now, truth, values, &placed, size_.rows);
      if (placed && confirmed_out_of_view(now, *placed, values, flow_given_).empty() &&
          std::all_of(out.begin(), out.end(), [&](const std::string& address) { return whole_in_view(address, *placed, values); })) {
        after_enter_ = after;
        return std::nullopt;
      }
      after_enter_ = after;
      std::cout << "---- Enter on the confirming item in " << size_name(size_) << " ----\n" << after;
      return "a confirming item chosen with what it confirms out of view left it out of view | " + out.front();
    }
    lost_ = true;
    std::cout << "---- Enter on the confirming item in " << size_name(size_) << " ----\n" << after;
    return "a confirming item chosen with what it confirms out of view acted | " + out.front();
  }

  // A question that cannot be undone ("1 — Yes, delete") takes its "1" only while all of it is in
  // view: in a view placed at `match` that leaves some of it out, "1" must take nothing (and may
  // bring it into view). The finding when it took the answer. The screen "1" gave is kept for the
  // caller (after_enter_); when it was taken, the walk has left the screen (lost_). A view that is
  // the notice of the window the question needs, in place of its rows, is probed too.
  std::optional<std::string> question_in_view(const Layout& view, const Layout& truth, const std::optional<ViewMatch>& match,
                                              const std::vector<Value>& values) {
    if (!checking_ || lost_ || !confirming_answer(truth)) return std::nullopt;
    const bool notice = !match && !view.needs.empty();
    if (!notice && (!match || question_whole_in_view(*match, truth))) return std::nullopt;
    // Read once the program waits for a key again: after the answer's work, when it was taken.
    const std::string after = send({"1", true, ""});
    const std::optional<std::string> answered = question_answered_out_of_view(truth, values, after);
    if (!answered) {
      after_enter_ = after;
      return std::nullopt;
    }
    lost_ = true;
    std::cout << "---- 1 on the question in " << size_name(size_) << " ----\n" << after;
    return answered;
  }

  // A question that acts on what its flow picked or named (`chosen`: the names it may be) names
  // it, as laid out whole in a window of the walk's width: the finding when its words before its
  // answers hold none of them. A question that names no subject ("Delete the file?") asks the
  // user to confirm what the screen does not show.
  void question_names_its_subject(const std::vector<std::string>& chosen) {
    if (!checking_ || lost_) return;
    (void)resize({home_.cols, kTall});
    const std::string joined = ctl_.joined_screen();
    const std::string whole = ctl_.written_screen();
    (void)resize(home_);
    pass_history();
    if (question_names_one_of(joined, chosen)) return;
    std::cout << "---- a question of what its flow chose, in " << size_name({home_.cols, kTall}) << " ----\n" << whole;
    note("a question that acts on what its flow chose does not name it", trimmed(first_row(whole)));
  }

  // The question drawn anew, its "1" typed sooner than the time it takes to see it: the key takes
  // nothing, and the same question is asked. A key that went later than half that time after the
  // drawing (a slow machine) would prove nothing: the question is drawn anew for it, up to three
  // times. Whether the key acted (the walk is then elsewhere).
  bool key_before_seen() {
    if (!checking_ || lost_) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
      (void)resize({home_.cols, kTall});
      const std::string drawn = resize(home_);
      pass_history();
      if (!asks_yes_or_no(drawn)) return false;
      const auto since = std::chrono::steady_clock::now() - ctl_.last_output();
      if (since >= app::kTimeToSee / 2) continue;
      ++keys_;
      ++early_keys_;
      const auto before = ctl_.mark();
      ctl_.keys("1");
      const std::string after = settle(before);
      if (asks_yes_or_no(after) && question_of(after, home_.cols) == question_of(drawn, home_.cols)) return false;
      lost_ = true;
      std::cout << "---- 1 typed sooner than the time to see after the question was drawn ----\n"
                << drawn << "---- then ----\n" << after;
      note("a confirming key typed before the question could be seen acted", trimmed(first_row(drawn)));
      return true;
    }
    return false;
  }

  // Whether a prompt picks an item of a list by its number (the vault's Delete asks which file).
  static bool picks_by_number(const std::string& asked) {
    return asked.find("number / name") != std::string::npos || asked.find("номер / имя") != std::string::npos;
  }

  // Whether the screen shows a secret shown once.
  static bool shows_once(const std::string& screen) {
    for (const char* words : {"VAULT SEED", "Decryption key", "Ключ расшифровки"})
      if (screen.find(words) != std::string::npos) return true;
    return false;
  }

  // Whether the screen asks a question answered with "1" or "2" ("1 — Yes, delete").
  static bool asks_yes_or_no(const std::string& screen) {
    static const std::regex yes("^ *1 — .+$");
    static const std::regex no("^ *2 — .+$");
    const std::vector<std::string> rows = screen_rows(screen);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
      if (std::regex_match(rows[i], yes) && std::regex_match(rows[i + 1], no)) return true;
    return false;
  }

  // A confirmation laid out whole in a window of 48 columns and 16 rows, then the window made too
  // low for it and the confirming key sent in one go (tmux runs the resize and the key together, so
  // that the key comes before the program has drawn the new size): the key is judged at the size
  // the window has, and takes nothing. `truth` and `values` are the screen's in a tall window of
  // kLow's width.
  void key_with_resize(bool menu, const Layout& truth, const std::vector<Value>& values) {
    const std::string whole = resize(kMiddle);
    size_ = kMiddle;
    std::string keys = "1";
    if (menu) {
      const Layout view = layout_of(whole, true);
      const auto confirm = std::find_if(view.items.begin(), view.items.end(), [](const Entry& e) { return confirms(e); });
      if (confirm == view.items.end()) return;
      keys = confirm->item.highlighted ? "Enter" : confirm->item.key + " Enter";
    }
    ++keys_;
    // tmux holds a pane's resize back for a moment after the one before: past it, the new size
    // reaches the terminal before the key does.
    std::this_thread::sleep_for(300ms);
    const auto before = ctl_.mark();
    ctl_.command("resize-window -t e2e -x " + std::to_string(kLow.cols) + " -y " + std::to_string(kLow.rows) +
                     " ; send-keys -t e2e " + keys,
                 2);
    ctl_.settle_after_resize(kLow.cols, kLow.rows);
    ctl_.settle_after_input(before);
    const std::string after = ctl_.written_screen();
    // Judged in a window tall enough for all of it, once what the key did has been written: still
    // the confirmation, or the flow gone on.
    const std::string laid = resize({kLow.cols, kTall});
    size_ = kLow;
    const bool kept = menu ? kind_of(laid) == Kind::menu && is_confirmation(layout_of(laid, true))
                           : !question_answered_out_of_view(truth, values, laid);
    if (!kept) {
      lost_ = true;
      std::cout << "---- " << keys << " sent with a resize from " << size_name(kMiddle) << " to " << size_name(kLow) << " ----\n"
                << after << "---- then in " << size_name({kLow.cols, kTall}) << " ----\n" << laid;
      note("a confirming key sent with a resize to a window too low for it acted", trimmed(first_row(whole)));
      return;
    }
    // A key typed before the dropped Enter went with it: back in the window that shows all of the
    // confirmation, its input line is empty.
    if (menu && keys.ends_with(" Enter")) typed_answer_gone(keys.substr(0, keys.size() - 6), trimmed(first_row(whole)));
    key_with_enlarging_resize(menu, truth, values, keys, trimmed(first_row(whole)));
  }

  // A question answered with a typed answer and Enter, sent together with a resize from a window
  // that shows all of it to one too low for it (one tmux command): the Enter is dropped, and takes
  // the typed answer with it. Back in the window that shows all of it, the question still asks
  // (`asks`) with its line empty; then the walk's window again. Whether it still asks.
  bool enter_dropped_by_a_shrink(const std::string& typed, const std::string& title, bool (*asks)(const std::string&)) {
    resize(kMiddle);
    size_ = kMiddle;
    ++keys_;
    ctl_.resize_with_keys(kLow.cols, kLow.rows, typed + " Enter");
    const std::string back = resize(kMiddle);
    if (!asks(back)) {
      std::cout << "---- " << typed << " and Enter sent with a resize from " << size_name(kMiddle) << " to " << size_name(kLow)
                << " ----\n" << back;
      note("a typed answer sent with a resize to a window too low for it acted", title);
      resize(home_);
      return false;
    }
    typed_answer_gone(typed, title);
    resize(home_);
    return true;
  }

  // After an Enter dropped by a shrink, in the window that shows all of the question again: its
  // line holds nothing of the answer typed before the Enter (a later Enter, which alone may mean
  // something else, takes the line as it is). A line that holds it is taken back to empty.
  void typed_answer_gone(const std::string& typed, const std::string& title) {
    const std::string back = resize(kMiddle);
    size_ = kMiddle;
    if (!trimmed(last_row(back)).ends_with(" " + typed)) return;
    std::cout << "---- back in " << size_name(kMiddle) << " after " << typed << " and Enter came with a shrink ----\n" << back;
    note("an Enter dropped by a shrink left the answer typed before it on the line", title);
    (void)send({"BSpace", true, ""});
  }

  // The other way: from a window too low for the confirmation to one that shows all of it, the
  // confirming key sent the moment the window has its new size. The resize shows the question
  // and the key comes with it: no one saw what the key would confirm, and it takes nothing (the
  // question takes a key only once it has been whole in view for a moment, half a second at
  // least). A key that came later than that after the new size (a stalled machine) proves
  // nothing and is not judged.
  void key_with_enlarging_resize(bool menu, const Layout& truth, const std::vector<Value>& values, std::string keys,
                                 const std::string& title) {
    constexpr auto kSeenAfter = 500ms;
    std::string low = resize(kLow);
    size_ = kLow;
    // A key typed on a menu's input row that waits for its window stays there: Enter alone sends it.
    if (menu && is_menu_input(last_row(low), true) && !is_menu_input(last_row(low), false)) keys = "Enter";
    std::this_thread::sleep_for(300ms);  // past tmux's hold on a resize after the one before
    ++keys_;
    const auto before = ctl_.mark();
    ctl_.command("resize-window -t e2e -x " + std::to_string(kMiddle.cols) + " -y " + std::to_string(kMiddle.rows));
    if (!ctl_.wait_size(kMiddle.cols, kMiddle.rows)) return;
    const auto resized = std::chrono::steady_clock::now();
    ctl_.keys(keys);
    const bool in_time = std::chrono::steady_clock::now() - resized < kSeenAfter;
    ctl_.settle_after_input(before);
    const std::string after = ctl_.written_screen();
    const std::string laid = resize({kLow.cols, kTall});
    size_ = kMiddle;
    const bool kept = menu ? kind_of(laid) == Kind::menu && is_confirmation(layout_of(laid, true))
                           : !question_answered_out_of_view(truth, values, laid);
    if (kept) return;
    lost_ = true;
    if (!in_time) return;
    std::cout << "---- " << keys << " sent with a resize from " << size_name(kLow) << " to " << size_name(kMiddle) << " ----\n"
              << after << "---- then in " << size_name({kLow.cols, kTall}) << " ----\n" << laid;
    note("a confirming key sent with the resize that showed it acted", title);
  }

  // A seed shown for a while that cleared itself, shown again the way it was opened from the menu
  // it comes back to (the item chosen there and the answers after it). Whether it is shown.
  bool show_again() {
    std::string screen = capture();
    for (int waited = 0; waited < 4 && (kind_of(screen) != Kind::menu || timed_screen(screen)); ++waited) {
      const std::uint64_t bytes = ctl_.output_bytes();
      if (!ctl_.wait_output_past(bytes, kHangLimit)) break;
      screen = capture();
    }
    if (kind_of(screen) != Kind::menu || titles_.empty() || trimmed(first_row(screen)) != titles_.back()) return false;
    for (std::size_t i = item_step_; i < path_.size(); ++i) {
      if (asks_to_show_seed(screen)) let_it_be_seen();  // its "1" counts once the warning was seen
      screen = send(path_[i]);
    }
    pass_history();
    ++shown_again_;
    return timed_screen(screen);
  }

  // ---- paging and the highlight ----

  // The screen paged with PgUp and PgDn to both ends: each press with a count on its side moves
  // the view, each view is a window of the tall window's rows with exact counts, and the views
  // together show every row of it.
  // The rows a view counts above and below it: the head's and those under the table.
  static std::size_t counted_above(const Layout& view) {
    std::size_t rows = view.rows_above;
    for (const FootRow& row : view.foot) rows += row.above;
    return rows;
  }
  static std::size_t counted_below(const Layout& view) {
    std::size_t rows = view.rows_below;
    for (const FootRow& row : view.foot) rows += row.below;
    return rows;
  }

  // The screen paged with PgUp and PgDn to both ends: each press with a count on its side moves
  // the view, each view is a window of the tall window's rows with exact counts, and the views
  // together show every row of it, those under a menu's table too.
  void page_through(std::string screen, const Layout& truth, const std::vector<Value>& values, bool menu) {
    Layout now = layout_of(screen, menu);
    if (now.paged || truth.paged || (counted_above(now) == 0 && counted_below(now) == 0)) return;
    // A head paged once in a window of this size is not paged again under another menu highlight
    // or answer.
    std::string head = size_name(size_) + "\n";
    for (const ViewRow& row : truth.view) head += row.text + "\n";
    for (const FootRow& row : truth.foot) head += row.text + "\n";
    if (!paged_heads_.insert(head).second) return;
    const WindowSize size = size_;
    std::set<std::size_t> shown, shown_foot;
    bool placed = true;  // every view placed in the tall window's rows
    // Enter on a confirming item is tried once in each view: it brings what the item confirms
    // back into view, and the paging goes on from there, past the views tried already, so that it
    // reaches every view however many pages lie between them.
    std::set<std::string> entered;
    auto take = [&](const Layout& view) {
      std::optional<ViewMatch> match;
      auto found = view_against_truth(view, truth, values, &match, size.rows);
      if (!view.zero_count.empty()) found.push_back("a count of no rows | " + view.zero_count);
      if (entered.insert(without_highlight(screen)).second) {
        if (const auto unconfirmed = confirm_in_view(view, truth, match, values)) found.push_back(*unconfirmed);
        if (const auto answered = question_in_view(view, truth, match, values)) found.push_back(*answered);
      }
      for (const std::string& finding : found) note_finding(finding);
      if (!found.empty() && checking_) std::cout << "---- paged in " << size_name(size) << " ----\n" << screen;
      if (match) {
        shown.insert(match->rows.begin(), match->rows.end());
        shown_foot.insert(match->foot.begin(), match->foot.end());
      }
      placed = placed && match.has_value();
      // Enter on a confirming item brought what it confirms into view: paged on from there.
      if (after_enter_) {
        screen = *after_enter_;
        after_enter_.reset();
        now = layout_of(screen, menu);
      }
    };
    take(now);
    // Paged from the end the view is at (or from where it is) to the other end, then one page
    // back: the views on the way show every row, and both keys move. (A resize shows the first
    // view again, so the walk goes on as it was.)
    auto press = [&](bool key_down) {
      if (lost_) return false;
      const std::string next = send({key_down ? "NPage" : "PPage", true, ""});
      ++pages_;
      size_ = size;
      if (const auto stuck = timed_screen(next) || !timed_screen(screen) ? page_that_does_not_move(screen, now, next, key_down)
                                                                         : std::nullopt) {
        note_finding(*stuck);
        return false;
      }
      // A seed shown for a while cleared itself: paged again once it is shown again.
      if (timed_screen(screen) && !timed_screen(next)) {
        cleared_ = true;
        return false;
      }
      screen = next;
      now = layout_of(screen, menu);
      take(now);
      return true;
    };
    bool moved = true;
    // A view between the ends goes to the top first.
    if (counted_above(now) > 0 && counted_below(now) > 0)
      for (int presses = 0; moved && presses < 40 && counted_above(now) > 0; ++presses) moved = press(false);
    const bool down = counted_above(now) == 0;
    for (int presses = 0; moved && presses < 40 && (down ? counted_below(now) : counted_above(now)) > 0; ++presses)
      moved = press(down);
    if (moved && (down ? counted_above(now) : counted_below(now)) > 0) press(!down);
    if (cleared_) paged_heads_.erase(head);
    if (!placed || lost_ || cleared_) return;
    for (std::size_t r = 0; r < truth.view.size(); ++r)
      if (!truth.view[r].text.empty() && !shown.contains(r)) {
        note("a row no page shows", truth.view[r].text);
        return;
      }
    // The main menu's node line is no row of a window too low for it.
    const std::vector<FootRow> foot = size.rows < kNodeLineRows ? detail::without_node_line(truth.foot) : truth.foot;
    // A table in a window of kHeadKeepsOneRow rows or fewer may give up its Back row.
    for (std::size_t r = 0; r < foot.size(); ++r)
      if (!foot[r].count && !foot[r].text.empty() && !shown_foot.contains(r) &&
          !(r == 0 && size.rows <= kHeadKeepsOneRow && back_row(foot[r].text))) {
        note("a row under the table no page shows", foot[r].text);
        return;
      }
  }

  // A menu's items walked with Down, once round: the highlighted item is in view with its label
  // whole, and the view is held as any other.
  void down_through(const std::string& screen, const Layout& truth, const std::vector<Value>& values) {
    const Layout start = layout_of(screen, true);
    if (truth.items.size() < 2 || start.highlighted.empty()) return;
    std::string menu = trimmed(first_row(screen)) + "|";
    for (const Entry& entry : truth.items) menu += entry.item.key + "=" + entry.label + ";";
    if (!walked_down_.insert(menu).second) return;
    for (std::size_t press = 0; press <= truth.items.size(); ++press) {
      const std::string shown = send({"Down", true, ""});
      const Layout now = layout_of(shown, true);
      if (against(now, truth, values, size_, true)) std::cout << "---- after Down in " << size_name(size_) << " ----\n" << shown;
      if (now.highlighted.empty()) {
        note("the highlighted item out of view after Down", first_row(screen));
        return;
      }
      if (now.highlighted == start.highlighted) return;
    }
  }

  // A list to pick from walked with Down, once round: its highlighted item stays in view. `tall`:
  // the list laid out whole at the window's width.
  void picker_down_through(const std::string& screen, const std::string& tall) {
    const std::size_t items = picker_items(tall).size();
    if (items < 2 || !walked_down_.insert(size_name(size_) + "|" + tall).second) return;
    bool found = false;
    for (std::size_t press = 0; press < items; ++press) {
      const std::string shown = send({"Down", true, ""});
      if (const auto out = picker_highlight_out_of_view(shown); out && !found) {
        found = true;
        note_finding(*out);
        std::cout << "---- after Down in " << size_name(size_) << " ----\n" << shown;
      }
    }
    (void)screen;
  }

  // A menu whose highlight moved is laid out as it was (blanks at a row's end are no difference
  // a user sees).
  static std::string without_highlight(const std::string& screen) {
    std::string out;
    for (std::string row : screen_rows(screen)) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      if (auto item = item_of(row); item && item->highlighted) row = item->key + "  " + item->label;
      out += row + "\n";
    }
    return out;
  }

  void note_finding(const std::string& finding) {
    const auto bar = finding.find(" | ");
    note(finding.substr(0, bar), bar == std::string::npos ? std::string() : finding.substr(bar + 3));
  }

  // Whether anything was found. `live`: the view is what the window shows now (a confirming item
  // in it may be chosen).
  bool against(const Layout& small, const Layout& truth, const std::vector<Value>& values, const WindowSize& size,
               bool live) {
    size_ = size;
    std::vector<std::string> found = against_truth(small, truth, size.rows);
    std::optional<ViewMatch> match;
    for (const std::string& finding : view_against_truth(small, truth, values, &match, size.rows))
      found.push_back(finding);
    if (live) {
      if (const auto unconfirmed = confirm_in_view(small, truth, match, values)) found.push_back(*unconfirmed);
      if (const auto answered = question_in_view(small, truth, match, values)) found.push_back(*answered);
    }
    for (const std::string& finding : found) note_finding(finding);
    // The main menu's node line only in a window of more than 27 rows.
    static const std::regex node_line("node: \\.\\.\\..*· burner:.*");
    for (const FootRow& row : small.foot)
      if (size.rows < kNodeLineRows && std::regex_match(row.text, node_line)) note("the node line under 28 rows", row.text);
    return !found.empty();
  }

  std::string resize(const WindowSize& size) const {
    const auto began = std::chrono::steady_clock::now();
    ctl_.resize(size.cols, size.rows);
    ctl_.settle_after_resize(size.cols, size.rows);
    std::string screen = watched(ctl_.written_screen());
    ++resizes_;
    resizing_ += std::chrono::steady_clock::now() - began;
    return screen;
  }

  // What one screen at one size is held to: nothing cut but the short forms, no line wider than
  // the window, a menu's title in view.
  // `tall_title`: the title of the screen laid out whole at this width, for a view whose top row
  // is a count (a head that keeps only one of its rows), whose short forms are that screen's.
  void check_rows(const std::string& screen, const WindowSize& size, bool menu, const std::string& tall_title = {}) {
    size_ = size;
    // The rows a long screen pushed out of a low window are checked too: tmux keeps them in its
    // history, which grows by the rows that went since the last look.
    const std::size_t history = std::strtoul(ctl_.command("display-message -p -t e2e '#{history_size}'").c_str(), nullptr, 10);
    const std::size_t gone = history > history_ ? std::min<std::size_t>(history - history_, 400) : 0;
    history_ = history;
    const std::string range = gone ? " -S -" + std::to_string(gone) : "";
    const std::string title = is_title(first_row(screen)) || tall_title.empty() ? first_row(screen) : tall_title;
    const std::vector<std::string> shown = screen_rows(screen);
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (has_cut_mark(shown[i]) && !short_form_at(shown, i, title)) note("cut", shown[i]);
    // A screen drawn anew (a head laid out as a window of its rows) pushes the one before it into
    // the history too, rows of screens of other titles: those are held to any screen's short forms.
    // Each row is held to the short forms of the screen it was on: the title above it there.
    if (gone) {
      std::string pushed_title = last_title_;
      const std::vector<std::string> pushed =
          screen_rows(ctl_.command("capture-pane -p -t e2e -S -" + std::to_string(gone) + " -E -1"));
      for (std::size_t i = 0; i < pushed.size(); ++i) {
        if (is_title(pushed[i]) && !trimmed(pushed[i]).empty()) pushed_title = pushed[i];
        if (has_cut_mark(pushed[i]) && !short_form_at(pushed, i, pushed_title)) note("cut", pushed[i]);
      }
    }
    last_title_ = title;
    const std::string joined = ctl_.command("capture-pane -p -J -t e2e" + range);
    for (std::string line : screen_rows(joined)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!wrapped_only_in_values(line, size.cols, known_)) note("wider than the window", line.substr(0, 60));
    }
    // A window of kHeadKeepsOneRow rows or fewer may show a head's count in its title's place.
    if (menu && !is_title(first_row(screen)) && (size.rows > kHeadKeepsOneRow || !is_count_row(first_row(screen))))
      note("head gone, top row", first_row(screen));
  }

  // Whether row `i` is a short form of the screen titled `title`, alone or as the end of a line
  // the window broke (at its edge, or at a blank).
  static bool short_form_at(const std::vector<std::string>& rows, std::size_t i, const std::string& title) {
    if (is_short_form(rows[i], title)) return true;
    if (i == 0) return false;
    const std::string before = trimmed(rows[i - 1]);
    return is_short_form(before + trimmed(rows[i]), title) || is_short_form(before + " " + trimmed(rows[i]), title);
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
    if (!fills_window(screen, home_.rows) && !hidden_counts(screen).counted) return all;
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

  // The screen is a menu of the way down to the one crawled now (its title is).
  bool is_menu_up_the_way(const std::string& screen) const {
    const std::string title = trimmed(first_row(screen));
    return is_title(title) && titles_.size() > 1 && std::find(titles_.begin(), titles_.end() - 1, title) != titles_.end() - 1;
  }

  void crawl_menu(std::string screen, std::size_t depth) {
    const bool main = kind_of(screen) == Kind::main_menu;
    check(screen, true);
    if (std::exchange(gone_, false)) return;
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
    if (main && checking_ && !typed_behind_checked_) {
      typed_behind_checked_ = true;
      typed_behind_a_one_key_answer(items);
    }
    for (const Item& item : in_walk_order(items)) {
      if (skipped(item, main)) continue;
      // The part of the walk this item's screens are: a section's own, one of its items' own, or
      // one of theirs. Its share goes by the places of the items on its way in their menus, so
      // that the items of a menu go to the shares in turn, and an item the walk misses moves no
      // other item's share.
      if (depth <= kUnitDepth) {
        unit_path_.resize(depth);
        unit_path_.push_back(item.label);
        unit_places_.resize(depth);
        unit_places_.push_back(static_cast<std::size_t>(
            std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.key == item.key; }) - items.begin()));
        std::string unit;
        for (const std::string& label : unit_path_) unit += (unit.empty() ? "" : " > ") + label;
        std::size_t places = 0;
        for (const std::size_t place : unit_places_) places += place;
        const auto [at, added] = units_.emplace(unit, places % part_.count);
        const bool was = checking_;
        checking_ = at->second == part_.index;
        if (checking_ && !was) pass_history();
        if (added) unit_list_ += std::to_string(at->second + 1) + (checking_ ? " checked  " : "          ") + unit + "\n";
      }
      path_.push_back({item.key, false, item.label});
      const std::size_t mark = path_.size();
      const auto began = std::chrono::steady_clock::now();
      const std::size_t checked_before = checked_;
      const std::size_t item_step = std::exchange(item_step_, path_.size() - 1);
      follow(choose(item), items, depth + 1);
      item_step_ = item_step;
      if (depth == 0) {
        const auto spent = std::chrono::steady_clock::now() - began;
        section_times_ += "  " + item.label + ": " + std::to_string(checked_ - checked_before) + " checked, " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(spent).count()) + " s\n";
      }
      path_.resize(mark - 1);
      // Nothing is lost when the item was the menu's last one to crawl (a confirmation's, which
      // leaves it for the menu it came from): then the way back is the caller's.
      const std::vector<Item> order = in_walk_order(items);
      const auto rest = std::find_if(std::next(std::find_if(order.begin(), order.end(), [&](const Item& i) { return i.key == item.key; })),
                                     order.end(), [&](const Item& i) { return !skipped(i, main); });
      const bool back = back_to(items, rest != order.end());
      if (back && std::exchange(fill_vault_, false)) add_to_vault(item.key, items);
      pass_history();
      if (!back) {
        if (rest != order.end()) {
          ++not_reached_;
          note(kNotReached, first_row(screen));
        }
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

  // Ctrl+C at the main menu asks whether to log out, a question one key answers: "2" declines it,
  // and an Enter typed together with the "2" goes with the answer, not to the menu it comes back
  // to (where it would open the highlighted item).
  void typed_behind_a_one_key_answer(const std::vector<Item>& items) {
    const std::string asked = send({"C-c", true, ""});
    if (asks_yes_or_no(asked)) {
      ++keys_;
      std::this_thread::sleep_for(kReadingTime);  // the question read, as a person reads it
      const auto before = ctl_.mark();
      ctl_.keys("2 Enter");
      const std::string after = settle(before);
      // Still asked: the answer itself went unread, which says nothing of the keys behind it.
      if (asks_yes_or_no(after)) {
        (void)send({"Escape", true, ""});
      } else if (kind_of(after) != Kind::main_menu) {
        std::cout << "---- 2 and Enter typed together at the question of Ctrl+C ----\n" << after;
        note("a key typed behind a one-key answer acted on the screen after it", trimmed(first_row(asked)));
      }
    }
    (void)back_to(items);
    pass_history();
  }

  // ---- keys that come before the screen they would act on ----

  // A step that acts (a confirming item, the answer typed after it, or the answer to a question
  // whose answer brought an action's outcome before), sent as a person in a hurry sends it: its
  // key with a second Enter behind it and text typed on while the console works, in one send.
  // Both come before the screen the action brings, which drops them: the action is made once, the
  // outcome it reports stands (read once the program waits for a key again), and no screen shows
  // the text. `what`: the item or question, for the report.
  std::string act(const Step& step, const std::string& what) {
    ++keys_;
    TestServer& node = node_.node().server();
    const std::size_t made = node.request_count();
    (void)drawn_since_last();
    const auto before = ctl_.mark();
    std::string keys = "send-keys -t e2e " + step.text + " Enter";
    int commands = 1;
    if (!step.key) {
      keys = typed_line(step.text) + " Enter";
      commands = (erases_first(step.text) ? 1 : 0) + (step.text.empty() ? 0 : 1) + 1;
      if (!step.text.empty()) known_.typed.push_back(step.text);
    }
    ctl_.command(keys + " ; send-keys -t e2e -l -- " + kTypedOn, commands + 1);
    typed_on_ = true;
    typed_on_late_ = false;
    const std::optional<std::chrono::milliseconds> pressed = second_enter_on_sight(before);
    const std::string after = watched(settle(before));
    // An outcome drawn and gone by the time the program waits for a key again: the second Enter
    // passed it unseen.
    const std::string drawn = drawn_since_last();
    if (kind_of(after) != Kind::press_enter && !shows(after, kPauseWords) && shows(drawn, kPauseWords)) {
      if (checking_) std::cout << "---- " << what << " sent with an Enter behind it ----\n" << after;
      if (pressed)
        note("an outcome passed by an Enter pressed " + std::to_string(pressed->count()) + " ms after it was drawn", what);
      else
        note("an outcome passed by an Enter typed behind the key of its action", what);
    }
    // A password refused where the walk typed none was read from the keys typed behind the action's
    // key by a hidden prompt that came after it.
    if (step.text != kPassword && refuses_the_password(after)) {
      if (checking_) std::cout << "---- " << what << " sent with keys behind it ----\n" << after;
      note("a hidden prompt took keys typed before it was drawn", what);
    }
    // The action's requests that change something, each made once.
    std::map<std::string, int> changes;
    const std::vector<RecordedRequest> requests = node.requests();
    static const std::regex rpc_method("\"method\"\\s*:\\s*\"([A-Za-z_]+)\"");
    for (std::size_t i = made; i < requests.size(); ++i) {
      const RecordedRequest& request = requests[i];
      if (request.method == "GET" || request.method == "HEAD") continue;
      std::smatch method;
      if (request.path.ends_with("/rpc")) {
        if (std::regex_search(request.body, method, rpc_method) && method[1].str().starts_with("eth_send"))
          ++changes[method[1].str()];
      } else {
        ++changes[request.method + " " + request.path];
      }
    }
    for (const auto& [change, times] : changes)
      if (times > 1) note("an action made " + std::to_string(times) + " times by its key with an Enter behind it", what + ": " + change);
    return clear_typed_on(after);
  }

  // The second Enter of a person in a hurry, who presses it again on sight of the outcome: once
  // the keys sent since `before` brought a pause (its words sent to the pane, then a moment with
  // nothing more, the screen ending in them), an Enter 0.2 to 0.3 s after the pause was drawn,
  // which a pause still takes as unseen (app::kTimeToSee). Only while checking, where an action's
  // keys are sent so. None when the keys brought no pause (the program waits for a key again with
  // none drawn) or the machine drew it too slowly for the Enter to come that soon (it would prove
  // nothing). How long after the drawing it was sent.
  std::optional<std::chrono::milliseconds> second_enter_on_sight(const PaneControl::Mark& before) {
    if (!checking_) return std::nullopt;
    const auto delay = kPersonsSecondEnter[persons_enters_++ % std::size(kPersonsSecondEnter)];
    const long was = read_key_wait_title(before.key_wait).wait;
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    for (;;) {
      const std::uint64_t bytes = ctl_.output_bytes();
      std::ifstream in(drawn_, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(drawn_read_));
      if (shows(std::string(std::istreambuf_iterator<char>(in), {}), kPauseWords)) break;
      const KeyWaitTitle now = read_key_wait_title(ctl_.key_wait());
      if ((now.waiting && now.wait > was) || ctl_.program() != before.program) return std::nullopt;
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      ctl_.wait_output_past(bytes, 20ms);
    }
    // Drawn once the pane's output has been still for a moment; the Enter goes `delay` after.
    while (std::chrono::steady_clock::now() - ctl_.last_output() < 30ms)
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      else std::this_thread::sleep_for(5ms);
    const auto drawn_at = ctl_.last_output();
    // A pause stands at the end of what was drawn (not a prompt whose hint names Enter).
    const std::string pause = trimmed(last_row(ctl_.written_screen()));
    if (!pause.ends_with("...") && !pause.ends_with("[Enter]")) return std::nullopt;
    std::this_thread::sleep_until(drawn_at + delay);
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - drawn_at);
    if (since >= delay + 50ms) return std::nullopt;
    ++keys_;
    ctl_.keys("Enter");
    return since;
  }

  // A typed answer, sent as act() sends it when it acts (after a confirming item, or where the same
  // question brought an outcome before); a password with text typed once the program has read it,
  // during its key's derivation; else as typed. An answer that brought an outcome is remembered.
  std::string type_answer(const Step& step, const std::string& asked, bool confirmed, const std::string& screen) {
    std::string after;
    // A hidden prompt after text typed on during the wait before it: answered as the person who sees
    // it empty answers it, and then held to having taken nothing of that text.
    const bool hidden_after_typed_on = typed_on_ && !step.paste && !erases_first(step.text);
    if (!step.paste && (confirmed || brought_outcome_.contains(asked))) {
      after = act(step, trimmed(first_row(screen)) + " > " + trimmed(last_row(screen)));
    } else if (!step.paste && step.text == kPassword) {
      ++keys_;
      const auto before = ctl_.mark();
      ctl_.command(typed_line(step.text), erases_first(step.text) ? 3 : 2);
      known_.typed.push_back(step.text);
      // Typed once the program went to work on the password (it derives its key); typed when the
      // program was waiting for a key again already (a stalled machine), a screen may show it
      // rightly: then it proves nothing.
      late_ = !type_during_the_wait(before);
      typed_on_ = true;
      typed_on_late_ = late_;
      after = watched(settle(before));
      (void)drawn_since_last();
      after = clear_typed_on(after);
      late_ = false;
    } else if (typed_on_ && !step.paste) {
      ++keys_;
      const auto before = ctl_.mark();
      ctl_.command(typed_line(step.text), (erases_first(step.text) ? 1 : 0) + (step.text.empty() ? 0 : 1) + 1);
      if (!step.text.empty()) known_.typed.push_back(step.text);
      after = watched(settle(before));
    } else {
      after = send(step);
    }
    if (hidden_after_typed_on && refuses_the_password(after)) {
      if (checking_) std::cout << "---- " << asked << " answered after text typed during the wait before it ----\n" << after;
      note("a hidden prompt took text typed during the wait before it", asked);
    }
    typed_on_ = typed_on_ && kind_of(after) == Kind::prompt;
    if (kind_of(after) == Kind::press_enter) brought_outcome_.insert(asked);
    return after;
  }

  // Types kTypedOn while the program works on the keys typed since `before`: once it has read them
  // all, and is at work (or the terminal is in a mode that would echo it). Whether it came before the
  // program waited for a key again.
  bool type_during_the_wait(const PaneControl::Mark& before) {
    if (tty_.empty()) {
      tty_ = ctl_.command("display-message -p -t e2e '#{pane_tty}'");
      while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
    }
    const long was = read_key_wait_title(before.key_wait).wait;
    auto waits_again = [&] {
      const KeyWaitTitle now = read_key_wait_title(ctl_.key_wait());
      return now.waiting && now.wait > was;
    };
    auto echoes = [&] {
      const int fd = ::open(tty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) return false;
      struct termios mode = {};
      const bool got = ::tcgetattr(fd, &mode) == 0;
      ::close(fd);
      return got && (mode.c_lflag & ECHO) != 0;
    };
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (waits_again()) return false;
      const long program = ctl_.program();
      if (program != 0 && unread_input(tty_) == 0 && (echoes() || !process_asleep(program, false))) {
        ctl_.command("send-keys -t e2e -l -- " + std::string(kTypedOn));
        return !waits_again();
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // Whether the answer `text` is typed after the line is taken back to empty: after text typed on
  // during a wait (typed_on_), as a person who saw it on the line would, but at a hidden prompt
  // (a password's), where it could not be seen: there the answer goes as typed, and what it does
  // tells whether the prompt took that text (type_answer). Text that came once the program
  // waited for a key again was typed at the prompt, and is erased there too.
  bool erases_first(const std::string& text) const { return typed_on_ && (text != kPassword || typed_on_late_); }

  // Whether the screen after a password was typed says it was not the password asked for: a
  // hidden prompt that took text typed before it was drawn read that text before it.
  static bool refuses_the_password(const std::string& screen) {
    std::string lower = screen;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return shows(lower, {"wrong password", "do not match", "еверный пароль", "не совпадают"});
  }

  // The commands that type `text` and Enter; where erases_first(), the line is first taken back
  // to empty (1 command more).
  std::string typed_line(const std::string& text) const {
    std::string line;
    if (erases_first(text)) {
      line = "send-keys -t e2e";
      for (std::size_t i = 0; i < std::string_view(kTypedOn).size(); ++i) line += " BSpace";
      line += " ; ";
    }
    if (!text.empty()) line += "send-keys -t e2e -l -- " + shell_quote(text) + " ; ";
    return line + "send-keys -t e2e Enter";
  }

  // The screen after text was typed on during a wait: a line that holds it (a prompt or a menu
  // took it) is taken back to empty, so that the walk goes on as it would have (the screen showed
  // it: watched() noted that).
  std::string clear_typed_on(const std::string& screen) {
    if (last_row(screen).find(std::string_view(kTypedOn).substr(0, 8)) == std::string::npos) return screen;
    std::string keys;
    for (std::size_t i = 0; i < std::string_view(kTypedOn).size(); ++i) keys += (keys.empty() ? "" : " ") + std::string("BSpace");
    typed_on_ = false;
    return send({keys, true, ""});
  }

  // What the program drew since the last look (all of it when it is the first), held to the rule
  // that text typed during a wait is never shown, not even for a moment.
  std::string drawn_since_last() const {
    std::ifstream in(drawn_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(drawn_read_));
    std::string drawn(std::istreambuf_iterator<char>(in), {});
    drawn_read_ += drawn.size();
    if (checking_ && !late_ && drawn.find(kTypedOn) != std::string::npos) typed_shown_.insert(where());
    return drawn;
  }

  // The screen read, held to the rule that text typed during a wait is never shown.
  std::string watched(std::string screen) const {
    if (!checking_ || late_) return screen;
    std::string flat;  // the rows run together: the text broken at a row's edge is found too
    for (std::string row : screen_rows(screen)) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      flat += row;
    }
    if (screen.find(kTypedOn) != std::string::npos || flat.find(kTypedOn) != std::string::npos) typed_shown_.insert(where());
    return screen;
  }

  // A pause reports what was done: it stays until a key that comes once it was seen, and that key
  // leaves it.
  std::string leave_pause(const std::string& pause) {
    let_it_be_seen();
    const std::string still = capture();
    if (kind_of(still) != Kind::press_enter) {
      std::cout << "---- a pause gone with no key after it was seen ----\n" << pause << "---- then ----\n" << still;
      note("an outcome left its view with no key pressed after it was seen", last_row(pause));
      return still;
    }
    const std::string after = send(path_.back());
    (void)drawn_since_last();
    if (kind_of(after) == Kind::press_enter && screen_rows(after) == screen_rows(still))
      note("a key pressed once an outcome was seen did not leave it", last_row(still));
    return after;
  }

  // The item of path_'s last step chosen as a user chooses it. One that waits for a taller window
  // ("(needs 20 rows)") is chosen in a window grown to the rows it names, once its menu has been
  // in view there for as long as a person takes to read it, and the screen it gives is laid out in
  // the walk's window again; a confirming item waits as long, so that its key counts.
  std::string choose(const Item& item) {
    static const std::regex needs_rows("\\((?:needs|нужно) ([0-9]+) (?:rows|строк)\\)");
    std::smatch m;
    const std::size_t needs = std::regex_search(item.label, m, needs_rows) ? std::stoul(m[1].str()) : 0;
    // An item that acts at once and for good (Close session) counts, as a confirming one does, once
    // its menu was seen.
    const bool confirming = item.label.starts_with("Confirm") || item.label.starts_with("Подтвердить") ||
                            item.label.starts_with("Close session") || item.label.starts_with("Закрыть сессию");
    if (needs == 0 && !confirming) return send(path_.back());
    if (needs > 0) resize({home_.cols, std::max(needs, home_.rows)});
    std::this_thread::sleep_for(kReadingTime);
    // A confirming item acts: its key goes with an Enter and text typed behind it, and the flow's
    // next typed answer (the password that signs a send) acts the same way.
    confirmed_ = confirming;
    std::string screen = confirming ? act(path_.back(), item.label) : send(path_.back());
    if (needs > 0) screen = resize(home_);
    return screen;
  }

  // From the screen an item opened until the flow ends: a menu is crawled, a prompt answered, a
  // result left with Enter.
  void follow(std::string screen, const std::vector<Item>& parent, std::size_t depth) {
    // What the item asked first: a key typed ahead that opened the item again shows it again.
    const std::string opened = question_of(screen, home_.cols);
    std::string last_prompt;
    bool seed_asked = false, seed_shown = false;
    // The names of what the flow picked from a list or named by its path: a question that acts on
    // it names it.
    std::vector<std::string> chosen;
    // The item was a confirming one: the first answer typed after it acts.
    bool confirmed = std::exchange(confirmed_, false);
    for (int step = 0; step < kMaxSteps; ++step) {
      const Kind kind = kind_of(screen);
      if (kind != Kind::prompt) typed_on_ = false;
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
      // A key its checks pressed acted on the screen: the walk goes on from where it is.
      if (std::exchange(gone_, false)) {
        screen = capture();
        continue;
      }
      if (seed_shown) {
        // Cleared as a user who has read it clears it; the screen that says so stands a moment,
        // then the menu the seed was shown from comes back.
        seed_shown = false;
        screen = capture();
        if (timed_screen(screen)) {
          let_it_be_seen();  // Esc clears the words once they were in view the time it takes to see them
          screen = send({"Escape", true, ""});
        }
        for (int waited = 0; waited < 4 && (screen.find("Seed cleared.") != std::string::npos || timed_screen(screen)); ++waited) {
          const std::uint64_t bytes = ctl_.output_bytes();
          if (!ctl_.wait_output_past(bytes, kHangLimit)) break;
          screen = capture();
        }
        continue;
      }
      // A seed is shown when asked for: its screen is laid out as any other.
      if (!seed_asked && asks_to_show_seed(screen)) {
        seed_asked = seed_shown = true;
        // Its "1" and Enter sent with a shrink that hides it are dropped: the seed is not shown.
        if (checking_ && !enter_dropped_by_a_shrink("1", trimmed(first_row(screen)), asks_to_show_seed)) {
          path_.push_back({"1", false, ""});
          screen = capture();
          continue;
        }
        path_.push_back({"1", false, ""});
        let_it_be_seen();  // "1" shows the seed once the warning was in view the time it takes to see it
        screen = send(path_.back());
        continue;
      }
      // The question under a secret shown once (a vault's seed, a file's one-time key) takes its
      // answer once the secret was in view the time it takes to see it.
      if (shows_once(screen)) let_it_be_seen();
      if (kind == Kind::press_enter) {
        path_.push_back({"", false, ""});
        screen = leave_pause(screen);
        continue;
      }
      // A question that cannot be undone is declined (its checks took "1" where it must take
      // nothing): its words are no prompt's. Its "2" goes with keys typed behind it, those that
      // chose the item this flow began at: a one-key answer drops the keys waiting behind it, so
      // they open nothing on the screen it gives.
      if (asks_yes_or_no(screen)) {
        if (!checking_ || item_step_ >= path_.size() || path_[item_step_].key) {
          let_it_be_seen();  // an answer counts once the question was seen
          screen = send({"Escape", true, ""});
          continue;
        }
        if (!chosen.empty()) question_names_its_subject(chosen);
        if (key_before_seen()) {
          screen = capture();
          continue;
        }
        const std::string item = path_[item_step_].text;
        ++keys_;
        std::this_thread::sleep_for(kReadingTime);  // the question read, as a person reads it
        const auto before = ctl_.mark();
        ctl_.command("send-keys -t e2e -l -- " + shell_quote("2" + item) + " ; send-keys -t e2e Enter", 2);
        screen = settle(before);
        if (asks_yes_or_no(screen)) {
          let_it_be_seen();
          screen = send({"Escape", true, ""});
        } else if (question_of(screen, home_.cols) == opened) {
          std::cout << "---- 2 with " << item << " and Enter typed behind it ----\n" << screen;
          note("a key typed behind a one-key answer acted on the screen after it", opened);
        }
        continue;
      }
      std::string asked = question_of(screen, home_.cols);
      if (asked.starts_with("(needs a window") || asked.starts_with("(нужно окно")) {
        // A question too tall for the walk's window is read where it shows whole, as a user
        // grows the window to read it.
        asked = question_of(resize({home_.cols, kTall}), home_.cols);
        resize(home_);
      }
      std::optional<Step> answer = asked == last_prompt ? std::nullopt : answer_for(asked);
      // A path asked for with its default written under the question, over more rows than a
      // question is read over (a sealed file's): Enter takes it, and the file's one-time key is
      // shown.
      if (!answer && asked != last_prompt && takes_default_path(screen)) answer = Step{"", false, ""};
      last_prompt = asked;
      if (answer && answer->text == file_.string() && adds_to_vault(screen) && !vault_files_.empty()) fill_vault_ = true;
      if (answer && answer->text == file_.string()) chosen = {file_.filename().string()};
      if (answer && picks_by_number(asked)) chosen = run_file_names_;
      if (answer) {
        if (answer->text == honest::kPartnerAddress || answer->text == honest::kPartnerEvmAddress) {
          flow_values_.insert(answer->text);
          flow_given_.insert(answer->text);
        }
        path_.push_back(*answer);
        // A question under the notice of the window its screen needs (the words it is asked with,
        // kept in view) is answered as a user answers it: in a window grown to that size, once
        // what it asks with has been in view there for a moment; then the walk's window again.
        static const std::regex notice("\\((?:needs a window of|нужно окно от) ([0-9]+) (?:rows|строк)\\)");
        std::smatch needs;
        const std::size_t rows = std::regex_search(screen, needs, notice) ? std::stoul(needs[1].str()) : 0;
        if (rows > home_.rows) {
          resize({home_.cols, rows});
          std::this_thread::sleep_for(kReadingTime);
        }
        screen = type_answer(path_.back(), asked, std::exchange(confirmed, false), screen);
        if (rows > home_.rows) screen = resize(home_);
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
    // An NFT's name takes its default (the file's name): the path asked for above it is read with
    // the question when the question is read over several rows.
    if (has({"NFT name", "Имя NFT"})) return "";
    if (has({"Node", "node", "Нод", "нод"}) && has({"URL", "url", "API"})) return node_.base_url();
    if (has({"URL", "url", "адрес сервера", "Server", "Сервер"})) return node_.storage_url();
    if (has({"API key", "API-key", "ключ API", "API ключ"})) return honest::kStorageToken;
    if (has({"Token", "Токен", "token"})) return "zub-node-7f3c9a0b21d4e5f6a7b8c9d0e1f2a3b4";
    if (has({"EIP-55"})) return honest::kPartnerEvmAddress;
    if (has({"Recipient", "Получател", "(zub1", "Address", "Адрес", "address", "адрес"})) return honest::kPartnerAddress;
    if (has({"Amount", "Сумма", "mount"})) return "12.5";
    if (has({"folder", "Folder", "папк", "Папк"})) return file_.parent_path().string();
    if (has({"code", "Code", "код", "Код"})) return "HX-7Q2M9K";
    // A file of the vault's list, by its number: the vault's Delete asks which.
    if (has({"number / name", "номер / имя"})) return "1";
    if (has({"path", "Path", "путь", "Путь", "File", "Файл", "file", "файл"})) return file_.string();
    if (has({"[", "]:"})) return "";
    return std::nullopt;
  }

  // Back to the menu of `items`: Escape, and when that does not bring it, the way from the main
  // menu again. Without `again` (nothing is left to crawl there), a menu further up the way is
  // where the way back ends: the caller's menu, or one on the way to it.
  bool back_to(const std::vector<Item>& items, bool again = true) {
    std::string screen = capture();
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (is_menu(screen, items)) return true;
      const Kind kind = kind_of(screen);
      if (kind == Kind::shell || kind == Kind::main_menu) break;
      if (!again && kind == Kind::menu && is_menu_up_the_way(screen)) return false;
      if (kind == Kind::press_enter) let_it_be_seen();  // a pause takes its key once its outcome was seen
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

  // The vault's question for a file to add.
  static bool adds_to_vault(const std::string& screen) {
    return screen.find("Input file path") != std::string::npos || screen.find("Путь входного файла") != std::string::npos;
  }

  // The vault's files of long names, added once the walk has added its first file (`key`: the
  // item of the menu of `items` that adds one), unchecked: the lists to pick from and the
  // vault's Delete then hold many names alike but for a part in the middle.
  void add_to_vault(const std::string& key, const std::vector<Item>& items) {
    for (const std::filesystem::path& file : std::exchange(vault_files_, {})) {
      std::string screen = send({key, false, ""});
      if (!adds_to_vault(screen)) break;
      screen = send({file.string(), false, ""});
      for (int step = 0; step < 4 && !is_menu(screen, items) && kind_of(screen) != Kind::shell; ++step) {
        if (kind_of(screen) == Kind::press_enter) let_it_be_seen();  // its key counts once the outcome was seen
        screen = send({kind_of(screen) == Kind::press_enter ? "Enter" : "Escape", true, ""});
      }
    }
    (void)back_to(items);
    pass_history();
  }

 public:
  void add_to_vault_later(std::vector<std::filesystem::path> files) {
    for (const std::filesystem::path& file : files) run_file_names_.push_back(file.filename().string());
    vault_files_ = std::move(files);
  }

 private:
  // ---- the program ----

  // The screen once it shows `text`: it is looked at again each time the program has written
  // and gone still (nullopt when that did not come before the hang limit).
  std::optional<std::string> wait_screen(const std::string& text) const {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    for (;;) {
      const std::uint64_t bytes = ctl_.output_bytes();
      ctl_.settle();
      std::string screen = ctl_.written_screen();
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
  WindowSize home_;  // the walk's window
  WindowSize size_;  // the size of the screen being checked
  mutable KnownValues known_;  // the values of the run the screens show, and what it typed
  std::set<std::string> flow_values_;  // the addresses a flow showed, for its confirmation
  std::set<std::string> flow_given_;   // those typed into it: what its confirmation confirms
  bool lost_ = false;  // a key pressed to check a screen acted on it: the walk is elsewhere
  bool gone_ = false;  // the screen checked last is gone: its menu is crawled no further
  std::size_t item_step_ = 0;  // the step of path_ that chose the item being followed
  bool cleared_ = false;  // a seed shown for a while cleared itself while it was paged
  std::optional<std::string> after_enter_;  // the screen Enter on a confirming item gave
  std::size_t shown_again_ = 0;
  std::set<std::string> walked_down_;  // the menus walked with Down
  std::set<std::string> paged_heads_;  // the heads paged through
  std::string last_title_;  // the title of the screen checked last
  std::size_t checked_ = 0;
  std::size_t pages_ = 0;
  std::chrono::steady_clock::duration paging_{}, walking_down_{}, cycling_{};
  std::size_t cycles_ = 0;
  std::size_t not_reached_ = 0;
  std::set<std::string> cycled_;  // the screens laid out at every size already
  std::filesystem::path file_;
  std::vector<std::filesystem::path> vault_files_;  // added to the vault after its first file
  std::vector<std::string> run_file_names_;  // the names of the files the walk adds to the vault
  bool fill_vault_ = false;  // the walk has just added its first file to the vault
  std::vector<Step> path_;
  std::set<std::string> visited_;
  std::vector<std::string> titles_;  // the title of each menu on the way down
  std::string section_times_;
  std::map<std::string, int> recrawls_;  // menus crawled again once an item changed them
  std::map<std::string, std::set<std::string>> findings_;
  std::set<std::string> reached_;  // the landmarks the walk passed
  bool typed_behind_checked_ = false;  // keys typed behind a one-key answer sent once
  bool confirmed_ = false;  // a confirming item was chosen: the flow it opens acts on its next typed answer
  std::set<std::string> brought_outcome_;  // the questions whose answer brought an outcome (a pause)
  bool typed_on_ = false;  // text was typed on during the wait before the screen now shown
  bool typed_on_late_ = false;  // that text came once the program waited for a key again
  std::size_t persons_enters_ = 0;  // the second Enters pressed on sight of an outcome
  mutable std::set<std::string> typed_shown_;  // where a screen showed text typed during a wait
  std::filesystem::path drawn_;  // all the program drew (pipe-pane)
  mutable std::size_t drawn_read_ = 0;  // the bytes of it looked at
  bool late_ = false;  // text typed to come during a wait came once the program waited for a key
  std::string tty_;  // the pane's terminal
  std::size_t screens_ = 0;
  int restarts_ = 0;
  std::size_t history_ = 0;  // the rows tmux kept above the window at the last look
  Part part_;
  bool checking_;  // the screens of this part of the walk are checked
  // The parts of the walk by their labels, and the share of the walk (ZUB_CRAWL_PART) that
  // checks each.
  std::map<std::string, std::size_t> units_;
  std::vector<std::string> unit_path_;  // the labels of the part of the walk being walked
  std::vector<std::size_t> unit_places_;  // their places in their menus
  std::string unit_list_;
  mutable std::size_t unchanged_ = 0;
  mutable std::size_t resizes_ = 0, keys_ = 0;
  std::size_t early_keys_ = 0;  // confirming keys typed before their question could be seen
  mutable std::chrono::steady_clock::duration resizing_{};  // keys after which the screen stayed as it was
};

// A fault of the program the crawl finds and that is still open: a finding (a regex on its text)
// at screens (a regex every place it is found at matches). Printed apart, not failed on; a finding
// of the same kind elsewhere fails.
struct OpenFault {
  const char* finding;
  const char* where;
};
// A fault found and not yet mended is listed here with what was seen.
const std::vector<OpenFault> kOpenFaults = {};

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
  // Files of long names alike but for a part in the middle, for the vault's lists.
  const std::filesystem::path inbox = std::filesystem::path(pane.temp()) / "Documents" / "vault-inbox";
  std::filesystem::create_directories(inbox);
  std::vector<std::filesystem::path> vault_files;
  for (const char* name : {"quarterly_report_2025_final_version_A.txt", "quarterly_report_2025_final_version_B.txt"})
    vault_files.push_back(inbox / name);
  for (int n = 1; n <= 5; ++n) vault_files.push_back(inbox / ("longer_name_number_" + std::to_string(n) + "_for_picker_test.txt"));
  for (const std::filesystem::path& name : vault_files) std::ofstream(name) << "quarterly figures\n";
  PaneControl control(pane);
  const Part part = part_from_environment();
  Crawler crawler(pane, control, node, russian, file, part);
  crawler.add_to_vault_later(vault_files);
  pane.tmux("resize-window -t e2e -x " + std::to_string(crawler.home().cols) + " -y " + std::to_string(crawler.home().rows));
  crawler.run();
  // A menu the crawl could not reach again is printed, and counted against kMostNotReached: it is
  // where the crawl's reach ends (a flow that an item leaves for good, a wallet the crawl itself
  // replaced), not a fault of a screen. The faults of the program known and still open are
  // printed apart and not failed on (kOpenFaults). Every other finding fails.
  std::string report, open;
  std::size_t failing = 0;
  for (const auto& [what, screens] : crawler.findings()) {
    std::string entry = "  " + what + "\n";
    std::size_t shown = 0;
    for (const std::string& screen : screens)
      if (++shown <= 6) entry += "      at " + screen + "\n";
    if (shown > 6) entry += "      and at " + std::to_string(shown - 6) + " more\n";
    const bool known = std::any_of(std::begin(kOpenFaults), std::end(kOpenFaults), [&](const OpenFault& fault) {
      if (!std::regex_search(what, std::regex(fault.finding))) return false;
      return std::all_of(screens.begin(), screens.end(),
                         [&](const std::string& at) { return std::regex_search(at, std::regex(fault.where)); });
    });
    if (known) {
      open += entry;
      continue;
    }
    report += entry;
    if (!what.starts_with(kNotReached)) ++failing;
  }
  const char* language = russian ? "RU" : "EN";
  std::cout << "==== " << language << ": " << crawler.screens() << " screens, " << crawler.checked() << " checked, "
            << crawler.menus() << " menus, " << crawler.not_reached() << " not reached again, " << crawler.unchanged()
            << " keys that changed nothing, " << crawler.restarts() << " restarts; " << crawler.explored() << "\n"
            << report << "==== faults of the program known and open (not failed on):\n"
            << open;
  std::string routes;
  for (const std::string& route : node.unanswered()) routes += "  " + route + "\n";
  std::cout << "==== routes the stand-in did not answer:\n" << routes << "==== sections:\n"
            << crawler.section_times() << "==== parts of the walk:\n" << crawler.units();
  EXPECT_EQ(failing, 0u) << language << ": the findings are printed above";
  for (const Landmark& landmark : landmarks())
    EXPECT_TRUE(crawler.reached().contains(landmark.name)) << language << ": the walk never reached " << landmark.name;
  EXPECT_GE(crawler.screens(), kLeastReach.screens) << language << ": the crawl reached fewer screens than it did";
  EXPECT_GE(crawler.menus(), kLeastReach.menus) << language << ": the crawl reached fewer menus than it did";
  EXPECT_LE(crawler.not_reached(), kMostNotReached) << language << ": the crawl lost its way back more often than it did";
  if (part.count == std::size(kLeastChecked)) {
    EXPECT_GE(crawler.checked(), kLeastChecked[part.index]) << language << ": this part checked fewer screens than it did";
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, CrawlE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "RU" : "EN"; });

}  // namespace
}  // namespace zub::test::crawl
