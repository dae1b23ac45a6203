/*
 * Creates or restores the main profile through console prompts. Both flows collect a recovery key
 * and a checked password, then derive the record and replace the stored profile in one call, so
 * Esc at a prompt leaves the stored profile alone. The new-profile flow generates its key after
 * the password is agreed and then shows it; the restore flow reads a pasted key first. The paste
 * and password readers loop until the input passes, and their errors go straight up to the caller.
 * The password stays as typed until the call that derives the record, where it is trimmed.
 */
#include "profile/screens/flows.hpp"

#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/menu.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "platform/paths.hpp"
#include "profile/keys.hpp"
#include "profile/screens/key_view.hpp"
#include "profile/screens/look.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::profile::screens {
namespace {

using app::Text;

namespace flows_texts {
// Each pair holds the English text first and the Russian second; calling it with the english flag
// picks one.
constexpr Text kNewTitle{"ZUB — NEW PROFILE", "ZUB — НОВЫЙ ПРОФИЛЬ"};
constexpr Text kRestoreTitle{"ZUB — RESTORE PROFILE", "ZUB — ВОССТАНОВЛЕНИЕ ПРОФИЛЯ"};
constexpr Text kCreatePassword{"Create profile password: ", "Создайте пароль профиля: "};
constexpr Text kCreateNewPassword{"Create new profile password: ", "Создайте новый пароль профиля: "};
constexpr Text kConfirmPassword{"Confirm profile password: ", "Повторите пароль профиля: "};
constexpr Text kKeyTitle{"PROFILE KEY", "КЛЮЧ ПРОФИЛЯ"};
constexpr Text kCreated{"Profile created ✓ — save the profile key (zubprf…)",
                        "Профиль создан ✓ — сохраните ключ профиля (zubprf…)"};
constexpr Text kMasterKey{"MASTER KEY — without it profile recovery is impossible",
                          "MASTER KEY — без него восстановление профиля невозможно"};
constexpr Text kNotAccepted{"not accepted — re-enter the key", "не принято — повторите ввод ключа"};
constexpr Text kPaste{"Paste the profile key (zubprf…):", "Вставьте ключ профиля (zubprf…):"};
constexpr Text kAccepted{"accepted", "принято"};
constexpr Text kTooShort{"password must be at least", "пароль должен быть минимум"};
constexpr Text kCharacters{"characters", "символов"};
constexpr Text kMismatch{"passwords do not match", "пароли не совпадают"};
constexpr Text kBackupKept{"The previous profile file is kept as: ", "Прежний файл профиля сохранён: "};
}  // namespace flows_texts

// Counted in characters, not bytes: eight Cyrillic letters take 16 bytes in UTF-8 and just reach
// the limit, while four of them take 8 bytes and do not.
constexpr std::size_t kMinPasswordChars = 8;
// A console that cannot be read at all would otherwise make the paste loop endless.
constexpr int kMaxConsoleFailures = 3;

}  // namespace

// Gives a view into the typed buffer, not a copy, so the SecretBytes must outlive every use of the
// result.
std::string_view profile_password_text(const SecretBytes& typed) { return codec::trim(typed.text()); }

namespace {

// The paste screen down to its question.
std::string key_screen_head(std::string_view title, bool rejected, bool english) {
  std::string screen = title_line(title) + rule() + back_hint(english);
  if (rejected) screen += red_line("✗ " + std::string(flows_texts::kNotAccepted(english)));
  return screen;
}

std::string key_question(bool english) { return std::string(flows_texts::kPaste(english)) + "\n"; }

}  // namespace

// Draws the whole screen again, question included. The paste loop calls it once a key has parsed,
// because there the question is otherwise written by the hidden prompt.
Status profile_key_prompt(std::string_view title, bool rejected, bool accepted) {
  const bool english = app::ui_is_english();
  app::clear_screen();
  std::string screen = key_screen_head(title, rejected, english) + key_question(english);
  if (accepted) screen += green_line("✓ " + std::string(flows_texts::kAccepted(english)));
  return app::out_flush(screen);
}

Result<SecretBytes> profile_key_paste(std::string_view title) {
  bool rejected = false;
  int console_failures = 0;
  for (;;) {
    // Read again on each pass, so a redraw follows the current interface language.
    const bool english = app::ui_is_english();
    app::clear_screen();
    ZUB_TRY(app::out_flush(key_screen_head(title, rejected, english)));
    // The question is the hidden prompt's own, written once paste mode is on. The key screen
    // breaks the key where each row ends; a copy of its rows is the key whole.
    auto typed = app::prompt_secret(key_question(english), app::PastedRows::joined);
    if (!typed) {
      if (typed.error().message() == app::kCancelled) return std::unexpected(app::cancelled_error());
      // The first and second failures in a row redraw the screen with the refusal line; the third
      // gives the caller the console's own error.
      if (++console_failures >= kMaxConsoleFailures) return std::unexpected(typed.error());
      rejected = true;
      continue;
    }
    // Any text that was read breaks the run: two failures, a bad key and two more failures still
    // leave the loop asking.
    console_failures = 0;
    auto parsed = wallet::profile_recovery_key_parse(typed->text());
    // The raw paste is wiped before its result is looked at, so a refused key does not stay in
    // memory during the next attempt.
    typed->wipe();
    if (!parsed) {
      rejected = true;
      continue;
    }
    ZUB_TRY(profile_key_prompt(title, false, true));
    return std::move(*parsed);
  }
}

Result<SecretBytes> profile_password_rules(std::string_view entry_prompt,
                                           std::string_view confirm_prompt) {
  const bool english = app::ui_is_english();
  const std::string label(kErrorLabel(english));
  for (;;) {
    SecretBytes first = ZUB_TRY(app::prompt_secret(entry_prompt));
    // The file is keyed with the trimmed text, so that is the text the rule must hold for:
    // eight blanks would otherwise make an empty password.
    if (codec::utf8_char_count(profile_password_text(first)) < kMinPasswordChars) {
      // With the English texts this reads "error: password must be at least 8 characters". The
      // confirmation is not asked for a password that is too short.
      app::out(red_line(fmt::format("{}: {} {} {}", label, flows_texts::kTooShort(english),
                                    kMinPasswordChars, flows_texts::kCharacters(english))));
      app::flush_quietly();
      continue;
    }
    const SecretBytes second = ZUB_TRY(app::prompt_secret(confirm_prompt));
    // The two entries are compared as typed, blanks included: "password1" and "password1" with a
    // trailing blank do not match, though both trim to the same text. After a mismatch both are
    // asked again.
    if (equal_constant_time(first, second)) return first;
    app::out(red_line(fmt::format("{}: {}", label, flows_texts::kMismatch(english))));
    app::flush_quietly();
  }
}

Result<MainProfile> profile_new_screen() {
  const bool english = app::ui_is_english();
  app::clear_screen();
  app::out(title_line(flows_texts::kNewTitle(english)) + rule() + rule() + back_hint(english));
  app::flush_quietly();
  const SecretBytes password = ZUB_TRY(profile_password_rules(flows_texts::kCreatePassword(english),
                                                              flows_texts::kConfirmPassword(english)));
  const SecretBytes key = ZUB_TRY(wallet::recovery_key_generate(wallet::RecoveryKeyKind::profile));
  // Stays empty unless the replacing call reports where it kept an earlier profile file; the
  // notice below depends on it.
  std::optional<std::filesystem::path> backup;
  MainProfile profile =
      ZUB_TRY(profile_derive_and_replace(key.text(), profile_password_text(password), &backup));
  // Reached only after the profile has been replaced without error, so a cancelled or failed
  // attempt leaves the flag as it was.
  app::logout_flag_clear();
  std::string header = title_line(flows_texts::kKeyTitle(english)) + green_line(flows_texts::kCreated(english)) +
                       rule() + red_line("! " + std::string(flows_texts::kMasterKey(english))) + rule();
  // The path can hold any characters a folder name allows, so control characters are filtered out
  // before it reaches the terminal.
  if (backup)
    header += app::paint(app::color::kGold, std::string(flows_texts::kBackupKept(english)) +
                                                codec::filter_control_chars(platform::path_text(*backup))) +
              "\n";
  ZUB_TRY(key_toggle_view(english, header, profile.seed_phrase.text()));
  return profile;
}

Result<MainProfile> profile_restore_screen() {
  const bool english = app::ui_is_english();
  const std::string_view title = flows_texts::kRestoreTitle(english);
  app::clear_screen();
  app::out(title_line(title) + rule() + back_hint(english));
  app::flush_quietly();
  // This reader clears the screen and draws the title itself on each pass, so it needs the title
  // passed in.
  const SecretBytes key = ZUB_TRY(profile_key_paste(title));
  const SecretBytes password = ZUB_TRY(profile_password_rules(flows_texts::kCreateNewPassword(english),
                                                              flows_texts::kConfirmPassword(english)));
  MainProfile profile = ZUB_TRY(profile_derive_and_replace(key.text(), profile_password_text(password)));
  app::logout_flag_clear();
  return profile;
}

}  // namespace zub::profile::screens
