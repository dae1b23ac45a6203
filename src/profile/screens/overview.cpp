/*
 * Runs the profile menu and the screens behind it. The menu loop works on a record it cannot alter
 * and draws itself again after a choice that ends normally. Password and binding changes first
 * judge the target folders and then prove the current password by opening the stored profile. A
 * binding change builds a changed copy, saves it and hands it up through the menu, which returns
 * at once so that the caller can take the new record. An empty result means there is nothing to
 * replace, while an error from a prompt or menu ends the overview.
 */
#include "profile/screens/overview.hpp"

#include <algorithm>
#include <vector>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "core/columns.hpp"
#include "profile/device_binding.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "profile/settings.hpp"
#include "profile/screens/flows.hpp"
#include "profile/screens/look.hpp"
#include "wallet/screens/zub_screens.hpp"

namespace zub::profile::screens {
namespace {

using app::Text;
namespace color = app::color;

namespace overview_texts {
constexpr Text kTitle{"ZUB — MY PROFILE", "ZUB — МОЙ ПРОФИЛЬ"};
constexpr Text kAddress{"Profile address", "Адрес профиля"};
constexpr Text kMode{"Profile mode", "Режим профиля"};
constexpr Text kModeHint{"public / private", "публичный / приватный"};
constexpr Text kData{"Profile data", "Данные профиля"};
constexpr Text kKey{"Profile key (zubprf…)", "Ключ профиля (zubprf…)"};
constexpr Text kKeyHint{"show / save", "показать / сохранить"};
constexpr Text kChangePassword{"Change profile password", "Сменить пароль профиля"};
constexpr Text kSecurity{"Profile security", "Безопасность профиля"};
constexpr Text kSecurityHint{"device binding / check", "device binding / проверка"};
constexpr Text kAddressTitle{"ZUB — PROFILE ADDRESS", "ZUB — АДРЕС ПРОФИЛЯ"};
constexpr Text kModeLine{"profile mode", "режим профиля"};
constexpr Text kPublic{"public", "публичный"};
constexpr Text kPrivate{"private", "приватный"};
constexpr Text kDataTitle{"ZUB — PROFILE DATA", "ZUB — ДАННЫЕ ПРОФИЛЯ"};
constexpr Text kCreated{"Created", "Создан"};
// The labels from here to kFingerprint carry their own colon because row() only pads them;
// kCreated has none because label_value adds it.
constexpr Text kNodeId{"Node ID:", "ID ноды:"};
constexpr Text kAgent{"Agent:", "Агент:"};
constexpr Text kToken{"Token:", "Токен:"};
constexpr Text kFingerprint{"Fingerprint:", "Отпечаток:"};
constexpr Text kKeyTitle{"ZUB — PROFILE RECOVERY KEY", "ZUB — RECOVERY КЛЮЧ ПРОФИЛЯ"};
constexpr Text kCurrentPassword{"Current password: ", "Текущий пароль: "};
constexpr Text kWrongPassword{"✗ wrong password", "✗ неверный пароль"};
// The 8 is written into both texts by hand, while the rule itself is kMinPasswordChars in
// flows.cpp; the two must change together.
constexpr Text kNewPassword{"New profile password (min 8 chars): ", "Новый пароль профиля (мин. 8 символов): "};
constexpr Text kConfirmPassword{"Confirm password: ", "Повторите пароль: "};
constexpr Text kPasswordChanged{"password changed", "пароль изменён"};

constexpr Text kBindingTitle{"ZUB — DEVICE BINDING", "ZUB — ПРИВЯЗКА УСТРОЙСТВА"};
constexpr Text kStatus{"Status", "Статус"};
constexpr Text kDisabled{"disabled", "выключена"};
constexpr Text kCheckError{"enabled / check error", "включена / ошибка проверки"};
constexpr Text kThisDevice{"enabled / this device", "включена / это устройство"};
constexpr Text kOtherDevice{"enabled / another device", "включена / другое устройство"};
constexpr Text kDevice{"Device", "Устройство"};
constexpr Text kExtraLayer{
    "This is an extra protection layer for the profile password. The password is still required.",
    "Это дополнительная защита к паролю профиля. Пароль всё равно обязателен."};
constexpr Text kCopied{
    "If the profile is copied to another PC/media, official CLI will not open it without seed recovery.",
    "Если профиль скопируют на другой ПК/носитель, официальный CLI не откроет его без восстановления seed."};
constexpr Text kDisable{"Disable binding", "Выключить привязку"};
constexpr Text kRebind{"Rebind to this device", "Перепривязать к этому устройству"};
constexpr Text kShowFingerprint{"Show fingerprint", "Показать fingerprint"};
constexpr Text kEnable{"Enable binding", "Включить привязку"};
constexpr Text kPasswordRequired{"profile password required", "нужен пароль профиля"};
constexpr Text kShortHash{"short hash for current binding", "короткий hash текущей привязки"};
constexpr Text kEnableHint{"password + device fingerprint", "пароль + fingerprint устройства"};
constexpr Text kStoredFingerprint{"Stored fingerprint", "Сохранённый fingerprint"};
constexpr Text kCurrentFingerprint{"Current fingerprint", "Текущий fingerprint"};
constexpr Text kProfilePassword{"Profile password: ", "Пароль профиля: "};
constexpr Text kBindingDisabled{"binding disabled", "привязка выключена"};
constexpr Text kBindingEnabled{"binding enabled for current device/media",
                               "привязка включена для текущего устройства/носителя"};
}  // namespace overview_texts

std::string label_value(std::string_view label_color, std::string_view label,
                        std::string_view value_color, std::string_view value) {
  return app::paint(label_color, label) + ": " + app::paint(value_color, value) + "\n";
}

void show_address(bool en, const MainProfile& p) {
  app::clear_screen();
  app::out(title_line(overview_texts::kAddressTitle(en)) + rule() + green_line(p.zub_address));
  app::flush_quietly();
  app::pause_enter_continue(en);
}

Status toggle_mode(bool en, const MainProfile& p) {
  // The value returned is the mode after the switch, and it picks the word printed below. A
  // failure is passed up by the menu loop too, so it ends the overview and not just this choice.
  const bool now_public = ZUB_TRY(profile_mode_toggle(p.node_id));
  app::out("\n" + green_line(std::string(overview_texts::kModeLine(en)) + ": " +
                             std::string(now_public ? overview_texts::kPublic(en) : overview_texts::kPrivate(en))));
  app::flush_quietly();
  app::pause_enter_continue(en);
  return {};
}

void show_data(bool en, const MainProfile& p) {
  app::clear_screen();
  // Every value starts in column 14: the labels are padded by the columns they take.
  auto row = [](std::string_view label, std::string_view value_color, std::string_view value) {
    // Columns are counted, not bytes: "Агент:" takes 6 columns but 11 bytes, so it gets 7 blanks,
    // and "Node ID:" takes 8 and gets 5. A label of 13 columns or more would still get one blank,
    // so that it never touches its value.
    const std::size_t taken = text_columns(label);
    const std::string padded = std::string(label) + std::string(taken < 13 ? 13 - taken : 1, ' ');
    return app::paint(color::kDim, padded) + app::paint(value_color, value) + "\n";
  };
  namespace t = overview_texts;
  // The agent and token texts are worked out from the node id and address at each draw; the record
  // has no fields for them.
  app::out(title_line(t::kDataTitle(en)) + rule() + row(t::kNodeId(en), color::kGrey, p.node_id) +
           row(t::kAgent(en), color::kGold, profile_agent_text(p.node_id)) +
           row(t::kToken(en), color::kGold, profile_token_text(p.node_id, p.zub_address)) +
           row(t::kFingerprint(en), color::kGrey, p.seed_fingerprint) +
           label_value(color::kDim, overview_texts::kCreated(en), color::kGrey, p.created_at));
  app::flush_quietly();
  app::pause_enter_continue(en);
}

// The same show/hide screen as a wallet's recovery key.
void show_key(bool en, const MainProfile& p) {
  auto shown = wallet::screens::wallet_key_toggle_screen(overview_texts::kKeyTitle(en), p.seed_phrase.text(),
                                                         "", en);
  // The failure is shown here and not returned, so the menu goes on afterwards.
  if (!shown) show_failure(en, shown.error());
}

// Errors end the screen (a prompt failure, Esc included); a wrong password does not.
Status change_password(bool en, const MainProfile& p) {
  // The folders the profile is written into are judged before a password is asked.
  ZUB_TRY(profile_folders_refused());
  {
    // The inner block ends the life of the current password before the new one is asked for, so
    // the two are not held at the same time.
    const SecretBytes current = ZUB_TRY(app::prompt_secret(overview_texts::kCurrentPassword(en)));
    // The load serves only as proof of the password. The record it opens is a temporary, wiped by
    // its destructor as soon as the test is done.
    if (!profile_load(profile_password_text(current))) {
      app::out("\n" + red_line(overview_texts::kWrongPassword(en)));
      app::flush_quietly();
      app::pause_enter_continue(en);
      return {};
    }
  }
  const SecretBytes next = ZUB_TRY(profile_password_rules(overview_texts::kNewPassword(en),
                                                          overview_texts::kConfirmPassword(en)));
  // The record is derived from the recovery key already in memory, so the user need not type that
  // key. The new password is trimmed by the same function as the one checked above; trimming only
  // one of them would make a later load fail.
  auto rebuilt = profile_derive_and_save(p.seed_phrase.text(), profile_password_text(next));
  if (!rebuilt) {
    show_failure(en, rebuilt.error());
    // The failure has already been shown, so success is returned to keep the user in the menu.
    return {};
  }
  app::out("\n" + green_line(overview_texts::kPasswordChanged(en)));
  app::flush_quietly();
  app::pause_enter_continue(en);
  return {};
}

// The binding change behind keys "1" and "2": the changed copy, saved.
Result<MainProfile> change_binding(bool en, const MainProfile& p, bool disable) {
  ZUB_TRY(profile_folders_refused());
  // The password used below is a view into this buffer, which therefore has to live until
  // profile_save has returned.
  const SecretBytes typed = ZUB_TRY(app::prompt_secret(overview_texts::kProfilePassword(en)));
  const std::string_view password = profile_password_text(typed);
  {
    // The block drops the loaded record, and so wipes it, before the copy is made.
    auto loaded = profile_load(password);
    if (!loaded) return fail_with(std::move(loaded).error(), "profile password verification failed");
    // The right password alone does not prove that the file holds this profile. If another profile
    // had been stored there under the same password, saving the copy would replace that identity
    // with this one.
    if (loaded->zub_address != p.zub_address) return fail("loaded profile identity mismatch");
  }
  // The copy comes from the record in memory, not from the one just loaded, so what is saved is
  // the caller's record with only its binding changed.
  MainProfile copy = main_profile_clone(p);
  if (disable)
    copy.device_binding.reset();
  else
    copy.device_binding = ZUB_TRY(profile_binding_make(copy));
  ZUB_TRY(profile_save(copy, password));
  // Given back only after the save succeeded, so the caller never takes over a binding that was
  // not written.
  return copy;
}

Result<std::optional<MainProfile>> binding_screen(bool en, const MainProfile& p) {
  using None = std::optional<MainProfile>;
  app::clear_screen();
  app::out(title_line(overview_texts::kBindingTitle(en)) + rule());
  // A binding that is present but switched off counts as disabled, both in the status and in the
  // choice of menu rows.
  const bool enabled = p.device_binding && p.device_binding->enabled;
  std::string status(overview_texts::kDisabled(en));
  if (enabled) {
    // The hash is worked out afresh and compared with the stored one. A failed check becomes a
    // status text and does not end the screen, so the binding can still be disabled or renewed
    // from here.
    auto hash = profile_device_binding(p);
    if (!hash)
      status = overview_texts::kCheckError(en);
    else if (*hash == p.device_binding->device_hash)
      status = std::string(overview_texts::kThisDevice(en)) + " (" +
               codec::filter_control_chars(p.device_binding->label) + ")";
    else
      status = overview_texts::kOtherDevice(en);
  }
  std::string screen = label_value(color::kGrey, overview_texts::kStatus(en), color::kGold, status);
  if (enabled) {
    // The label is text from the stored record, so control characters are filtered out before it
    // can act on the terminal.
    screen += label_value(color::kGrey, overview_texts::kDevice(en), color::kGold,
                          codec::filter_control_chars(p.device_binding->label));
    screen += label_value(color::kGrey, "Fingerprint", color::kGold,
                          short_fingerprint(p.device_binding->device_hash));
  }
  // Key "1" changes its meaning with the state: it disables an active binding and enables a
  // missing one. Rows "2" and "3" exist only while a binding is active.
  std::vector<app::MenuItem> items;
  if (enabled)
    items = {{"1", std::string(overview_texts::kDisable(en)), std::string(overview_texts::kPasswordRequired(en))},
             {"2", std::string(overview_texts::kRebind(en)), std::string(overview_texts::kPasswordRequired(en))},
             {"3", std::string(overview_texts::kShowFingerprint(en)), std::string(overview_texts::kShortHash(en))}};
  else
    items = {{"1", std::string(overview_texts::kEnable(en)), std::string(overview_texts::kEnableHint(en))}};
  // The advice is written whatever the window: a window too low for all shows what the layout
  // keeps in view and counts the rest. Unbroken, the writer breaks it at the width the screen is
  // laid out in, now and after a resize.
  screen += app::paint(color::kDim, overview_texts::kExtraLayer(en)) + "\n";
  screen += app::paint(color::kDim, overview_texts::kCopied(en)) + "\n";
  screen += rule();
  app::out(screen);
  app::menu_render(items, app::back_mode(en), false, 0);
  const std::string choice = ZUB_TRY(app::menu_select(items, "back"));
  const std::string_view c = codec::trim(choice);

  // The choice comes back as text, so the state is tested again here: without an active binding
  // there may be no device_binding to read from.
  if (c == "3" && enabled) {
    app::out(rule() + std::string(overview_texts::kStoredFingerprint(en)) + ": " +
             short_fingerprint(p.device_binding->device_hash) + "\n");
    // Worked out again after the choice, so the line shows the device as it is now and not as it
    // was when the status was drawn.
    auto current = profile_device_binding(p);
    if (current)
      app::out(std::string(overview_texts::kCurrentFingerprint(en)) + ": " + short_fingerprint(*current) + "\n");
    else
      app::out(std::string(kErrorLabel(en)) + ": " + app::error_text(current.error()) + "\n");
    app::flush_quietly();
    app::pause_enter_continue(en);
    return None();
  }
  // "1" passes in both states and "2" only with an active binding. With the binding disabled, "2"
  // or "3" leads back to the menu with nothing changed.
  if (c != "1" && !(c == "2" && enabled)) return None();

  // The disable flag is true only for "1" on an active binding. "2" on an active binding and "1"
  // on a disabled one both pass false and get a fresh binding.
  auto changed = change_binding(en, p, c == "1" && enabled);
  // Esc at the password prompt also arrives here as an error. It is shown and the menu goes on,
  // whereas in change_password the same Esc ends the overview.
  if (!changed) {
    show_failure(en, changed.error());
    return None();
  }
  // Tests the old state, since p is untouched: "2" on an active binding therefore reports the
  // binding as enabled.
  app::out(green_line(c == "1" && enabled ? overview_texts::kBindingDisabled(en) : overview_texts::kBindingEnabled(en)));
  app::flush_quietly();
  app::pause_enter_continue(en);
  return None(std::move(*changed));
}

}  // namespace

Result<std::optional<MainProfile>> profile_overview_screen(const MainProfile& profile) {
  using None = std::optional<MainProfile>;
  for (;;) {
    // Read on each pass, so the rows and the screens opened from them share one language until the
    // next redraw.
    const bool en = app::ui_is_english();
    app::clear_screen();
    app::out(title_line(overview_texts::kTitle(en)) + rule());
    const std::vector<app::MenuItem> items = {
        {"1", std::string(overview_texts::kAddress(en)), "zubi1..."},
        {"2", std::string(overview_texts::kMode(en)), std::string(overview_texts::kModeHint(en))},
        {"3", std::string(overview_texts::kData(en)), "node id / agent / token"},
        {"4", std::string(overview_texts::kKey(en)), std::string(overview_texts::kKeyHint(en))},
        {"5", std::string(overview_texts::kChangePassword(en)), ""},
        {"6", std::string(overview_texts::kSecurity(en)), std::string(overview_texts::kSecurityHint(en))}};
    app::menu_render(items, app::back_mode(en), false, 0);
    app::out(rule());
    const std::string choice = ZUB_TRY(app::menu_select(items, "back"));
    const std::string_view c = codec::trim(choice);
    // Text that matches no test below falls through and the menu is drawn again.
    if (c == "back" || c == "esc") return None();
    if (c == "1") show_address(en, profile);
    if (c == "2") ZUB_TRY(toggle_mode(en, profile));
    if (c == "3") show_data(en, profile);
    if (c == "4") show_key(en, profile);
    if (c == "5") ZUB_TRY(change_password(en, profile));
    if (c == "6") {
      auto replaced = ZUB_TRY(binding_screen(en, profile));
      // The loop must not go on after a change: profile still refers to the old record, so the
      // next visit to the binding screen would show the old state and a further change would start
      // from it.
      if (replaced) return replaced;
    }
  }
}

}  // namespace zub::profile::screens
