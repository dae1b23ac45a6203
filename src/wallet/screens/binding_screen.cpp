/*
 * Shows whether the wallet is bound to a device and offers the one change that fits: unbind when
 * bound, bind when not. The reading and both changes come through a table of operations, which the
 * first function fills for the ZUB Wallet and the second one drives. The password is asked once,
 * before the status is read, and serves the change too. After one attempted change the screen
 * waits for Enter and returns.
 */
#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "wallet/device.hpp"
#include "wallet/device_binding.hpp"
#include "wallet/password_rules.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/screens/zub_screens.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet::screens {
namespace {

namespace color = app::color;

constexpr Text kNotBound{"not bound", "не привязан"};
constexpr Text kBoundHere{"bound — this device", "привязан — это устройство"};
constexpr Text kBoundElsewhereState{"bound — another device", "привязан — другое устройство"};
constexpr Text kDone{"done", "готово"};
constexpr Text kUnbind{"Unbind from device", "Отвязать от устройства"};
constexpr Text kBind{"Bind to this device", "Привязать к этому устройству"};
constexpr Text kBindingTitle{"ZUB — DEVICE BINDING", "ZUB — ПРИВЯЗКА К УСТРОЙСТВУ"};
constexpr Text kBindingStatus{"Status: ", "Статус: "};
constexpr Text kBindingDevice{"Device: ", "Устройство: "};

void red_line(std::string_view text) { wallet_line(color::kRed, text); }

}  // namespace

Status zub_wallet_binding_screen(bool english) {
  const WalletBindingOps ops{
      {"ZUB Wallet password: ", "Пароль ZUB Wallet: "},
      [](ByteView pw) { return zub_wallet_binding_status(pw); },
      [](ByteView pw) { return zub_wallet_bind(pw); },
      [](ByteView pw) { return zub_wallet_unbind(pw); },
  };
  return wallet_binding_screen(ops, english);
}

Status wallet_binding_screen(const WalletBindingOps& ops, bool english) {
  // The wallet is written again by a change: its folder is judged before the password is asked.
  ZUB_TRY(wallet_folder_refused());
  const SecretBytes password = ZUB_TRY(app::prompt_secret(ops.password_prompt(english)));
  // This is a view into `password`, which therefore has to live until the last operation has run.
  const ByteView pw = wallet_password_bytes(password);
  auto status = ops.status(pw);
  // The failure is shown here and success is returned, so the caller does not receive it as an
  // error of its own.
  if (!status) {
    red_line(app::error_text(status.error()));
    wait_enter_continue();
    return {};
  }
  const std::optional<ZubWalletBindingStatus>& s = *status;
  // No status at all and a status that is not enabled both count as unbound; `s` is dereferenced
  // below only when `bound` is true.
  const bool bound = s && s->enabled;
  std::string state;
  if (!bound)
    state = kNotBound(english);
  else if (s->this_device)
    state = std::string(kBoundHere(english)) + " (" + codec::filter_control_chars(s->label) + ")";
  else
    state = kBoundElsewhereState(english);
  // Answer "1" stands for either change; `bound` picks the row's caption here and the operation
  // called below.
  const std::vector<app::MenuItem> rows = {
      {"1", std::string((bound ? kUnbind : kBind)(english)), ""}};

  // Only an unknown answer repeats the loop. Since a change leaves the screen, `state` and `rows`
  // can be prepared once and never show an outdated binding.
  for (;;) {
    app::clear_screen();
    wallet_line(color::kGrey, kBindingTitle(english));
    app::out(app::paint(color::kGrey, kBindingStatus(english)) + app::paint(color::kGold, state) + "\n");
    wallet_line(color::kGrey, std::string(kBindingDevice(english)) + device_label());
    app::out(wallet_box_rule() + "\n");
    app::menu_render(rows, app::back_mode(english), false, 0);
    const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back"))));
    if (answer == "esc" || answer == "back") return {};
    if (answer != "1") continue;
    const Status done = bound ? ops.unbind(pw) : ops.bind(pw);
    if (done)
      wallet_line(color::kGreen, kDone(english));
    else
      red_line(app::error_text(done.error()));
    wait_enter_continue();
    return {};
  }
}

}  // namespace zub::wallet::screens
