// What a new user meets in the wallets, in both languages, from the real zub_cli in tmux: an
// amount that can't be read ("1,5") is said under its prompt with what an amount looks like, in
// the ZUB Wallet and in the Multi Wallet, and asked again; a balance the node could not be asked
// for says what to check (the node's address) and how to choose another node.

#include <regex>

#include "e2e/pane.hpp"
#include "support/ports.hpp"

namespace zub::test {
namespace {

struct Language {
  std::string choice;  // the answer to the first run's language question
  std::string profile_missing, create_profile, confirm_profile, show_key, choose_section;
  std::string not_created, zub_password, zub_confirm, refresh, check_node;
  std::string zub_recipient, zub_amount, zub_refused, zub_form;
  std::string bip_password, bip_confirm, show_seed, refresh_balances;
  std::string evm_recipient, evm_amount, evm_refused, evm_form;
};

const Language kLanguages[] = {
    {"1", "Local profile not found", "Create profile password:", "Confirm profile password:",
     "Show key", "choose section:", "Status: ✗ Not created",
     "Create ZUB Wallet password (min 8 chars):", "Confirm ZUB Wallet password:", "Refresh balance",
     "(check the node's address in the URL: the wallets ask the node the console was started with",
     "Recipient (zub1...):", "Amount ZUB:", "invalid amount: invalid digit found in string",
     "an amount is a number of ZUB: digits, and at most one \".\" with up to six digits after it "
     "(for example 12 or 0.5)",
     "Set wallet password (min 8 chars):", "Confirm password:", "Show seed", "Refresh balances",
     "Recipient EIP-55:", "Amount ETH:",
     "invalid EVM amount: invalid whole amount: invalid digit found in string",
     "an amount is a number of ETH: digits, and at most one \".\" with up to 18 digits after it "
     "(for example 0.25)"},
    {"2", "Локальный профиль не найден", "Создайте пароль профиля:", "Повторите пароль профиля:",
     "Показать ключ", "выбери раздел:", "Статус: ✗ Не создан",
     "Создайте пароль ZUB Wallet (мин. 8 символов):", "Повторите пароль ZUB Wallet:",
     "Обновить баланс",
     "(проверьте адрес ноды в URL: кошельки спрашивают ноду, с которой запущена консоль",
     "Получатель (zub1...):", "Сумма ZUB:", "неверная сумма: invalid digit found in string",
     "сумма — число ZUB: цифры и не больше одной точки «.», после неё до шести цифр "
     "(например 12 или 0.5)",
     "Создайте пароль кошелька (мин. 8 символов):", "Повторите пароль:", "Показать сид",
     "Обновить балансы", "Получатель EIP-55:", "Сумма ETH:",
     "неверная сумма EVM: invalid whole amount: invalid digit found in string",
     "сумма — число ETH: цифры и не больше одной точки «.», после неё до 18 цифр (например 0.25)"},
};

// The screen with the rows a line was broken into joined again (the console breaks the
// program's words at blanks): a row's end and the next row's start read as one blank.
std::string joined_rows(const std::string& screen) {
  std::string out;
  for (char c : screen) out += c == '\n' ? ' ' : c;
  return std::regex_replace(out, std::regex(" +"), " ");
}

bool shows_joined(const Pane& pane, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (joined_rows(pane.screen()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The program waits for a key at a screen that shows `text` (found as shows_joined() finds it).
bool waits_for_key_at_joined(const Pane& pane, const std::string& text) {
  return pane.waits_for_key_when(
      [&](const std::string& screen) { return joined_rows(screen).find(text) != std::string::npos; });
}

TEST(NewUserTextsE2E, AnAmountSaysWhatOneLooksLikeAndAnUnreachableNodeWhatToCheck) {
  REQUIRE_TMUX();
  const std::string recipient = "zub15c0ffee1d2e3f40a9b8c7d6e5f4a3b2c1d0e9f8a";
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.choice);
    // The node the console is started with, and the Ethereum endpoint, answer nobody.
    ClosedPort node;
    ClosedPort rpc;
    Pane pane;
    pane.start(ZUB_E2E_CLI, shell_quote(node.url() + "/chat/?node=node1"),
               "ZUB_ETH_RPC_URL=" + shell_quote(rpc.url()) + " ");
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "1 · EN      2 · RU", l.choice));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.profile_missing, "1"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.create_profile, "profile-password"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.confirm_profile, "profile-password"));
    ASSERT_TRUE(pane.waits_for_key_at(l.show_key)) << pane.screen();
    pane.keys("Escape");
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.choose_section, "2"));

    // The ZUB Wallet: a new wallet, its balance refreshed from the node that does not answer.
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "1"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.not_created, "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.zub_password, "wallet-password"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.zub_confirm, "wallet-password"));
    ASSERT_TRUE(pane.waits_for_key_at(l.show_key)) << pane.screen();
    pane.keys("Escape");
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.refresh, "1"));
    EXPECT_TRUE(shows_joined(pane, l.check_node)) << pane.screen();
    EXPECT_TRUE(shows_joined(pane, "zub_cli 'http://HOST:9091/chat/?node=node1')")) << pane.screen();

    // Send ZUB: "1,5" is refused under the prompt with the amount's form, and asked again.
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.refresh, "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.zub_recipient, recipient));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.zub_amount, "1,5"));
    ASSERT_TRUE(waits_for_key_at_joined(pane, l.zub_refused + " " + l.zub_form)) << pane.screen();
    pane.keys("Escape");  // Esc at a prompt of a wallet's screen: back to the main menu

    // The Multi Wallet: a new wallet, Send, ETH.
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.choose_section, "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "Multi Wallet BIP", "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.not_created, "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.bip_password, "bip-password"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.bip_confirm, "bip-password"));
    ASSERT_TRUE(pane.waits_for_key_at(l.show_seed)) << pane.screen();
    pane.keys("Escape");
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.refresh_balances, "2"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, "ETH", "1"));
    ASSERT_NO_FATAL_FAILURE(
        answer_prompt(pane, l.evm_recipient, "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"));
    ASSERT_NO_FATAL_FAILURE(answer_prompt(pane, l.evm_amount, "1,5"));
    EXPECT_TRUE(waits_for_key_at_joined(pane, l.evm_refused + " " + l.evm_form)) << pane.screen();
    // Asked again, on the same screen.
    const std::string shown = pane.screen();
    EXPECT_NE(shown.rfind(l.evm_amount), shown.find(l.evm_amount)) << shown;

    pane.terminate_program();
    ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  }
}

}  // namespace
}  // namespace zub::test
