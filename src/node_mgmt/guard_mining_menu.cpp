/*
 * Runs a loop that draws the guard mining menu, reads a choice and hands it to one flow, until the
 * user leaves. The status line, the rows and the language are taken afresh on each pass, so a
 * session made by the connect flow shows at the next redraw. A flow sends its request through
 * guard_client, turns the JSON reply into text with a view function and waits for Enter. Flows
 * return their errors as a Status, and the loop has them shown in one place.
 */
#include "node_mgmt/guard_mining_menu.hpp"

#include <nlohmann/json.hpp>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "guard_client/endpoint.hpp"
#include "guard_client/operations.hpp"
#include "guard_client/requests.hpp"
#include "guard_client/session.hpp"
#include "node_mgmt/mining_screen.hpp"
#include "node_mgmt/status_display.hpp"
#include "secure_fs/data_dir.hpp"
#include "server/api_base.hpp"

namespace zub::node_mgmt {

namespace guard_mining_detail {

using nlohmann::json;
using screen::tr;

// The keys are tied to two other places: the range '1' to '6' that mining_menu_guard lets through
// and the cases of run_guard_flow. "0" is handled by the loop itself and never reaches a flow.
std::vector<app::MenuItem> guard_rows(bool english) {
  auto row = [english](std::string key, std::string_view en, std::string_view ru,
                       std::string_view hint_en, std::string_view hint_ru) {
    return app::MenuItem{std::move(key), std::string(tr(english, en, ru)),
                         std::string(tr(english, hint_en, hint_ru))};
  };
  return {
      row("1", "Connect Guard", "Связать с Guard", "token from Guard window", "токен из окна Guard"),
      row("2", "Miner status", "Статус майнера", "hashrate / blocks / reward",
          "hashrate / blocks / reward"),
      row("3", "Start mining", "Запустить майнинг", "through Guard", "через Guard"),
      row("4", "Stop mining", "Остановить майнинг", "through Guard", "через Guard"),
      row("5", "Rewards", "Награды", "history and totals", "история и totals"),
      row("6", "Subnet status", "Статус subnet", "dashboard", "dashboard"),
      row("0", "Back", "Назад", "main menu", "главное меню"),
  };
}

std::string guard_status_text(bool english) {
  const std::string not_connected(tr(english, "not connected to Guard", "не подключён к Guard"));
  // Without a stored token no request is sent; a failed read of the token and a failed request
  // both give the same "not connected" text.
  auto token = guard_client::guard_session_token();
  if (!token || !*token) return not_connected;
  auto reply = guard_client::guard_session_get("/guard/mining/status");
  if (!reply) return not_connected;
  // value() throws on anything but an object, so the type is tested first. The comparison is
  // strict: "ok": 1 or "ok": "true" does not count as confirmed.
  if (reply->is_object() && reply->value("ok", json()) == json(true))
    return std::string(tr(english, "connected to Guard ✓", "подключён к Guard ✓"));
  return std::string(tr(english, "Guard session not confirmed", "сессия Guard не подтверждена"));
}

Status flow_connect(bool english) {
  screen::header(tr(english, "ZUB — CONNECT GUARD", "ZUB — СВЯЗАТЬ С GUARD"));
  screen::note(screen::kWhite, tr(english, "Enter the token from the Guard window.",
                                  "Введите токен из окна Guard."));
  screen::note(screen::kGrey, tr(english, "(In Guard: \"Get token for CLI\")",
                                 "(В Guard: кнопка \"Получить токен для CLI\")"));
  app::out(screen::rule());
  screen::note(screen::kGrey, tr(english, "0 - cancel", "0 — отмена"));
  std::string token = ZUB_TRY(screen::prompt_trimmed(tr(english, "token", "токен")));
  // Cancelling returns success at once, without the Enter wait, so the menu is simply drawn again.
  if (token.empty() || token == "0") return {};
  ZUB_TRY(guard_client::guard_activate(token));
  app::out("\n");
  screen::note(screen::kAccent, tr(english, "Connected to Guard ✓", "Подключено к Guard ✓"));
  return screen::wait_enter_back(english);
}

// Unsigned 32-bit with an optional "+"; anything else, and 0, gives 1.
std::uint32_t threads_answer(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Ten digits are enough for 4294967295 and keep the sum far below the 64-bit limit, so the loop
  // cannot overflow. Longer text gives 1 even when it is just leading zeros.
  if (text.empty() || text.size() > 10) return 1;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
    // For "+12" the sign is already gone, and n goes 0, 1, 12.
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // "4294967296" has ten digits and passes the length test, but is one above the 32-bit maximum,
  // so it gives 1 as well.
  if (n == 0 || n > UINT32_MAX) return 1;
  return static_cast<std::uint32_t>(n);
}

Status flow_start(bool english) {
  screen::header(tr(english, "ZUB — Start Mining", "ZUB — Запуск майнинга"));
  const std::string default_dir = (secure_fs::data_dir() / "miner").string();
  const std::string public_base(server::public_api_base());
  // The defaults Enter takes are whole values: a narrow window breaks them only at its edge.
  std::string dir = ZUB_TRY(screen::prompt_trimmed(
      std::string(tr(english, "Miner dir, Enter = default", "Папка майнера, Enter = default")) + " (" +
      app::value_rows(default_dir) + ")"));
  if (dir.empty()) dir = default_dir;
  std::string node = ZUB_TRY(screen::prompt_trimmed(
      std::string(tr(english, "Node URL, Enter = ", "URL ноды, Enter = ")) + app::value_rows(public_base)));
  if (node.empty()) node = public_base;
  std::string reward = ZUB_TRY(screen::prompt_trimmed(
      tr(english, "Reward wallet / QIP (zub1...)", "Кошелёк наград / QIP (zub1...)")));
  std::string threads = ZUB_TRY(screen::prompt_trimmed(tr(english, "Threads, Enter = 1", "Потоки, Enter = 1")));
  if (dir.empty() || node.empty() || reward.empty())
    return fail("miner_dir, node_url and reward_qip must not be empty");
  // Checked before the body is built, so a refused URL ends the flow with nothing sent to the
  // guard.
  ZUB_TRY(guard_client::check_node_url_arg(node));
  json body = json::object();
  body["miner_dir"] = dir;
  body["node_url"] = node;
  body["reward_qip"] = reward;
  // Sent as a JSON number, unlike the three text members; an empty answer has become 1 here.
  body["threads"] = threads_answer(threads);
  json reply = ZUB_TRY(guard_client::guard_session_post("/guard/miner/start", body));
  app::out("\n" + miner_call_status_text(reply, english));
  return screen::wait_enter_back(english);
}

// The caller makes the request while building the arguments, so the reply or its error already
// exists on entry. On an error nothing is drawn and the error goes up to the menu loop.
Status flow_view(bool english, Result<json> reply, std::string_view title_en,
                 std::string_view title_ru, std::string (*view)(const json&, bool)) {
  if (!reply) return std::unexpected(std::move(reply).error());
  screen::header(tr(english, title_en, title_ru));
  app::out(view(*reply, english));
  return screen::wait_enter_back(english);
}

Status run_guard_flow(char key) {
  const bool english = app::ui_is_english();
  switch (key) {
    case '1': return flow_connect(english);
    case '2': return flow_view(english, guard_client::guard_session_get("/guard/mining/status"),
                               "ZUB — Miner Status", "ZUB — Статус майнера", miner_stats_text);
    case '3': return flow_start(english);
    case '4': return flow_view(english, guard_client::guard_session_post("/guard/miner/stop", json::object()),
                               "ZUB — Stop Mining", "ZUB — Остановка майнинга", miner_call_status_text);
    case '5': return flow_view(english, guard_client::guard_session_get("/guard/mining/rewards"),
                               "ZUB — Rewards", "ZUB — Награды", mining_rewards_text);
    // Stands for '6', the one remaining key the menu passes on. A new menu key needs its own case,
    // or it would open this dashboard.
    default: return flow_view(english, guard_client::guard_session_get("/guard/subnet/dashboard"),
                              "ZUB — Subnet Status", "ZUB — Статус subnet", subnet_status_text);
  }
}

}  // namespace guard_mining_detail

Status mining_menu_guard() {
  using namespace guard_mining_detail;
  for (;;) {
    const bool english = app::ui_is_english();
    const std::string status = guard_status_text(english);
    const auto rows = guard_rows(english);
    screen::menu_screen(tr(english, "ZUB — MINING", "ZUB — МАЙНИНГ"),
                        {{std::string(tr(english, "Status", "Статус")) + ": ", status}}, rows);
    const std::string choice =
        codec::to_ascii_lower(codec::trim(ZUB_TRY(app::menu_select(rows, "esc"))));
    if (choice == "0" || choice == "esc" || choice == "back") return {};
    // Other input is dropped and the menu redrawn; the size test also guards the choice[0] reads
    // here and below against an empty answer.
    if (choice.size() != 1 || choice[0] < '1' || choice[0] > '6') continue;
    ZUB_TRY(screen::show_flow_error(english, run_guard_flow(choice[0])));
  }
}

}  // namespace zub::node_mgmt
