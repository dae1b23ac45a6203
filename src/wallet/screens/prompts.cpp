/*
 * Shared pieces of the wallet screens: coloured lines and rules, prompts for text and passwords,
 * and the pause for Enter. Hidden entry reads keys in raw mode into a fixed SecretBytes buffer and
 * copies out just the typed part. Choosing a new password runs that entry twice and starts over
 * until the pair is long enough and equal. Cancelling travels as an error through the Result, so
 * callers have to pass it on instead of printing it.
 */
#include "wallet/screens/prompts.hpp"

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "platform/terminal.hpp"
#include "wallet/password_rules.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet::screens {
namespace {

using platform::Key;
namespace color = app::color;

// Counted in bytes of UTF-8, not characters; typing beyond it is ignored.
constexpr std::size_t kSecretCapacity = 4096;

constexpr Text kBack{"Back", "Назад"};
constexpr Text kEnterContinue{"Enter to continue...", "Enter для продолжения..."};
constexpr Text kErrorLabel{"error", "ошибка"};
constexpr Text kTooShort{"wallet password must be at least", "пароль кошелька должен быть минимум"};
constexpr Text kCharacters{"characters", "символов"};
constexpr Text kMismatch{"passwords do not match", "пароли не совпадают"};
constexpr Text kNotSent{"not sent", "не отправлено"};

// Encodes one code point as one to four bytes. U+0436 takes the two-byte branch: 0xc0 | 0x10 gives
// 0xd0 and 0x80 | 0x36 gives 0xb6.
void append_utf8(SecretBytes& buffer, std::size_t& length, char32_t c) {
  std::uint8_t encoded[4];
  std::size_t n = 0;
  if (c < 0x80) {
    encoded[n++] = static_cast<std::uint8_t>(c);
  } else if (c < 0x800) {
    encoded[n++] = static_cast<std::uint8_t>(0xc0 | (c >> 6));
    encoded[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    encoded[n++] = static_cast<std::uint8_t>(0xe0 | (c >> 12));
    encoded[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3f));
    encoded[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3f));
  } else {
    encoded[n++] = static_cast<std::uint8_t>(0xf0 | (c >> 18));
    encoded[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3f));
    encoded[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3f));
    encoded[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3f));
  }
  // A character goes in whole or not at all, so a full buffer never ends in half a UTF-8 sequence.
  if (length + n <= buffer.size())
    for (std::size_t i = 0; i < n; ++i) buffer[length++] = encoded[i];
  // The local copy holds a piece of the secret, so it is wiped as well.
  secure_wipe(encoded, sizeof encoded);
}

void clear_buffer(SecretBytes& buffer, std::size_t& length) {
  // Wiping `length` bytes is enough, because Backspace zeroes the bytes it takes off the end.
  secure_wipe(buffer.data(), length);
  length = 0;
}

bool blank(const SecretBytes& buffer, std::size_t length) {
  return codec::is_blank(as_text(ByteView(buffer.data(), length)));
}

}  // namespace

bool english_now() { return app::ui_is_english(); }

std::string wallet_rule_line() { return app::paint(color::kGrey, app::rule_of("-", 40)); }

std::string wallet_box_rule() {
  return app::paint(color::kGrey, app::rule_of("─", 29));
}

void wallet_line(std::string_view c, std::string_view text) { app::out(app::paint(c, text) + "\n"); }

void wallet_balance_line(std::string_view caption, const BalanceReading& balance,
                         std::string_view label, bool english) {
  const std::string shown = balance_display(balance, label);
  app::out(app::paint(color::kGrey, caption) +
           app::paint(balance.known() ? color::kGreen : color::kGrey, shown) + "\n");
  // An empty text means there is nothing to explain, and the second line is left out.
  const std::string why = balance_failure_line(balance, english);
  if (!why.empty()) wallet_line(color::kGold, why);
}

void wallet_screen_header(std::string_view title) {
  app::clear_screen();
  wallet_line(color::kGrey, title);
  app::out(wallet_rule_line() + "\n");
}

void wallet_back_hint(bool english) {
  app::out(std::string(color::kGreen) + app::paint(color::kGreen, "ESC < ") +
           app::paint(color::kGold, kBack(english)) + std::string(color::kReset) + "\n");
}

Result<std::string> prompt_required_or_cancel(std::string_view prompt, app::PastedRows rows) {
  std::string line = ZUB_TRY(app::prompt_line(prompt, rows));
  // Only the end is trimmed; leading blanks stay in the returned line.
  line.resize(codec::trim_end(line).size());
  if (app::is_quit_word(line)) return fail(app::cancelled_error());
  return line;
}

// Reads a secret key by key. Blank entries are not accepted, so a successful result holds at least
// one character that is not white space.
Result<SecretBytes> read_secret_line() {
  platform::Terminal& t = app::term();
  ZUB_TRY(t.enter_raw());
  SecretBytes buffer(kSecretCapacity);
  std::size_t length = 0;
  app::KeyPresses keys;
  app::PromptScreen screen;
  // The loop sits in a lambda so that every way out of it, errors from ZUB_TRY included, still
  // reaches leave_raw below.
  auto run = [&]() -> Status {
    for (;;) {
      const platform::KeyEvent e = ZUB_TRY(keys.next());
      (void)screen.on_key(e.key);
      switch (e.key) {
        case Key::kBackspace:
          while (length > 0 && (buffer[length - 1] & 0xc0) == 0x80) buffer[--length] = 0;
          // The loop above has removed the continuation bytes (10xxxxxx); this removes the lead
          // byte or a plain ASCII character, so one press deletes one code point.
          if (length > 0) buffer[--length] = 0;
          break;
        case Key::kEnter:
          if (blank(buffer, length)) {
            // Typed blanks are dropped too, so the next attempt starts from an empty buffer.
            clear_buffer(buffer, length);
            break;
          }
          return {};
        case Key::kEsc:
          return fail(app::cancelled_error());
        case Key::kChar:
          if (!e.types_char()) break;  // no effect at a prompt, as in the line editor
          // A line break that arrives as a character also ends the entry; over a blank one it is
          // ignored.
          if (e.ch == '\n' || e.ch == '\r') {
            if (!blank(buffer, length)) return {};
            break;
          }
          append_utf8(buffer, length, e.ch == '\t' ? U' ' : e.ch);
          break;
        default:
          break;  // Tab, arrows, Delete, function keys
      }
    }
  };
  // The outcome is held back until raw mode has been left and the line ended. A failure to leave
  // raw mode is reported in preference to it.
  Status status = run();
  auto left = t.leave_raw();
  if (!left) return fail(std::move(left).error());
  (void)app::write_question("\n");
  if (!status) return fail(std::move(status).error());
  return SecretBytes(ByteView(buffer.data(), length));
}

Result<SecretBytes> wallet_password_prompt(std::string_view prompt) {
  return app::cancel_to_main_menu(app::prompt_secret(prompt));
}

Result<SecretBytes> wallet_password_confirm(std::string_view prompt,
                                            std::string_view confirm_prompt) {
  const bool english = english_now();
  for (;;) {
    ZUB_TRY(app::out_flush(prompt));
    SecretBytes first = ZUB_TRY(app::cancel_to_main_menu(read_secret_line()));
    // Checked before the second prompt, so nobody confirms a password that would be refused
    // anyway.
    if (!wallet_password_long_enough(first.text())) {
      wallet_line(color::kGold, fmt::format("{}: {} {} {}", kErrorLabel(english),
                                            kTooShort(english), kMinWalletPasswordBytes,
                                            kCharacters(english)));
      continue;
    }
    ZUB_TRY(app::out_flush(confirm_prompt));
    SecretBytes second = ZUB_TRY(app::cancel_to_main_menu(read_secret_line()));
    // The match ignores surrounding white space, but the entry is returned as typed; users of it
    // have to trim it, as wallet_password_bytes does.
    if (wallet_passwords_match(first.text(), second.text())) return first;
    wallet_line(color::kGold, fmt::format("{}: {}", kErrorLabel(english), kMismatch(english)));
  }
}

// The empty function selects the plain wait, without redrawing.
void wait_enter_continue() { wait_enter_continue({}); }

void wait_enter_continue(const std::function<void()>& draw_screen) {
  const std::string line = std::string(kEnterContinue(english_now())) + "\n";
  app::out(line);
  app::flush_quietly();
  if (!draw_screen) {
    (void)app::wait_enter_or_esc();
    return;
  }
  (void)app::wait_enter_or_esc([&] {
    // The caller's function draws only its own screen, so the Enter line has to be written again
    // after it.
    draw_screen();
    app::out(line);
    app::flush_quietly();
  });
}

// Turns a refused send into a shown message and success. Success passes through unchanged.
Status wallet_send_refusal_shown(Status sent) {
  if (sent) return sent;
  const Error& why = sent.error();
  // Cancelling and the end of input are not refusals: they go back to the caller unshown, and no
  // pause waits for a key.
  if (app::is_cancelled_error(why) || platform::is_input_ended(why)) return sent;
  wallet_line(color::kRed, fmt::format("{}: {}", kNotSent(english_now()), app::error_text(why)));
  wait_enter_continue();
  return {};
}

}  // namespace zub::wallet::screens
