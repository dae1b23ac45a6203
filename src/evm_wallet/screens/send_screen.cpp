#include <fmt/format.h>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "codec/text.hpp"
#include "evm_wallet/screens/multi_screens.hpp"
#include "evm_wallet/send.hpp"
#include "evm_wallet/tx.hpp"
#include "wallet/screens/prompts.hpp"

namespace zub::evm_wallet::screens {

namespace color = app::color;

namespace {

void grey_line(std::string_view text) { app::out(app::paint(color::kGrey, text) + "\n"); }

// A row that ends with a value the user reads or copies (an address, a hash): the value whole,
// broken only where a row of the window ends.
void grey_value_line(std::string_view text, std::string_view value) {
  if (!value.empty() && text.ends_with(value)) {
    text.remove_suffix(value.size());
    app::out(app::paint(color::kGrey, std::string(text) + app::value_rows(value)) + "\n");
  } else {
    grey_line(text);
  }
}
std::string rule() { return wallet::screens::wallet_box_rule(); }

}  // namespace

Status evm_send_transfer(EvmChain chain, std::string_view label, std::string_view sender,
                         std::string_view balance_text, const HdWallet& wallet) {
  const bool english = wallet::screens::english_now();
  app::clear_screen();
  grey_line(fmt::format(fmt::runtime(english ? "SEND {}" : "ОТПРАВИТЬ {}"), label));
  app::out(rule() + "\n");
  grey_value_line(fmt::format(fmt::runtime(english ? "From:    {}" : "С адреса: {}"), sender), sender);
  grey_line(fmt::format(fmt::runtime(english ? "Balance: {}" : "Баланс:   {}"), balance_text));
  const std::uint64_t chain_id = ZUB_TRY(evm_chain_id(chain));
  grey_line(fmt::format("RPC env:  {} (chain_id={})", evm_rpc_url_variable(chain), chain_id));
  app::out(rule() + "\n");
  // The endpoint the send goes through is looked at before anything is asked.
  ZUB_TRY(evm_rpc_url(chain));
  // A recipient that is no checksummed address is refused with its reason and asked again, before
  // the amount is asked.
  std::string recipient;
  for (;;) {
    recipient = std::string(codec::trim(ZUB_TRY(
        wallet::screens::prompt_required_or_cancel(english ? "Recipient EIP-55: " : "Получатель EIP-55: ",
                                                   app::PastedRows::joined))));
    auto checked = evm_check_eip55(recipient);
    if (checked) break;
    wallet::screens::wallet_line(color::kRed, std::string(english ? "recipient refused: " : "получатель не принят: ") +
                                                  app::error_text(checked.error()));
  }
  // An amount that can't be read is said under its prompt, with what one looks like, and asked
  // again: the recipient stands.
  std::string amount;
  for (;;) {
    amount = ZUB_TRY(wallet::screens::prompt_required_or_cancel(
        fmt::format(fmt::runtime(english ? "Amount {}: " : "Сумма {}:  "), label)));
    auto read = evm_parse_amount(amount);
    if (read) break;
    wallet::screens::wallet_line(
        color::kRed, fmt::format("{}: {}", english ? "invalid EVM amount" : "неверная сумма EVM",
                                 app::error_text(read.error())));
    wallet::screens::wallet_line(
        color::kGrey,
        fmt::format(fmt::runtime(english
                                     ? "an amount is a number of {}: digits, and at most one \".\" "
                                       "with up to 18 digits after it (for example 0.25)"
                                     : "сумма — число {}: цифры и не больше одной точки «.», после "
                                       "неё до 18 цифр (например 0.25)"),
                    label));
  }

  const EvmTransferPlan plan =
      ZUB_TRY(evm_send_plan(chain, sender, recipient, codec::trim(amount)));
  const std::vector<std::string> lines = ZUB_TRY(evm_send_confirmation_lines(plan));
  app::clear_screen();
  grey_line(fmt::format(fmt::runtime(english ? "SEND {}" : "ОТПРАВИТЬ {}"), label));
  app::out(rule() + "\n");
  // From the sender to the total: what is confirmed, shown whole or not at all.
  // The addresses in them are whole values.
  auto confirmed_line = [&](const std::string& line) {
    grey_value_line(line, line.ends_with(plan.from) ? std::string_view(plan.from) : std::string_view(plan.to));
  };
  {
    const app::KeptTogether what_is_confirmed;
    for (const std::string& line : lines) confirmed_line(line);
  }
  app::out(rule() + "\n");
  const std::vector<app::MenuItem> rows = {
      {"1", english ? "Confirm and send" : "Подтвердить и отправить", "", app::MenuGate::confirms_head}};
  app::menu_render(rows, app::back_mode(english), false, 0);
  const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back"))));
  if (answer != "1") return {};

  const EvmSendOutcome sent = ZUB_TRY(evm_send_confirmed(plan, wallet.seed_phrase.text()));
  grey_value_line("local tx hash: " + sent.signed_tx.tx_hash, sent.signed_tx.tx_hash);
  grey_line(fmt::format("v/y_parity:    {}", sent.signed_tx.v));
  // The node's answer: a hash whole, any other text as the node's words in a cell of the row.
  const std::string sent_label = english ? "Sent: " : "Отправлено: ";
  app::out(app::paint(color::kGreen, sent_label + app::row_value(sent_label, sent.remote_hash)) + "\n");
  wallet::screens::wait_enter_continue();
  return {};
}

}  // namespace zub::evm_wallet::screens
