// The local-node mining menu and the entry that chooses it or the guard-mode menu.

#include "node_mgmt/mining_menu.hpp"

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "mining/profile.hpp"
#include "mining/reward.hpp"
#include "node_client/node_client.hpp"
#include "secure_fs/data_dir.hpp"
#include "node_mgmt/guard_mining_menu.hpp"
#include "node_mgmt/miner_calls.hpp"
#include "node_mgmt/mining_checks.hpp"
#include "node_mgmt/mining_screen.hpp"
#include "node_mgmt/status_display.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::node_mgmt {

namespace mining_menu_detail {

using node_client::NodeClientConfig;
using nlohmann::json;
using screen::tr;

// These are texts only; the decision is made by is_valid_reward_address. A change of the address
// format has to be carried over here by hand.
constexpr std::string_view kInvalidAddressEn =
    "Invalid wallet format. Address must start with zub1 followed by 40 hex chars.";
constexpr std::string_view kInvalidAddressRu =
    "Неверный формат кошелька. Адрес должен начинаться с zub1 и содержать 40 hex-символов.";

// The keys must agree with the cases of run_local_flow and with the range '1' to '9' tested in
// mining_menu_local. "0" is answered by the loop. The hint of row 7 repeats the 3600 seconds
// requested in flow_cabinet.
std::vector<app::MenuItem> local_rows(bool english) {
  auto row = [english](std::string key, std::string_view en, std::string_view ru,
                       std::string_view hint_en, std::string_view hint_ru) {
    return app::MenuItem{std::move(key), std::string(tr(english, en, ru)),
                         std::string(tr(english, hint_en, hint_ru))};
  };
  return {
      row("1", "Connect node", "Связать с нодой", "URL + cli_auth.key", "URL + cli_auth.key"),
      row("2", "Reward wallet", "Кошелёк наград", "zub1...", "zub1..."),
      row("3", "Start mining", "Запустить майнинг", "only after node + wallet",
          "только после связи + кошелька"),
      row("4", "Miner status", "Статус майнера", "hashrate / blocks / reward",
          "hashrate / blocks / reward"),
      row("5", "Stop mining", "Остановить майнинг", "local node", "локальная нода"),
      row("6", "Rewards", "Награды", "history and totals", "история и totals"),
      row("7", "Ephemeral cabinet link", "Эфемерная ссылка кабинета", "1 hour TTL", "TTL 1 час"),
      row("8", "Subnet status", "Статус subnet", "dashboard", "dashboard"),
      row("9", "Activity / AMV", "Активность / AMV", "probation / score / uptime",
          "probation / score / uptime"),
      row("0", "Back", "Назад", "main menu", "главное меню"),
  };
}

// The height of the status line: the first present of three members, 0 unless a count.
std::uint64_t header_height(const json& reply) {
  // The search stops at the first name that is present, even if its value is unusable: {"height":
  // null, "local_height": 5} gives 0, not 5. A reply without "height" but with "local_height": 5
  // gives 5.
  for (std::string_view name : {"height", "local_height", "consensus_height"}) {
    if (!reply.is_object()) return 0;
    auto it = reply.find(std::string(name));
    if (it == reply.end()) continue;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
    return 0;
  }
  return 0;
}

// Each failure becomes text instead of an error, so the menu can be drawn with no node at all.
// This runs on each redraw and asks the node for its status each time, so a slow node delays the
// menu.
std::string local_status_text(bool english) {
  auto config = node_client::node_client_config();
  if (!config) return std::string(tr(english, "node not configured", "нода не настроена"));
  std::string text(config->control_token ? tr(english, "cli_auth.key found", "cli_auth.key найден")
                                         : tr(english, "cli_auth.key missing", "cli_auth.key не найден"));
  auto status = node_client::node_get_status(*config);
  if (!status) return text + " · " + std::string(tr(english, "node unavailable", "нода недоступна"));
  return text + " · height " + std::to_string(header_height(*status));
}

// The node client settings with a control token (the preamble of the token flows).
Result<NodeClientConfig> token_settings(bool english) {
  NodeClientConfig config = ZUB_TRY(node_client::node_client_config());
  // Stops here with the help text when the token is missing, so callers can go straight to calls
  // that need it.
  ZUB_TRY(print_cli_auth_key_missing(config, english));
  return config;
}

// The setup menu runs first, and its error ends the flow. The language and the client settings are
// read after it, so the status screen works with what is configured at that point.
Status flow_connect_node() {
  ZUB_TRY(mining_setup_menu());
  const bool english = app::ui_is_english();
  // The lambda collects the errors of its steps in one Status. Returning them from the flow
  // directly would skip the error screen below and its Enter wait.
  auto shown = [&]() -> Status {
    const NodeClientConfig config = ZUB_TRY(node_client::node_client_config());
    // Asked before the header is drawn, so an unreachable node leads to the error screen alone and
    // not to a half-filled status screen.
    json status = ZUB_TRY(node_client::node_get_status(config));
    screen::header(tr(english, "ZUB — Node Status", "ZUB — Статус ноды"));
    screen::field("node URL   : ", app::value_rows(node_client::node_url_text(config)), screen::kGrey);
    screen::field("admin URL  : ", app::value_rows(node_client::admin_url_text(config)), screen::kGrey);
    screen::field("cli_auth.key: ",
                  config.cli_auth_key_path ? app::value_rows(config.cli_auth_key_path->string())
                                           : node_client::cli_auth_key_location_text(config),
                  screen::kGrey);
    app::out(screen::rule());
    // The node's reply is what this screen is for: over rows, not one cut row.
    app::out(app::paint(screen::kGrey, json_reply_rows(status)));
    return {};
  }();
  if (!shown) {
    screen::header(tr(english, "ZUB — Node Link", "ZUB — Связь с нодой"));
    screen::note(screen::kWarn,
                 std::string(tr(english, "error", "ошибка")) + ": " +
                     app::error_text(shown.error()));
  }
  return screen::wait_enter_back(english);
}

// Gives an address that is not yet checked; flow_reward_wallet validates it. With no wallet file
// there is nothing to choose from, so the address is asked for directly.
Result<std::string> choose_reward_address(bool english) {
  constexpr std::string_view kLabel = "Reward ZUB Wallet address (zub1...)";
  if (!wallet::zub_wallet_exists()) return screen::prompt_trimmed(kLabel);
  const std::vector<app::MenuItem> rows = {
      {"1", std::string(tr(english, "Use my ZUB Wallet", "Использовать мой ZUB Wallet")), ""},
      {"2", std::string(tr(english, "Enter another zub1 address", "Ввести другой zub1 адрес")), ""},
  };
  app::menu_render(rows, app::kNoBackRow, false, 0);
  std::string choice(codec::trim(ZUB_TRY(app::menu_select(rows, "back"))));
  // Leaving is reported as an error, which keeps the caller from taking an empty string for an
  // address.
  if (choice == "back" || choice == "esc") return fail("cancelled");
  // Any answer other than "1" leads to typing the address, so the wallet password is asked for
  // after an explicit choice alone.
  if (choice != "1") return screen::prompt_trimmed(kLabel);
  // The file the address is saved to is judged before the password is asked.
  ZUB_TRY(secure_fs::refuse_foreign_folders({}, {zub::mining::mining_profile_path()}));
  SecretBytes password = ZUB_TRY(app::prompt_secret(tr(english, "ZUB Wallet password: ", "Пароль ZUB Wallet: ")));
  // `text` is a view into the password buffer, so `password` has to outlive the opening of the
  // wallet. Surrounding blanks are not part of the password tried.
  std::string_view text = codec::trim(password.text());
  auto wallet = ZUB_TRY(wallet::zub_wallet_open(as_bytes(text)));
  return wallet.zub_address;
}

Status flow_reward_wallet(bool english) {
  screen::header(tr(english, "ZUB — Reward Wallet", "ZUB — Кошелёк наград"));
  std::string address = ZUB_TRY(choose_reward_address(english));
  // Validated before the profile is touched, so a bad address leaves the saved one as it was.
  if (!zub::mining::is_valid_reward_address(address))
    return fail("{}", tr(english, kInvalidAddressEn, kInvalidAddressRu));
  // The whole profile is loaded and one field replaced, because saving a fresh profile would lose
  // the other settings, such as the mode and the node URL.
  zub::mining::MiningProfile profile = zub::mining::load_mining_profile();
  profile.reward_address = address;
  ZUB_TRY(zub::mining::save_mining_profile(profile));
  app::out("  " + app::paint(screen::kAccent, std::string(tr(english, "Saved", "Сохранено")) + ": ") +
           app::paint(screen::kWhite, app::value_rows(address)) + "\n");
  return screen::wait_enter_back(english);
}

// An unsigned 64-bit decimal with an optional leading "+", or none.
std::optional<std::uint64_t> parse_quota_gb(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // UINT64_MAX, 18446744073709551615, has 20 digits. Longer text is refused, even with leading
  // zeros, which bounds the sum below 10^20.
  if (text.empty() || text.size() > 20) return std::nullopt;
  // A 20-digit number can exceed 64 bits: 99999999999999999999 would wrap in a 64-bit sum and pass
  // as a smaller quota. In 128 bits it is held exactly and refused by the range test after the
  // loop.
  unsigned __int128 n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// Asks until the answer is a number of at least 10; "9", "ten" and an empty line all bring the
// hint and another prompt. There is no cancel answer: the loop ends early just when the prompt
// itself fails.
Result<std::uint64_t> prompt_storage_quota_gb(bool english) {
  for (;;) {
    auto answer = screen::prompt_trimmed(
        tr(english, "Storage quota GB (minimum 10)", "Квота storage GB (минимум 10)"));
    if (!answer) return std::unexpected(std::move(answer).error());
    if (auto quota = parse_quota_gb(*answer); quota && *quota >= 10) return *quota;
    screen::note(screen::kWarn, "storage_gb >= 10");
  }
}

// The steps run from harmless to lasting: address, token, node sync, confirmation, quota,
// enrolment, start. Each failure up to the quota prompt leaves before a changing request has been
// sent, so keep new checks above the enrolment.
Status flow_start_mining(bool english) {
  screen::header(tr(english, "ZUB — Start Mining", "ZUB — Запуск майнинга"));
  // The address comes from the saved profile, not from a prompt, and is validated again because
  // the file may hold none or an unusable one.
  const std::string address(codec::trim(zub::mining::load_mining_profile().reward_address));
  if (!zub::mining::is_valid_reward_address(address))
    return fail("{}", tr(english, "Set the reward wallet first via item 2.",
                         "Сначала задайте кошелёк наград через пункт 2."));
  const NodeClientConfig config = ZUB_TRY(token_settings(english));
  app::out("\n");
  screen::note(screen::kGrey, tr(english, "Checking node sync...", "Проверяем синхронизацию ноды..."));
  // Blocks for up to about five minutes while the node catches up, printing a progress line for
  // each status reply.
  ZUB_TRY(wait_for_node_sync(config));
  screen::note(screen::kAccent, tr(english, "Node is ready", "Нода готова"));
  print_miner_status(config, address, "solo", english);
  app::out("\n");
  {
    // What "yes" confirms: in view whenever it is answered.
    const app::KeptTogether what_is_confirmed;
    screen::field(std::string(tr(english, "Reward address", "Адрес наград")) + ": ", app::value_rows(address), screen::kAccent);
    screen::note(screen::kWarn, tr(english, "Make sure the address is correct. Enrollment cannot be undone.",
                                   "Убедитесь что адрес правильный. Enrollment нельзя отменить."));
  }
  std::string answer = ZUB_TRY(
      screen::prompt_trimmed(tr(english, "Confirm? (yes/no)", "Подтвердить? (да/нет)"), app::ConfirmsHead::yes));
  answer = codec::to_ascii_lower(answer);
  // Anything but these four answers, an empty line included, cancels. That is a normal end, so it
  // returns success after the Enter wait and not an error.
  if (answer != "y" && answer != "yes" && answer != "д" && answer != "да") {
    screen::note(screen::kWarn, tr(english, "Cancelled.", "Отменено."));
    return screen::wait_enter_back(english);
  }
  screen::note(screen::kGrey, tr(english, "Miner enrollment...", "Enrollment майнера..."));
  const std::uint64_t quota = ZUB_TRY(prompt_storage_quota_gb(english));
  // Enrolment comes before the start and is not rolled back: if node_miner_start then fails, the
  // flow ends with an error while the enrolment stands.
  json enrolled = ZUB_TRY(node_miner_enroll(config, address, quota));
  app::out(miner_call_status_text(enrolled, english));
  screen::note(screen::kGrey, tr(english, "Starting mining...", "Запускаем майнинг..."));
  json started = ZUB_TRY(node_miner_start(config, address));
  app::out(miner_call_status_text(started, english));
  // The statistics are an extra. Both control calls have been answered by now, so a failed status
  // request is left out instead of turning the flow into an error.
  if (auto status = node_client::node_authed_get(config, "/miner/status")) {
    app::out(screen::rule());
    app::out(miner_stats_text(*status, english));
  }
  return screen::wait_enter_back(english);
}

// Flows 4 to 9 but the cabinet: the request first, then the screen and the view.
Status flow_view(bool english, std::string_view path, std::string_view title_en,
                 std::string_view title_ru, std::string (*view)(const json&, bool)) {
  const NodeClientConfig config = ZUB_TRY(token_settings(english));
  // Stopping changes the miner's state and goes out as a POST; the other paths are plain reads. A
  // further path that needs a POST must be added here, or it would be sent as a GET.
  json reply = path == "/miner/stop" ? ZUB_TRY(node_miner_stop(config))
                                     : ZUB_TRY(node_client::node_authed_get(config, path));
  // Drawn after the reply has arrived, so on an error the menu loop shows just the error and no
  // empty screen with this title.
  screen::header(tr(english, title_en, title_ru));
  app::out(view(reply, english));
  return screen::wait_enter_back(english);
}

// Issuing creates something on the node, so it comes after the checks of the token, the host and
// the running miner. The link is then built from the host found earlier and the node's reply.
Status flow_cabinet(bool english) {
  const NodeClientConfig config = ZUB_TRY(token_settings(english));
  // Checked before the cabinet is issued, so a refused host leaves no token behind on the node.
  std::string host =
      ZUB_TRY(zub::mining::cabinet_host(std::nullopt, node_client::node_url_text(config)));
  // A link to a node whose miner is stopped would lead nowhere useful, so this ends the flow with
  // a message telling the user to start mining first.
  ZUB_TRY(check_miner_running(config, english));
  // Asks for 3600 seconds, one hour. With false for one_time, node_admin_issue_cabinet leaves that
  // member out of the body.
  json reply = ZUB_TRY(node_admin_issue_cabinet(config, 3600, false));
  std::string link = ZUB_TRY(zub::mining::cabinet_link(host, reply));
  // The requested lifetime is shown unless the reply names another one: "ttl_secs": 1800 is
  // displayed as "1800 sec".
  std::uint64_t ttl = 3600;
  const json* ttl_value = nullptr;
  // "ttl_secs" wins over "lease_ttl_secs" by being present, whatever its type. If it is not a
  // non-negative integer, the second name is not tried and 3600 stays.
  if (reply.contains("ttl_secs")) ttl_value = &reply["ttl_secs"];
  else if (reply.contains("lease_ttl_secs")) ttl_value = &reply["lease_ttl_secs"];
  if (ttl_value && ttl_value->is_number_unsigned()) ttl = ttl_value->get<std::uint64_t>();
  else if (ttl_value && ttl_value->is_number_integer() && ttl_value->get<std::int64_t>() >= 0)
    ttl = ttl_value->get<std::uint64_t>();
  screen::header(tr(english, "ZUB — Ephemeral Cabinet Link", "ZUB — Эфемерная ссылка кабинета"));
  screen::field("URL: ", app::value_rows(link), screen::kAccent);
  screen::field("TTL: ", std::to_string(ttl) + " sec", screen::kCyan);
  screen::note(screen::kGrey, tr(english, "The link can be revoked with the cabinet revoke command.",
                                 "Отозвать ссылку можно через revoke-команду кабинета."));
  return screen::wait_enter_back(english);
}

// Expects a choice of one character from '1' to '9', as mining_menu_local ensures. The default
// stands for '9', so a new key needs its own case.
Status run_local_flow(const std::string& choice) {
  const bool english = app::ui_is_english();
  switch (choice[0]) {
    case '1': return flow_connect_node();
    case '2': return flow_reward_wallet(english);
    case '3': return flow_start_mining(english);
    case '4': return flow_view(english, "/miner/status", "ZUB — Miner Status", "ZUB — Статус майнера", miner_stats_text);
    case '5': return flow_view(english, "/miner/stop", "ZUB — Stop Mining", "ZUB — Остановка майнинга", miner_call_status_text);
    case '6': return flow_view(english, "/miner/rewards", "ZUB — Rewards", "ZUB — Награды", mining_rewards_text);
    case '7': return flow_cabinet(english);
    case '8': return flow_view(english, "/miner/subnet/status", "ZUB — Subnet Status", "ZUB — Статус subnet", subnet_status_text);
    default: return flow_view(english, "/miner/activity", "ZUB — Activity / AMV", "ZUB — Активность / AMV", amv_status_text);
  }
}

}  // namespace mining_menu_detail

// Each pass reads the language, the node status and the profile again, so what a flow has just
// changed, such as a new reward wallet, is visible on return to the menu.
Status mining_menu_local() {
  using namespace mining_menu_detail;
  for (;;) {
    const bool english = app::ui_is_english();
    const std::string status = local_status_text(english);
    const std::string address(codec::trim(zub::mining::load_mining_profile().reward_address));
    // Uses the same check as flow_start_mining: an address shown here is one that flow accepts,
    // and an unusable saved one appears as "not set".
    const std::string wallet_text = zub::mining::is_valid_reward_address(address)
                                        ? app::value_rows(shorten_middle(address))
                                        : std::string(tr(english, "not set", "не задан"));
    const auto rows = local_rows(english);
    screen::menu_screen(tr(english, "ZUB — MINING", "ZUB — МАЙНИНГ"),
                        {{std::string(tr(english, "Status", "Статус")) + ": ", status},
                         {std::string(tr(english, "Wallet", "Кошелёк")) + ": ", wallet_text}},
                        rows);
    // Trimmed and lowered first, so " ESC " typed by hand leaves the menu too. An error of
    // menu_select ends the loop and goes to the caller.
    const std::string choice =
        codec::to_ascii_lower(codec::trim(ZUB_TRY(app::menu_select(rows, "esc"))));
    if (choice == "0" || choice == "esc" || choice == "back") return {};
    if (choice.size() != 1 || choice[0] < '1' || choice[0] > '9') continue;
    // The flow's own error is handed to show_flow_error and does not end the menu; what ZUB_TRY
    // passes on here is a failure to show it.
    ZUB_TRY(screen::show_flow_error(english, run_local_flow(choice)));
  }
}

// The mode is looked up once, on entry. A change made while a menu is open takes effect the next
// time the mining menu is entered.
Status mining_menu() {
  if (zub::mining::use_guard_mode()) return mining_menu_guard();
  return mining_menu_local();
}

}  // namespace zub::node_mgmt
