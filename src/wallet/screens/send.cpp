#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/peer_marks.hpp"
#include "secure_http/status.hpp"
#include "wallet/balance.hpp"
#include "wallet/password_rules.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/screens/zub_screens.hpp"
#include "wallet/texts.hpp"
#include "wallet/transfer.hpp"
#include "wallet/zub_keys.hpp"

namespace zub::wallet::screens {
namespace {

namespace color = app::color;

constexpr Text kRecipientPrompt{"Recipient (zub1...): ", "Получатель (zub1...): "};
constexpr Text kAmountPrompt{"Amount ZUB: ", "Сумма ZUB: "};
constexpr Text kPasswordPrompt{"ZUB Wallet password: ", "Пароль ZUB Wallet: "};
constexpr Text kRecipientRequired{"recipient is required", "получатель не указан"};
constexpr Text kRecipientMalformed{
    "not a ZUB address: a ZUB address is zub1 followed by 40 lower-case hex digits (0-9, a-f)",
    "это не адрес ZUB: адрес ZUB — это zub1 и 40 шестнадцатеричных цифр в нижнем регистре (0-9, "
    "a-f)"};
constexpr Text kSendTitle{"SEND ZUB", "ОТПРАВИТЬ ZUB"};
constexpr Text kFromLabel{"From:      ", "С адреса: "};
constexpr Text kBalanceLabel{"Balance:   ", "Баланс:   "};
constexpr Text kToLabel{"Recipient: ", "Получатель: "};
constexpr Text kAmountLabel{"Amount ZUB: ", "Сумма ZUB:  "};
constexpr Text kConfirmSend{"Confirm and send", "Подтвердить и отправить"};
constexpr Text kTxHashLabel{"Transaction hash:", "Хеш транзакции:"};
constexpr Text kRefused{"transfer refused by the node", "узел отклонил перевод"};
// Server replies are read up to this many characters, and this many of them are shown (four rows
// of an 80-column window).
constexpr std::size_t kReplyChars = 2097152;
constexpr std::size_t kReplyShownChars = 300;
// The Russian form puts the count last, so that no word has to agree with it.
constexpr Text kReplyCharLeftOut{"  (and 1 more character of the node's reply)",
                                 "  (не показано символов ответа узла: 1)"};
constexpr Text kReplyLeftOut{"  (and {} more characters of the node's reply)",
                             "  (не показано символов ответа узла: {})"};

void grey(std::string_view text) { wallet_line(color::kGrey, text); }

// The sender's rows: its address, its balance and why the balance is missing, if it is.
std::string sender_rows(std::string_view from, const BalanceReading& balance, bool english) {
  std::string rows = app::paint(color::kGrey, std::string(kFromLabel(english)) +
                                                  app::value_rows(from)) +
                     "\n" +
                     app::paint(color::kGrey, std::string(kBalanceLabel(english)) + balance_display(balance, "ZUB")) +
                     "\n";
  const std::string why = balance_failure_line(balance, english);
  if (!why.empty()) rows += app::paint(color::kGold, why) + "\n";
  return rows;
}

void send_header(std::string_view sender, bool english) {
  app::clear_screen();
  grey(kSendTitle(english));
  app::out(wallet_box_rule() + "\n");
  app::out(sender);
}

}  // namespace

Status wallet_send_zub(std::string_view base, const ZubWalletPublic& wallet) {
  const bool english = english_now();
  const std::string& from = wallet.zub_address;
  const BalanceReading balance = BalanceReading::from(wallet_read_balance(base, from, "ZUB"));

  const std::string sender = sender_rows(from, balance, english);
  send_header(sender, english);
  app::out(wallet_box_rule() + "\n");

  std::string to;
  for (;;) {
    to = std::string(codec::trim(ZUB_TRY(prompt_required_or_cancel(kRecipientPrompt(english), app::PastedRows::joined))));
    if (is_zub_wallet_address(to)) break;
    wallet_line(color::kRed,
                to.empty() ? kRecipientRequired(english) : kRecipientMalformed(english));
  }
  // An amount that can't be read is said under its prompt, which asks again: the recipient stands.
  std::string amount_text;
  Result<MicroZub> amount;
  for (;;) {
    amount_text = std::string(codec::trim(ZUB_TRY(prompt_required_or_cancel(kAmountPrompt(english)))));
    amount = wallet_parse_amount(amount_text, english);
    if (amount) break;
    wallet_line(color::kRed, fmt::format("{}: {}", kInvalidAmount(english),
                                         app::error_text(amount.error())));
    wallet_line(color::kGrey, kAmountForm(english));
  }

  const std::vector<app::MenuItem> rows = {{"1", std::string(kConfirmSend(english)), "", app::MenuGate::confirms_head}};
  // The addresses are broken only at the window's edge: a rows count that holds, and the value
  // read as it is.
  const std::string confirmed = app::paint(color::kGrey, std::string(kToLabel(english)) +
                                                             app::value_rows(to)) +
                                "\n" +
                                app::paint(color::kGrey, std::string(kAmountLabel(english)) + amount_text) + "\n";
  // The whole screen is written whatever the window: the layout shows what is confirmed whole
  // in the first view with the menu under it, and the sender's rows above it as the room allows.
  send_header(sender, english);
  {
    const app::KeptTogether what_is_confirmed;
    app::out(confirmed);
  }
  app::out(wallet_box_rule() + "\n");
  app::menu_render(rows, app::back_mode(english), false, 0);
  const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back"))));
  if (answer != "1") return {};

  // Only the network and the nonce the node names are ever signed for.
  const std::string chain_id = ZUB_TRY(wallet_fetch_chain_id(base));
  const std::uint64_t nonce = ZUB_TRY(wallet_fetch_next_nonce(base, from));

  const SecretBytes password = ZUB_TRY(app::prompt_secret(kPasswordPrompt(english)));
  const ZubSigner signer = ZUB_TRY(zub_wallet_unlock_signer(wallet_password_bytes(password)));
  const TransferDraft draft{chain_id, from, to, *amount, nonce};
  const nlohmann::json body = ZUB_TRY(wallet_transfer_body(draft, signer));
  const TransferReply reply = ZUB_TRY(wallet_transfer_submit(base, body));

  app::out(app::rule_of("-", 40) + "\n");
  // The node's reply is its first characters on rows of their own, indented so that none of them
  // reads as a row of the screen's own, broken by the console's writer at whatever width the
  // screen is laid out in, and a count of what it leaves out: a long reply never pushes what was
  // sent off the screen. The hash below is whole on a row of its own.
  const std::string line = without_marks(codec::peer_line(reply.text, kReplyChars));
  const std::string_view trimmed = codec::trim(line);
  const std::size_t reply_chars = codec::utf8_char_count(trimmed);
  const std::string shown = codec::peer_rows(trimmed, kReplyShownChars);
  if (!shown.empty()) app::out("  " + shown + "\n");
  if (reply_chars > kReplyShownChars) {
    const std::size_t left_out = reply_chars - kReplyShownChars;
    grey(left_out == 1 ? std::string(kReplyCharLeftOut(english))
                       : fmt::format(fmt::runtime(kReplyLeftOut(english)), left_out));
  }
  if (reply.tx_hash) {
    // The hash alone, for the user to copy.
    grey(kTxHashLabel(english));
    grey(app::value_rows(*reply.tx_hash));
  }
  // A refusal is the node's answer to the send, shown under its reply; the wallet menu comes back.
  if (!reply.accepted)
    wallet_line(color::kRed, fmt::format("{}: {}", kRefused(english), secure_http::status_text(reply.status)));
  app::flush_quietly();
  wait_enter_continue();
  return {};
}

}  // namespace zub::wallet::screens
