// What an action wrote last is in view once it waits, in a real terminal (tmux): a vault made or
// given a file, a wallet's history and a wallet's balance read again, each answered in a window too
// low for all of its screen, in English and in Russian. The view ends at the screen's newest rows
// (the outcome, and the pause under it where there is one), what scrolled above counted; no row of
// the outcome is left counted below, whatever value (a path, an address) came before it.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/pane.hpp"
#include "support/honest_node.hpp"
#include "support/ports.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace newest_rows {

std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// The rows the head counts on one side ("↑ 4 rows", "↓ строк: 2", "↑ 3 ↓ 5 rows", "строк: ↑ 3 ↓ 5");
// a menu's items ("↓ 2 more") aside.
std::size_t rows_counted(const std::string& screen, bool below) {
  static const std::regex one(R"(^ *(↑|↓) (?:(\d+) rows?|строк: (\d+)) *$)");
  static const std::regex both(R"(^ *(?:строк: )?↑ (\d+) ↓ (\d+)(?: rows)? *$)");
  std::size_t n = 0;
  for (const std::string& row : lines_of(screen)) {
    std::smatch m;
    if (std::regex_match(row, m, both)) {
      n += std::stoul(m[below ? 2 : 1].str());
    } else if (std::regex_match(row, m, one) && (m[1].str() == "↓") == below) {
      n += std::stoul(m[2].matched ? m[2].str() : m[3].str());
    }
  }
  return n;
}

// A question and the answer typed at it, in each language.
struct Step {
  const char* en_asked;
  const char* ru_asked;
  std::string answer;
  bool confirms = false;  // the answer counts once the question was seen
};

struct Case {
  const char* name;
  bool russian;
  bool honest_node;  // the wallet's node; else the node can't be reached (a vault made offline)
  int cols, rows;
  // The way from the main menu to the question the action answers, in a window of 100x32.
  std::vector<Step> way;
  // The action: answered in the low window.
  Step action;
  // The outcome's last words, and the pause under it (none for a menu drawn again).
  const char* en_outcome;
  const char* ru_outcome;
  const char* en_pause;
  const char* ru_pause;
};

const std::string kInput = "quarterly_report.txt";

std::vector<Step> new_vault_way(const std::string& vaults) {
  return {{"choose section:", "выбери раздел:", "4"},
          {"Local storage", "Локальное хранилище", "1"},
          {"Create new Vault", "Открыть локальный Vault", "1"},
          {"Vault folder [", "Папка vault [", vaults},
          {"Vault name (/random):", "Имя vault (/random):", "newest"},
          {"Vault size in GB:", "Размер vault в GB:", "1"},
          {"Label:", "Метка:", ""},
          {"Create offline", "Создать offline", "1"},
          {"Vault password:", "Пароль vault:", "vault-password-1", true}};
}

TEST(NewestRowsE2E, AfterAnActionTheViewEndsAtItsNewestRows) {
  REQUIRE_TMUX();
  const Step repeat{"Repeat vault password:", "Повторите пароль vault:", "vault-password-1"};
  const char* sync_en = "the CLI will sync it with the node";
  const char* sync_ru = "CLI синхронизирует его с нодой";
  std::vector<Case> cases;
  for (const bool russian : {false, true}) {
    cases.push_back({"vault create", russian, false, 30, 16, {}, repeat, sync_en, sync_ru, "[Enter]", "[Enter]"});
    cases.push_back({"vault add", russian, false, 30, 10, {}, {"Input file path:", "Путь входного файла:", ""},
                     sync_en, sync_ru, "[Enter]", "[Enter]"});
    cases.push_back({"wallet history", russian, true, 30, 10,
                     {{"choose section:", "выбери раздел:", "2"},
                      {"Transaction history", "История операций", "3"},
                      {"Address by hand", "Адрес вручную", "1"}},
                     {"Address:", "Адрес:", honest::kPartnerAddress},
                     // The last transaction's short hash.
                     "0xb9d2f4a6...e3a5c7", "0xb9d2f4a6...e3a5c7", "Enter to continue...", "Enter для продолжения..."});
    cases.push_back({"wallet refresh balance", russian, true, 30, 10,
                     {{"choose section:", "выбери раздел:", "2"},
                      {"Multi Wallet BIP", "Multi Wallet BIP", "1"},
                      {"Not created", "Не создан", "2"},
                      {"Create ZUB Wallet password", "пароль ZUB Wallet", "wallet-password-1"},
                      {"Confirm ZUB Wallet password:", "Повторите пароль ZUB Wallet:", "wallet-password-1"},
                      {"Show key", "Показать ключ", "Escape"}},
                     {"Refresh balance", "Обновить баланс", "1"},
                     "1250000.5", "1250000.5", nullptr, nullptr});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.russian ? " (ru)" : " (en)") + " at " + std::to_string(c.cols) + "x" +
                 std::to_string(c.rows));
    HonestNode node;
    const ClosedPort closed;
    Pane pane(100, 32);
    std::ofstream(pane.data() / "ui_lang.txt") << (c.russian ? "ru" : "en");
    const std::string vaults = pane.temp() + "/vaults";
    std::filesystem::create_directories(vaults);
    const std::string input = pane.temp() + "/" + kInput;
    std::ofstream(input) << "quarterly numbers\n";
    if (c.honest_node)
      pane.start(ZUB_E2E_CLI, shell_quote(node.chat_link()), node.console_env());
    else
      pane.start(ZUB_E2E_CLI, "", "ZUB_NODE_URL=" + shell_quote(closed.url()) + " ");
    auto ask = [&](const Step& step) {
      const std::string asked = c.russian ? step.ru_asked : step.en_asked;
      if (step.answer == "Escape") {
        ASSERT_TRUE(pane.waits_for_key_at(asked)) << pane.screen();
        pane.keys("Escape");
      } else if (step.confirms) {
        ASSERT_NO_FATAL_FAILURE(confirm_prompt(pane, asked, step.answer));
      } else {
        ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, asked, step.answer));
      }
    };
    std::vector<Step> way = {{"Local profile not found", "Локальный профиль не найден", "1"},
                             {"Create profile password:", "Создайте пароль профиля:", "profile-password"},
                             {"Confirm profile password:", "Повторите пароль профиля:", "profile-password"},
                             {"Show key", "Показать ключ", "Escape"}};
    const bool adds = std::string(c.name) == "vault add";
    if (adds || std::string(c.name) == "vault create")
      for (const Step& step : new_vault_way(vaults)) way.push_back(step);
    if (adds) {
      way.push_back(repeat);
      way.push_back({"[Enter]", "[Enter]", ""});
      way.push_back({"Disconnect vault", "Отключить vault", "3"});
    }
    for (const Step& step : c.way) way.push_back(step);
    for (const Step& step : way) ASSERT_NO_FATAL_FAILURE(ask(step));
    const std::string asked = c.russian ? c.action.ru_asked : c.action.en_asked;
    ASSERT_TRUE(pane.waits_for_key_at(asked)) << pane.screen();

    // The window made low while the question waits; then the answer, and the screen once the
    // program waits for its next key.
    PaneControl control(pane);
    control.resize(static_cast<std::size_t>(c.cols), static_cast<std::size_t>(c.rows));
    ASSERT_TRUE(control.settle_after_resize(static_cast<std::size_t>(c.cols), static_cast<std::size_t>(c.rows)));
    const auto before = control.mark();
    control.line(adds ? input : c.action.answer);
    ASSERT_TRUE(control.settle_after_input(before)) << "a hang after the answer";
    const char* pause = c.russian ? c.ru_pause : c.en_pause;
    const std::string shown = control.screen();
    std::cout << c.name << (c.russian ? " (ru)" : " (en)") << ":\n" << shown << "\n";

    const std::string words = screen_words(shown);
    EXPECT_EQ(rows_counted(shown, true), 0u) << "rows of the outcome left below the view\n" << shown;
    EXPECT_GT(rows_counted(shown, false), 0u) << "the window shows all: nothing for the case to hold\n" << shown;
    EXPECT_NE(words.find(c.russian ? c.ru_outcome : c.en_outcome), std::string::npos)
        << "the outcome is not in view\n" << shown;
    if (pause) {
      // The pause is the last row in view.
      std::string last;
      for (const std::string& row : lines_of(shown))
        if (!trimmed(row).empty()) last = trimmed(row);
      EXPECT_NE(words.find(pause), std::string::npos) << shown;
      EXPECT_NE(std::string(pause).find(last.substr(last.find_first_not_of(' '))), std::string::npos)
          << "the pause is not the newest row\n" << shown;
    }
    pane.terminate_program();
    pane.expect_sane_terminal();
  }
}

}  // namespace newest_rows
}  // namespace zub::test
