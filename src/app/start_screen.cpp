#include "app/start_screen.hpp"

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/status_line.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "platform/paths.hpp"
#include "secure_fs/backup.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::app {
namespace {

using platform::Key;

namespace start_screen_texts {
constexpr Text kCreateNew{"Create new", "Создать новый"};
constexpr Text kImport{"Import", "Импортировать"};
constexpr Text kExit{"Exit", "Выход"};
constexpr Text kOpenCurrent{"Open current profile", "Войти в текущий профиль"};
constexpr Text kCreateNewProfile{"Create new profile", "Создать новый профиль"};
constexpr Text kLoginSeed{"Login with profile key (zubprf…)", "Войти по ключу профиля (zubprf…)"};
constexpr Text kFound{"Local profile found", "Локальный профиль найден"};
constexpr Text kNotFound{"Local profile not found", "Локальный профиль не найден"};
constexpr Text kAdvice{"Create a new profile or restore access with the profile key (zubprf…)",
                       "Создайте новый профиль или восстановите доступ по ключу профиля (zubprf…)"};
constexpr Text kError{"error", "ошибка"};
constexpr Text kUnknown{"unknown command", "неизвестная команда"};
constexpr Text kLoginTitle{"ZUB — LOGIN", "ZUB — ВХОД"};
constexpr Text kEnterPassword{"Enter profile password", "Введите пароль профиля"};
constexpr Text kAttempt{"attempt", "попытка"};
constexpr Text kPasswordPrompt{"Profile password: ", "Пароль профиля: "};
constexpr Text kWrongPassword{"wrong password", "неверный пароль"};
constexpr Text kTooMany{
    "The profile password was entered wrongly too many times. Enter the profile key (zubprf…) to "
    "restore access.",
    "Пароль профиля введён неверно слишком много раз. Введите ключ профиля (zubprf…), чтобы "
    "восстановить доступ."};
constexpr Text kResetTitle{"ZUB — RESET PASSWORD", "ZUB — СБРОС ПАРОЛЯ"};
constexpr Text kNewPassword{"Create new profile password: ", "Создайте новый пароль профиля: "};
constexpr Text kConfirmPassword{"Confirm profile password: ", "Повторите пароль профиля: "};
constexpr Text kPasswordUpdated{"Password updated.", "Пароль обновлён."};
constexpr Text kConfirmLeave{"Confirm leaving the current profile?", "Подтвердить выход из профиля?"};
constexpr Text kConfirmYes{"Yes, create a new profile", "Да, создать новый профиль"};
constexpr Text kConfirmNo{"No, go back", "Нет, вернуться назад"};
constexpr Text kDeviceMismatch{"profile is bound to another device/media",
                               "профиль привязан к другому устройству/носителю"};
constexpr Text kBack{"Back", "Назад"};
}  // namespace start_screen_texts

constexpr int kMaxAttempts = 5;

ProfileServices& svc() { return plugins().profile; }

std::string back_hint(bool english) {
  return std::string(color::kGreen) + "ESC < " + std::string(color::kGold) +
         std::string(start_screen_texts::kBack(english)) + std::string(color::kReset);
}

void error_line(bool english, std::string_view message) {
  out(paint(color::kRed, std::string(start_screen_texts::kError(english)) + ": " + std::string(message)));
  out("\n");
  flush_quietly();
  hold_screen(std::chrono::milliseconds(2000));
}

// A flow that failed (a profile not written, a restore refused): the whole reason, which stays
// until the user has read it and pressed Enter or Esc.
void failure_line(bool english, const Error& error) {
  out(paint(color::kRed, std::string(start_screen_texts::kError(english)) + ": " +
                             error_text(error)));
  out("\n");
  pause_enter_continue(english);
}

struct Situation {
  bool english;
  bool profile;
  bool logout_flag;
};

std::vector<MenuItem> start_items(const Situation& s) {
  bool en = s.english;
  if (!s.profile)
    return {{"1", std::string(start_screen_texts::kCreateNew(en)), ""},
            {"2", std::string(start_screen_texts::kImport(en)), ""},
            {"3", "EN/RU", ""},
            {"0", std::string(start_screen_texts::kExit(en)), ""}};
  if (!s.logout_flag)
    return {{"1", std::string(start_screen_texts::kOpenCurrent(en)), ""},
            {"2", std::string(start_screen_texts::kCreateNewProfile(en)), ""},
            {"3", std::string(start_screen_texts::kImport(en)), ""},
            {"4", "EN/RU", ""},
            {"0", std::string(start_screen_texts::kExit(en)), ""}};
  return {{"1", std::string(start_screen_texts::kLoginSeed(en)), ""},
          {"2", std::string(start_screen_texts::kCreateNewProfile(en)), ""},
          {"3", "EN/RU", ""},
          {"0", std::string(start_screen_texts::kExit(en)), ""}};
}

void draw_start(const Situation& s, const std::vector<MenuItem>& items) {
  clear_screen();
  // The same rows whatever the window: a window too low for all shows what the layout keeps in
  // view (the title first) and counts the rest. The version and the status line share the first
  // row where the window is wide enough for both.
  const std::string rule = paint(color::kDim, std::string("  ") + rule_of("─", 29)) + "\n";
  out("\n");
  // Paragraphs unbroken: the writer breaks them at the width the screen is laid out in.
  out("  " + paint(color::kDim, "ZUB  v" ZUB_CLI_VERSION) + "  " + shell_status_line(std::nullopt) + "\n");
  // The release page is an address to copy: whole, or not at all in a low window's view.
  out(paint(color::kDim, "  " + value_rows(public_web_host() + "/releases")) + "\n");
  out("\n");
  out(rule);
  out(s.profile ? "  " + paint(color::kGreen, start_screen_texts::kFound(s.english)) + "\n"
                : "  " + paint(color::kRed, start_screen_texts::kNotFound(s.english)) + "\n");
  if (!s.profile) out("  " + paint(color::kDim, start_screen_texts::kAdvice(s.english)) + "\n");
  out(rule);
  menu_rows_under(rule + "\n");
  menu_render(items, kNoBackRow, false, 0);
  flush_quietly();
}

// The device check after a password login.
Result<MainProfilePtr> device_check(bool english, MainProfilePtr profile) {
  auto binding = profile->device_binding();
  if (!binding || !binding->enabled) return profile;
  auto hash = svc().profile_device_binding(*profile);
  std::optional<Error> problem;
  if (!hash)
    problem = hash.error();
  else if (*hash != binding->device_hash)
    problem = Error(std::string(start_screen_texts::kDeviceMismatch(english)) + ": " + binding->label);
  if (!problem) return profile;
  out(paint(color::kRed, error_text(*problem)));
  out("\n");
  flush_quietly();
  pause_enter_continue(english);
  profile.reset();
  return fail("profile device binding rejected");
}

// After five wrong passwords. Success: the new profile. Failure: shown; the login comes back.
std::optional<MainProfilePtr> password_reset(bool english) {
  clear_screen();
  out(paint(color::kGrey, start_screen_texts::kResetTitle(english)) + "\n");
  out(paint(color::kGrey, rule_of("-", 40)) + "\n");
  out(back_hint(english) + "\n");
  flush_quietly();
  auto run = [&]() -> Result<MainProfilePtr> {
    auto secret = ZUB_TRY(svc().profile_key_paste(start_screen_texts::kResetTitle(english)));
    auto password = ZUB_TRY(svc().profile_password_rules(start_screen_texts::kNewPassword(english),
                                                         start_screen_texts::kConfirmPassword(english)));
    return svc().profile_derive_and_save(secret, password);
  };
  auto profile = run();
  if (profile) {
    logout_flag_clear();
    out("\n" + paint(color::kGreen, start_screen_texts::kPasswordUpdated(english)) + "\n");
    flush_quietly();
    hold_screen(std::chrono::milliseconds(1000));
    return std::move(*profile);
  }
  if (is_cancelled_error(profile.error()))
    error_line(english, codec::shown_line(profile.error().message()));
  else
    failure_line(english, profile.error());
  return std::nullopt;
}

// none: back to the start menu.
Result<std::optional<MainProfilePtr>> password_login(bool english) {
  int attempt = 1;
  int prompt_failures = 0;
  for (;;) {
    clear_screen();
    out(paint(color::kGrey, start_screen_texts::kLoginTitle(english)) + "\n");
    out(paint(color::kGrey, rule_of("-", 40)) + "\n");
    out(paint(color::kGreen, start_screen_texts::kFound(english)) + "\n");
    out(std::string(start_screen_texts::kEnterPassword(english)) + "\n");
    out(std::string(color::kDim) + std::string(start_screen_texts::kAttempt(english)) +
        fmt::format(" {}/{} · ", attempt, kMaxAttempts) + back_hint(english) + "\n");
    flush_quietly();
    auto password = prompt_secret(start_screen_texts::kPasswordPrompt(english));
    if (!password) {
      if (password.error().message() == kCancelled) return std::optional<MainProfilePtr>();
      // The screen is drawn again after a failed prompt, but a console that cannot be read at
      // all (end of input, no terminal) would make that a loop without end.
      if (++prompt_failures >= 3) return std::unexpected(password.error());
      continue;
    }
    prompt_failures = 0;
    std::string_view typed = codec::trim(password->text());
    auto loaded = svc().profile_load(typed);
    password->wipe();
    if (loaded) {
      auto checked = ZUB_TRY(device_check(english, std::move(*loaded)));
      return std::optional<MainProfilePtr>(std::move(checked));
    }
    out(paint(color::kRed, start_screen_texts::kWrongPassword(english)) + "\n");
    flush_quietly();
    if (attempt < kMaxAttempts) {
      hold_screen(std::chrono::milliseconds(500L * attempt));
      ++attempt;
      continue;
    }
    out(paint(color::kRed, start_screen_texts::kTooMany(english)) + "\n");
    flush_quietly();
    hold_screen(std::chrono::milliseconds(1000));
    if (auto profile = password_reset(english)) return std::optional<MainProfilePtr>(std::move(*profile));
    attempt = 1;
  }
}

// "1" confirms (true), "2" or Esc cancels (false).
Result<bool> leave_confirmation(bool english) {
  namespace t = start_screen_texts;
  return confirm_one_or_two({t::kConfirmLeave(english)}, t::kConfirmYes(english), t::kConfirmNo(english));
}

// After the leave confirmation. The file of the profile's name directly in the data folder is
// removed, as the leave confirmation always has; it is the profile itself when the profile folder
// is the data folder, so it is copied first ("main_profile.enc.bak-YYYYmmdd-HHMMSS", the state
// files' backup helper), and without a copy nothing is removed. The new-profile screen copies the profile file
// it replaces in the same way.
// The largest profile file the profile services read.
constexpr std::uint64_t kProfileFileCap = 1048576;

Result<MainProfilePtr> leave_current_profile() {
  const std::filesystem::path root_file = secure_fs::data_dir() / "main_profile.enc";
  auto copied = secure_fs::backup_beside(root_file, kProfileFileCap);
  if (!copied) return std::unexpected(Error(fmt::format("back up {}: {}", secure_fs::quoted_path(root_file),
                                                        copied.error().render())));
  std::error_code ec;
  std::filesystem::remove(root_file, ec);
  return svc().profile_new_screen();
}

}  // namespace

Result<MainProfilePtr> start_menu_screen() {
  for (;;) {
    Situation s{ui_is_english(), svc().profile_exists(), false};
    if (s.profile) {
      std::error_code ec;
      s.logout_flag = std::filesystem::exists(logout_flag_path(), ec);
    }
    auto items = start_items(s);
    draw_start(s, items);
    std::string answer = ZUB_TRY(menu_select(items, "back"));
    std::string_view key = codec::trim(answer);
    bool en = s.english;
    if (key.size() != 1 || key[0] < '0' || key[0] > '4' || (key == "4" && !s.profile)) {
      error_line(en, start_screen_texts::kUnknown(en));
      continue;
    }
    // A login, a new profile and a restore write into the profile's folders: those are judged
    // before anything is asked or a key shown, and a refused one is said here.
    const bool language = key == "4" || (key == "3" && (s.logout_flag || !s.profile));
    if (key != "0" && !language) {
      if (Status refused = svc().profile_folders_refused(); !refused) {
        failure_line(en, refused.error());
        continue;
      }
    }
    Result<MainProfilePtr> sub = fail(cancelled_error());
    bool flag_login = false;
    switch (key[0]) {
      case '0':
        // Leaving here ends the interactive mode as a user cancel: the dispatcher then restores
        // the terminal, releases its locks and exits with code 0.
        return fail(cancelled_error());
      case '1':
        if (s.logout_flag) {
          sub = svc().profile_restore_screen();
          flag_login = true;
        } else if (s.profile) {
          auto login = password_login(en);
          if (!login) return std::unexpected(login.error());
          if (!*login) continue;
          return std::move(**login);
        } else {
          sub = svc().profile_new_screen();
        }
        break;
      case '2':
        if (s.profile) {
          auto confirmed = leave_confirmation(en);
          if (!confirmed) {
            sub = std::unexpected(confirmed.error());
          } else if (*confirmed) {
            sub = leave_current_profile();
          }
        } else {
          sub = svc().profile_restore_screen();
        }
        break;
      case '3':
        if (s.logout_flag || !s.profile) {
          ui_lang_store(!en);
          continue;
        }
        sub = svc().profile_restore_screen();
        break;
      case '4':
        ui_lang_store(!en);
        continue;
    }
    if (sub) {
      if (flag_login) logout_flag_clear();
      return std::move(*sub);
    }
    const std::string& message = sub.error().message();
    if (is_quit_word(message) || message == kCancelled) continue;
    failure_line(en, sub.error());
  }
}

}  // namespace zub::app
