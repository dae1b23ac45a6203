#include "evm_wallet/screens/seed_entry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/console.hpp"
#include "app/screen_layout.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "seeds/bip39.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/texts.hpp"

namespace zub::evm_wallet::screens {

namespace color = app::color;
using platform::Key;
using wallet::Text;

namespace {

constexpr Text kRejected{"not accepted — re-enter the seed", "не принято — повторите ввод seed"};
constexpr Text kPasteWords{"Paste 24 seed words:", "Вставьте 24 слова seed:"};
constexpr Text kAccepted{"accepted", "принято"};

void remove_last_char(SecretBytes& buffer, std::size_t& used) {
  if (used == 0) return;
  std::size_t i = used - 1;
  while (i > 0 && (buffer[i] & 0xC0) == 0x80) --i;
  secure_wipe(buffer.data() + i, used - i);
  used = i;
}

// A buffer that grows without leaving unwiped copies behind.
void append(SecretBytes& buffer, std::size_t& used, std::string_view text) {
  if (used + text.size() > buffer.size()) {
    SecretBytes bigger(std::max(buffer.size() * 2, used + text.size() + 256));
    std::copy_n(buffer.data(), used, bigger.data());
    buffer = std::move(bigger);
  }
  std::copy(text.begin(), text.end(), buffer.data() + used);
  used += text.size();
}

}  // namespace

SeedParse seed_phrase_parse_24(std::string_view text) {
  if (seeds::bip39_split_words(text).size() < seeds::kPhraseWordCount) return SeedIncomplete{};
  auto phrase = seeds::parse_bip39_phrase(text);
  if (!phrase) return SeedRejected{};
  return std::move(*phrase);
}

void seed_screen_clear(std::string_view message) {
  auto& t = app::term();
  // The words in a window too low for all: the notice of the window they need, PgUp and PgDn for
  // the rest, and laid out again at a new window size.
  const std::size_t screen_before = app::screen_mark();
  app::HeadPlace head{.from_top = true, .follow_last_run = true};
  (void)app::draw_fitted_screen(screen_before, 0, head);
  const bool raw = static_cast<bool>(t.enter_raw());
  // The time counts from when the words are in view: a window too low for them waits at their
  // notice until it is made large enough (without raw mode no resize can be seen, and it counts
  // at once).
  std::optional<std::uint64_t> shown_at;
  auto note_shown = [&] {
    if (!shown_at && (head.last_run_shown || !raw)) shown_at = t.monotonic_nanos();
  };
  note_shown();
  const auto limit = static_cast<std::uint64_t>(std::chrono::nanoseconds(std::chrono::seconds(10)).count());
  for (;;) {
    const std::uint64_t spent = shown_at ? t.monotonic_nanos() - *shown_at : 0;
    if (spent >= limit) break;
    const auto left = shown_at ? std::chrono::milliseconds((limit - spent + 999'999) / 1'000'000)
                               : std::chrono::milliseconds(1000);
    // The wait for a key is the wait for the time left: a resize wakes it at once, so the screen
    // is laid out at the new size as soon as the window has it, never a moment later.
    auto ready = raw ? t.poll_event(left) : Result<bool>(false);
    if (!raw || !ready) {
      // No key can be read (the console is not in raw mode, or could not be watched): the time
      // runs out in steps.
      if (!shown_at) shown_at = t.monotonic_nanos();
      t.sleep(std::min(left, std::chrono::milliseconds(200)));
      continue;
    }
    if (!*ready) continue;
    auto ev = t.read_event();
    if (!ev) break;
    // Enter or Esc clears the words early only once they stood whole in view the time it takes
    // to see them: one typed ahead, or come with the resize that showed them, is passed over. At
    // the notice of the window they need (nothing of them shown) it leaves, as it always has.
    if (ev->key == Key::kEnter || ev->key == Key::kEsc) {
      if (head.last_run_shown && !head.seen()) continue;
      break;
    }
    if (ev->key == Key::kResize && !app::draw_fitted_screen(screen_before, 0, head))
      app::screen_replay(screen_before);
    if ((ev->key == Key::kPageUp || ev->key == Key::kPageDown) && head.windowed)
      (void)app::draw_fitted_screen(screen_before, 0, head, ev->key == Key::kPageDown ? 1 : -1);
    note_shown();
  }
  if (raw) (void)t.leave_raw();
  (void)app::out_flush("\x1b[2J\x1b[H");
  (void)app::out_flush(app::paint(color::kGrey, message) + "\n");
  t.sleep(std::chrono::milliseconds(800));
}

void bip_wallet_seed_screen(std::string_view phrase, bool english) {
  app::clear_screen();
  wallet::screens::wallet_line(color::kGrey, "ZUB — RECOVERY SEED BIP");
  app::out(wallet::screens::wallet_rule_line() + "\n");
  if (!app::seed_display_confirm(english)) return;
  app::seed_words_print(phrase);
  app::out(wallet::screens::wallet_rule_line() + "\n");
  seed_screen_clear("Seed cleared.");
}

Status seed_paste_screen(bool english, std::string_view title, bool show_rejected,
                         bool show_accepted) {
  app::clear_screen();
  wallet::screens::wallet_line(color::kGrey, title);
  app::out(wallet::screens::wallet_rule_line() + "\n");
  wallet::screens::wallet_back_hint(english);
  if (show_rejected)
    app::out(app::paint(color::kRed, "✗ " + std::string(kRejected(english))) + "\n");
  app::out(std::string(kPasteWords(english)) + "\n");
  if (show_accepted)
    app::out(app::paint(color::kGreen, "✓ " + std::string(kAccepted(english))) + "\n");
  return app::term().flush();
}

namespace {

enum class EntryEnd { none, cancelled, rejected, accepted };

struct Entry {
  SecretBytes buffer{256};
  std::size_t used = 0;
  SecretBytes phrase;
  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(buffer.data()), used);
  }
  EntryEnd judge() {
    SeedParse p = seed_phrase_parse_24(text());
    if (std::holds_alternative<SeedIncomplete>(p)) return EntryEnd::none;
    if (std::holds_alternative<SeedRejected>(p)) return EntryEnd::rejected;
    phrase = std::move(std::get<SecretBytes>(p));
    return EntryEnd::accepted;
  }
  void trim() {
    const std::string_view t = codec::trim(text());
    SecretBytes trimmed(std::max<std::size_t>(t.size() + 256, 256));
    std::copy(t.begin(), t.end(), trimmed.data());
    const std::size_t n = t.size();
    buffer = std::move(trimmed);
    used = n;
  }
};

Result<EntryEnd> read_entry(Entry& e) {
  auto& t = app::term();
  for (;;) {
    const bool ready = ZUB_TRY(t.poll_event(std::chrono::milliseconds(80)));
    if (!ready) {
      const EntryEnd end = e.judge();
      if (end != EntryEnd::none) return end;
      // Still incomplete: nothing to do until the next event, so wait for it.
    }
    platform::KeyEvent ev = ZUB_TRY(t.read_event());
    if (ev.key == Key::kPaste) {
      append(e.buffer, e.used, " ");
      append(e.buffer, e.used, ev.text);
      secure_wipe(ev.text.data(), ev.text.size());
      e.trim();
      if (app::is_quit_word(e.text())) return EntryEnd::cancelled;
      const EntryEnd end = e.judge();
      if (end != EntryEnd::none) return end;
      continue;
    }
    if (!ev.is_press()) continue;
    switch (ev.key) {
      case Key::kBackspace:
        remove_last_char(e.buffer, e.used);
        break;
      case Key::kEnter: {
        e.trim();
        if (e.used == 0) break;
        if (app::is_quit_word(e.text())) return EntryEnd::cancelled;
        const EntryEnd end = e.judge();
        if (end != EntryEnd::none) return end;
        if (!seeds::bip39_check_word(e.text())) return EntryEnd::rejected;
        append(e.buffer, e.used, " ");
        break;
      }
      case Key::kChar: {
        if (!ev.types_char()) break;  // no effect at a prompt, as in the line editor
        std::string c;
        if (ev.ch == '\t' || ev.ch == '\n' || ev.ch == '\r')
          c = " ";
        else
          utf8_append(c, ev.ch);
        append(e.buffer, e.used, c);
        const EntryEnd end = e.judge();
        if (end == EntryEnd::none) break;
        // A paste arrives as a burst of keys: only a pause ends the entry.
        auto more = t.poll_event(std::chrono::milliseconds(25));
        if (more && *more) {
          e.phrase.wipe();
          break;
        }
        return end;
      }
      case Key::kEsc:
        return EntryEnd::cancelled;
      default:
        break;
    }
  }
}

}  // namespace

Result<SecretBytes> seed_phrase_entry(const std::function<Status()>& draw_prompt) {
  auto& t = app::term();
  ZUB_TRY(t.enter_raw());
  // Paste mode goes on before the prompt is drawn: a paste sent the moment it appears arrives
  // whole and marked as a paste.
  Status opening = app::out_flush("\x1b[?2004h");
  if (opening) opening = draw_prompt();
  if (!opening) {
    (void)app::out_flush("\x1b[?2004l");
    (void)t.leave_raw();
    return std::unexpected(std::move(opening).error());
  }
  Entry entry;
  auto end = read_entry(entry);
  Status closing = app::out_flush("\x1b[?2004l");
  if (auto left = t.leave_raw(); !left && closing) closing = std::move(left);
  app::out("\n");
  if (!closing) return std::unexpected(std::move(closing).error());
  if (!end) return std::unexpected(std::move(end).error());
  switch (*end) {
    case EntryEnd::cancelled:
      return std::unexpected(app::cancelled_error());
    case EntryEnd::accepted:
      return std::move(entry.phrase);
    default:
      return fail("invalid seed phrase");
  }
}

}  // namespace zub::evm_wallet::screens
