#include "app/interactive.hpp"

#include <utility>

#include "app/console.hpp"
#include "app/idle.hpp"
#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/main_menu.hpp"
#include "app/menu.hpp"
#include "app/node_api.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/sections.hpp"
#include "app/shell.hpp"
#include "app/start_screen.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "platform/checkpoints.hpp"
#include "platform/console_mode.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::app {
namespace {

namespace interactive_texts {
constexpr Text kProfile{"Profile", "Профиль"};
constexpr Text kWallet{"Wallet", "Кошелёк"};
constexpr Text kChat{"Sessions & Chat", "Сессии и чат"};
constexpr Text kStorage{"Storage", "Хранилище"};
constexpr Text kFiles{"Files", "Файлы"};
constexpr Text kNft{"NFT", "NFT"};
constexpr Text kMining{"Mining", "Майнинг"};
constexpr Text kMyNode{"My node", "Моя нода"};
constexpr Text kSettings{"Settings & Help", "Настройки и помощь"};
constexpr Text kNotes{"Notes", "Заметки"};
constexpr Text kQip{"QIP", "QIP"};
constexpr Text kLogout{"Profile logout", "Выход из профиля"};
constexpr Text kUnknown{"unknown command", "неизвестная команда"};
constexpr Text kLoggedOut{"Profile logged out. Next login requires the profile key (zubprf…).",
                          "Вы вышли из профиля. Следующий вход: только по ключу профиля (zubprf…)."};
constexpr Text kConfirmLogout{"Log out of this profile?", "Выйти из профиля?"};
constexpr Text kLogoutPassword{"After a logout the password no longer opens this profile.",
                               "После выхода пароль больше не открывает этот профиль."};
constexpr Text kLogoutKey{"The next login needs the profile key (zubprf…).",
                          "Для следующего входа нужен ключ профиля (zubprf…)."};
constexpr Text kConfirmLogoutYes{"Yes, log out", "Да, выйти из профиля"};
constexpr Text kConfirmLogoutNo{"No, go back", "Нет, вернуться назад"};
}  // namespace interactive_texts

using platform::Key;

struct ShellState {
  std::string chat_link;
  std::string relay_base;
  std::string node_id = "node1";
  std::string profile_slot = "default";
  MainProfilePtr main_profile;
  BurnerProfilePtr burner_profile;
  bool english = true;
  NodeLinkStatus link_status;
  std::string last_choice;
  // What the main menu shows on its input row when it comes back (an answer it did not know).
  std::string notice;

  // The chat session belongs to the profile that opened it: a profile is taken up and let go only
  // here, and the chat session ends with it, on every way out of the console too.
  ShellState() = default;
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;
  ~ShellState() {
    if (main_profile || burner_profile) leave_profile();
  }
  void leave_profile() {
    plugins().chat_session_end();
    main_profile.reset();
    burner_profile.reset();
  }
  void enter_profile(MainProfilePtr profile) {
    leave_profile();
    main_profile = std::move(profile);
  }
};

// The words that are the dispatcher's global switches, not the interactive mode's own.
std::vector<std::string> own_words(const std::vector<std::string>& words) {
  std::vector<std::string> own;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--json" || w == "--insecure" || w == "--no-proxy" || w.starts_with("--proxy=")) continue;
    if (w == "--proxy") {
      ++i;
      continue;
    }
    own.push_back(w);
  }
  return own;
}

Status open_burner(ShellState& s) {
  auto burner = ZUB_TRY(plugins().profile.burner_profile_open(s.node_id, s.profile_slot,
                                                              *s.main_profile, s.english));
  s.burner_profile = std::move(burner);
  return {};
}

SectionContext context_of(ShellState& s) {
  SectionContext context{s.chat_link, s.relay_base, s.main_profile.get(), s.english, {}, {}};
  if (s.burner_profile) {
    context.burner_name = s.burner_profile->anon_name();
    context.burner_badge = s.burner_profile->badge();
  }
  return context;
}

Status run_plugin(const SectionFn& fn, ShellState& s) {
  auto ctx = context_of(s);
  return fn(ctx);
}

// A logout cannot be undone with the password, so it is confirmed first, in the form of the
// start screen's leave confirmation: "1" confirms, "2" or Esc goes back.
Result<bool> logout_confirmation(bool english) {
  namespace t = interactive_texts;
  return confirm_one_or_two({t::kConfirmLogout(english), t::kLogoutPassword(english), t::kLogoutKey(english)},
                            t::kConfirmLogoutYes(english), t::kConfirmLogoutNo(english));
}

// Logout; an error ends the mode (a failed re-login).
Status logout(ShellState& s) {
  auto written = secure_fs::write_atomic_owner_only(logout_flag_path(), as_bytes(kLogoutMarker));
  if (!written) {
    section_error_screen(s.english, interactive_texts::kLogout(s.english), written.error());
    return {};
  }
  out("\n" + std::string(interactive_texts::kLoggedOut(s.english)) + "\n\n");
  flush_quietly();
  pause_enter_continue(s.english);
  s.leave_profile();
  auto next = ZUB_TRY(start_menu_screen());
  s.enter_profile(std::move(next));
  s.english = ui_is_english();
  ZUB_TRY(open_burner(s));
  idle_touch();
  return {};
}

// The notice goes to the screen the program was started from: the full-screen mode is left
// first, since the program ends right after it and would take the notice along.
Status session_expired(ShellState& s, const InteractiveFrame& frame) {
  if (frame.close_screen) frame.close_screen();
  out("\n" + paint(color::kGrey, idle_expired_notice(idle_timeout_secs())) + "\n");
  flush_quietly();
  s.leave_profile();
  return fail("session_expired");
}

enum class Pass { kContinue, kExit };

Result<Pass> dispatch(ShellState& s, std::string_view answer) {
  auto& p = plugins();
  bool en = s.english;
  auto report = [&](Text name, Status status) {
    if (!status) section_error_screen(s.english, name(s.english), status.error());
  };
  if (answer == "logout" || answer == "Ctrl+C" || answer == "ctrl+c") {
    if (ZUB_TRY(logout_confirmation(s.english))) ZUB_TRY(logout(s));
  } else if (answer == "esc" || answer == "0") {
    return Pass::kExit;
  } else if (answer == "1") {
    auto replaced = p.profile.profile_overview_screen(*s.main_profile);
    if (!replaced) {
      report(interactive_texts::kProfile, std::unexpected(replaced.error()));
    } else if (*replaced) {
      s.enter_profile(std::move(*replaced));
      report(interactive_texts::kProfile, open_burner(s));
    }
  } else if (answer == "2") {
    report(interactive_texts::kWallet, wallet_section(s.chat_link));
  } else if (answer == "3") {
    report(interactive_texts::kChat, run_plugin(p.chat, s));
  } else if (answer == "4") {
    report(interactive_texts::kStorage, run_plugin(p.storage, s));
  } else if (answer == "5" || answer == "F" || answer == "f") {
    report(interactive_texts::kFiles, run_plugin(p.secure_files, s));
  } else if (answer == "6" || answer == "N" || answer == "n") {
    report(interactive_texts::kNft, run_plugin(p.nft, s));
  } else if (answer == "7") {
    report(interactive_texts::kMining, run_plugin(p.mining, s));
  } else if (answer == "8") {
    report(interactive_texts::kMyNode, my_node_section(s.chat_link));
  } else if (answer == "9" || answer == "S" || answer == "s") {
    report(interactive_texts::kSettings, settings_help_screen(s.english));
  } else if (answer == "Z" || answer == "z") {
    report(interactive_texts::kNotes, run_plugin(p.notes, s));
  } else if (answer == "X" || answer == "x") {
    report(interactive_texts::kQip, qip_section(s.chat_link, *s.main_profile));
  } else {
    s.notice = interactive_texts::kUnknown(en);
  }
  return Pass::kContinue;
}

}  // namespace

std::string idle_expired_notice(std::uint64_t secs) {
  return fmt::format("[!] Session expired after {}s of inactivity. Re-authenticate to continue.", secs);
}

Status interactive_main(const std::vector<std::string>& words, const InteractiveFrame& frame) {
  Status ended = interactive_main_with(words, frame);
  // Whatever way the mode ended, no copy of a screen that showed a key stays in memory.
  screen_forget();
  return ended;
}

Status interactive_main_with(const std::vector<std::string>& words, const InteractiveFrame& frame) {
  ShellState s;
  auto own = own_words(words);
  for (const auto& w : own) {
    if (w == "--verify") {
      plugins().release_sha_display(ui_is_english());
      return {};
    }
  }
  // From here to its end the console owns the terminal's mode: nothing typed is echoed, between
  // its screens as within them, and each screen takes only the keys typed once it waits.
  const platform::ConsoleOwnsMode owns_mode;
  // The check comes before any screen: its refusal and its warnings (a release accepted on a
  // local manifest) are printed where the program was started and stay there.
  ZUB_TRY(plugins().integrity_task());
  if (frame.open_screen) frame.open_screen();
  {
    // Until the first question is asked (the splash, then the node check, which may wait seconds
    // on a slow network) keys typed are not echoed on the screen (the console's quiet mode) and
    // answer nothing (the question passes them over at its first look).
    if (frame.splash) frame.splash();

    std::optional<std::string> link_word;
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (own[i] == "--profile-slot") {
        if (i + 1 < own.size()) {
          std::string slot(codec::trim(own[i + 1]));
          if (!slot.empty()) s.profile_slot = slot;
        }
        ++i;
        continue;
      }
      link_word = own[i];
    }
    if (link_word) {
      s.chat_link = *link_word;
    } else {
      std::string base = public_web_origin();
      s.chat_link = chat_link_url(base);
      platform::checkpoint("start-node-check");
      (void)node_health_ok_for_discovery(base);  // the same text either way
    }
  }
  // The screens read Ctrl+C as a key (the main menu's logout); outside the console, and until
  // here, it stays the interrupt that ends the program.
  platform::terminal_signal_keys_as_keys(true);

  ZUB_TRY(ui_lang_first_run_choice());
  s.relay_base = ZUB_TRY(node_relay_base(s.chat_link));
  s.node_id = relay_node_id(s.relay_base);
  auto first = ZUB_TRY(start_menu_screen());
  s.enter_profile(std::move(first));
  s.english = ui_is_english();
  ZUB_TRY(open_burner(s));
  idle_touch();

  for (;;) {
    if (idle_expired()) return session_expired(s, frame);
    s.link_status = node_link_probe(chat_base_url(s.chat_link));
    s.last_choice = ZUB_TRY(main_menu_screen(*s.main_profile, s.burner_profile.get(), s.link_status,
                                             s.english, std::exchange(s.notice, std::string())));
    // A menu left waiting is idle time too: an answer given after the limit opens nothing.
    if (idle_expired()) return session_expired(s, frame);
    idle_touch();
    auto pass = ZUB_TRY(dispatch(s, codec::trim(s.last_choice)));
    if (pass == Pass::kExit) return {};
  }
}

}  // namespace zub::app
