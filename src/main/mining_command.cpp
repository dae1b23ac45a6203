// `mining`: the local node's miner and admin calls. Every request goes to the local node: the
// status to the node API, the control calls with the control token to the admin API.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/console.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "main/node_requests.hpp"
#include "mining/reward.hpp"
#include "node_client/node_client.hpp"
#include "node_mgmt/miner_calls.hpp"
#include "node_mgmt/mining_checks.hpp"
#include "node_mgmt/mining_menu.hpp"
#include "platform/console_mode.hpp"
#include "platform/terminal.hpp"
#include "secure_http/policy.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"

namespace zub::cli {

namespace mining_command_detail {

using node_client::NodeClientConfig;
using nlohmann::json;

// The least storage that an explicit size may name in `mining start`: 10 is accepted and 9 is
// refused. The failure text in run_start spells the number out, so both have to change together.
constexpr std::uint64_t kMinStorageGb = 10;

// The two menus of the family, which only a person can use. While one runs it owns the
// terminal's mode as the console does: nothing typed is echoed between its screens, and each
// screen takes only the keys typed once it waits.
Status open_mining_menu(bool english) {
  // Asked before owns_mode is built, so the terminal's mode is taken only once this call has
  // returned.
  platform::require_person(
      english ? "the Mining menu" : "меню майнинга",
      english ? "name what to do: zub_cli mining status | start <zub1...> | token | cabinet | "
                "stop | rewards"
              : "укажите действие: zub_cli mining status | start <zub1...> | token | cabinet | "
                "stop | rewards");
  // This has to be a named variable: it then lives until the menu has returned, while an unnamed
  // temporary would be destroyed at the end of its own statement, before the menu ran.
  const platform::ConsoleOwnsMode owns_mode;
  return node_mgmt::mining_menu();
}

Status open_mining_setup(bool english) {
  platform::require_person(
      english ? "the mining setup menu" : "меню настройки майнинга",
      english ? "set ZUB_NODE_URL, ZUB_ADMIN_URL and ZUB_CLI_AUTH_KEY_PATH (or ZUB_CLI_AUTH_KEY) "
                "instead"
              : "задайте вместо него ZUB_NODE_URL, ZUB_ADMIN_URL и ZUB_CLI_AUTH_KEY_PATH (или "
                "ZUB_CLI_AUTH_KEY)");
  const platform::ConsoleOwnsMode owns_mode;
  return node_mgmt::mining_setup_menu();
}

// What a control call left on the node, named when its report does not get out. A token or a link
// is seen only in that report: what stands is that it stays valid, never the token.
constexpr secure_fs::UiText kStarted{
    "mining is started on the node at {} for the reward address {}, as 'zub_cli mining status' shows",
    "майнинг запущен на узле {} с адресом награды {}, как показывает 'zub_cli mining status'"};
constexpr secure_fs::UiText kStopped{"mining is stopped on the node at {}, as 'zub_cli mining status' shows",
                                     "майнинг остановлен на узле {}, как показывает 'zub_cli mining status'"};
// The first placeholder takes the admin URL and the second the text from lifetime(). Both
// languages need the same placeholders in the same order, because fmt::runtime gives up the
// compile-time check of the format.
constexpr secure_fs::UiText kTokenIssued{
    "the node at {} issued a control token, which stays valid there until it expires{}; this run was the only "
    "place to see it and nothing here withdraws it: run 'zub_cli mining token' for another",
    "узел {} выдал токен управления, который действует на нём до истечения срока{}; увидеть его можно было "
    "только здесь, и отозвать его отсюда нельзя: выполните 'zub_cli mining token', чтобы получить другой"};
// The placeholders are the admin URL, the lifetime and the first-use ending. A one-time link with
// a ttl of 600 reads "until it expires (in 600 s) or is first used; this run was...".
constexpr secure_fs::UiText kCabinetIssued{
    "the node at {} issued a mining cabinet link, whose token stays valid there until it expires{}{}; this run "
    "was the only place to see it and nothing here withdraws it: run 'zub_cli mining cabinet' for another",
    "узел {} выдал ссылку на кабинет майнинга, токен которой действует на нём до истечения срока{}{}; увидеть "
    "её можно было только здесь, и отозвать её отсюда нельзя: выполните 'zub_cli mining cabinet', чтобы "
    "получить другую"};
constexpr secure_fs::UiText kInSeconds{" (in {} s)", " (через {} с)"};
constexpr secure_fs::UiText kOrFirstUse{" or is first used", " или первого использования"};

// Without a ttl the result is empty and the sentence closes up, since the fragment brings its own
// leading space. The number is the one the caller asked for, not one read from the node's reply.
std::string lifetime(std::optional<std::int64_t> ttl) {
  return ttl ? fmt::format(fmt::runtime(kInSeconds.now()), *ttl) : std::string();
}

// The admin API a control call went to, as an error names a URL.
std::string admin_shown(const NodeClientConfig& config) {
  return secure_http::shown_url(node_client::admin_url_text(config));
}

// For a reply that can be printed at once, with nothing to say about the node in between; an error
// is passed on unprinted.
Status print_result(Result<json> reply) {
  if (!reply) return std::unexpected(std::move(reply).error());
  return print_json_value(*reply);
}

// The common start of start, token, cabinet, stop and rewards: an error from either step ends the
// command before its first control request. `status` loads its settings directly, because it also
// works without a control token.
Result<NodeClientConfig> settings_with_token(bool english) {
  NodeClientConfig config = ZUB_TRY(node_client::node_client_config());
  ZUB_TRY(node_mgmt::print_cli_auth_key_missing(config, english));
  return config;
}

Status run_status() {
  const NodeClientConfig config = ZUB_TRY(node_client::node_client_config());
  json node = ZUB_TRY(node_client::node_get_status(config));
  // Stays JSON null when there is no control token, so the "miner" key is present either way and
  // "admin_auth_loaded" tells the two cases apart. With a token, a failed miner request fails the
  // whole command, even though the node's own status has arrived.
  json miner = nullptr;
  if (config.control_token) miner = ZUB_TRY(node_client::node_authed_get(config, "/miner/status"));
  json out = json::object();
  out["admin_auth_loaded"] = config.control_token.has_value();
  out["cli_auth_key"] = node_client::cli_auth_key_location_text(config);
  out["miner"] = std::move(miner);
  out["node"] = std::move(node);
  out["ok"] = true;
  return print_json_value(out);
}

// The address and storage checks need no node and come first, so a mistyped argument is refused
// before any request. Then the steps depend on order: wait for sync, enroll, start. A failed
// enrollment means no start is sent; after a failed start, running the command again sends the
// enrollment again.
Status run_start(const mining::Start& start, bool english, bool json_output) {
  // The trimmed address is what gets checked, sent and reported, while the failure below quotes
  // the argument as it was typed.
  const std::string address(codec::trim(start.address));
  if (!zub::mining::is_valid_reward_address(address))
    return fail("{} {}: {}", english ? "reward address" : "адрес награды", codec::quoted(start.address),
                english ? "Invalid wallet format. Address must start with zub1 followed by 40 hex chars."
                        : "Неверный формат кошелька. Адрес должен начинаться с zub1 и содержать 40 hex-символов.");
  // Only a size that was given is checked; an absent one goes to the enroll call still absent.
  if (start.storage_gb && *start.storage_gb < kMinStorageGb)
    return fail("storage_gb must be at least 10");
  const NodeClientConfig config = ZUB_TRY(settings_with_token(english));
  ZUB_TRY(node_mgmt::wait_for_node_sync(config));
  // The status block is for a person; with --json standard output holds only the document.
  if (!json_output) node_mgmt::print_miner_status(config, address, "solo", english);
  json enroll = ZUB_TRY(node_mgmt::node_miner_enroll(config, address, start.storage_gb));
  json started = ZUB_TRY(node_mgmt::node_miner_start(config, address));
  // Said only after both calls have succeeded, and before the report, because printing can still
  // fail while mining is already running.
  secure_fs::say_what_stands(
      fmt::format(fmt::runtime(kStarted.now()), admin_shown(config), codec::quoted(address)));
  json out = json::object();
  out["enroll"] = std::move(enroll);
  out["ok"] = true;
  out["reward_address"] = address;
  out["start"] = std::move(started);
  return print_json_value(out);
}

Status run_cabinet(const mining::Cabinet& cabinet, bool english) {
  const NodeClientConfig config = ZUB_TRY(settings_with_token(english));
  // The host is checked before anything is issued: a refused host would leave a live cabinet
  // token on the node that no link ever shows.
  std::string host =
      ZUB_TRY(zub::mining::cabinet_host(cabinet.host, node_client::node_url_text(config)));
  // Also ahead of the issuing call: if this check fails, the command returns with no cabinet token
  // issued.
  ZUB_TRY(node_mgmt::check_miner_running(config, english));
  json reply =
      ZUB_TRY(node_mgmt::node_admin_issue_cabinet(config, cabinet.ttl_secs, cabinet.one_time));
  // Comes before the link is built, since cabinet_link can fail on the reply when the token
  // already exists on the node.
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kCabinetIssued.now()), admin_shown(config),
                                         lifetime(cabinet.ttl_secs), cabinet.one_time ? kOrFirstUse.now() : ""));
  std::string link = ZUB_TRY(zub::mining::cabinet_link(host, reply));
  // The link goes out as a bare line, not as a JSON document like the reports of the other
  // actions.
  write_stdout(link + "\n");
  return {};
}

}  // namespace mining_command_detail

// Only returns the refusal text and leaves reporting it to the caller. With no terminal, `mining`
// and `mining setup` each get their own message, while `mining stop` gets nullopt because it opens
// no menu.
std::optional<std::string> mining_menu_without_terminal(const CliCommand& command, bool english) {
  const auto* args = std::get_if<MiningArgs>(&command.args);
  if (!args || platform::console_is_terminal()) return std::nullopt;
  if (args->action && !std::holds_alternative<mining::Setup>(*args->action)) return std::nullopt;
  // Past the check above, an action that is present can only be Setup, so its presence alone picks
  // the message.
  if (args->action)
    return english ? "the mining setup menu needs a terminal: run it in one, or set ZUB_NODE_URL, "
                     "ZUB_ADMIN_URL and ZUB_CLI_AUTH_KEY_PATH (or ZUB_CLI_AUTH_KEY) instead"
                   : "меню настройки майнинга нужен терминал: запустите его в нём или задайте "
                     "ZUB_NODE_URL, ZUB_ADMIN_URL и ZUB_CLI_AUTH_KEY_PATH (или ZUB_CLI_AUTH_KEY)";
  return english ? "the Mining menu needs a terminal: run it in one, or name what to do: zub_cli "
                   "mining status | start <zub1...> | token | cabinet | stop | rewards"
                 : "меню майнинга нужен терминал: запустите его в нём или укажите действие: zub_cli "
                   "mining status | start <zub1...> | token | cabinet | stop | rewards";
}

Status mining_command(const CliCommand& command, bool json_output) {
  using namespace mining_command_detail;
  const auto* args = std::get_if<MiningArgs>(&command.args);
  const bool english = app::ui_is_english();
  // Has to come before the action is dereferenced below; arguments of another family are treated
  // like a bare `mining`.
  if (!args || !args->action) return open_mining_menu(english);
  if (std::holds_alternative<mining::Setup>(*args->action)) return open_mining_setup(english);
  // The lambda is compiled once for each action type. `if constexpr` drops the branches of the
  // other types, which is needed because members such as ttl_secs are not there in every type.
  return std::visit(
      [&](const auto& action) -> Status {
        using A = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<A, mining::Status>) {
          return run_status();
        } else if constexpr (std::is_same_v<A, mining::Start>) {
          return run_start(action, english, json_output);
        } else if constexpr (std::is_same_v<A, mining::Token>) {
          const NodeClientConfig config = ZUB_TRY(settings_with_token(english));
          json token = ZUB_TRY(node_mgmt::node_admin_mint_token(config, action.ttl_secs));
          // Follows a successful mint and precedes the printing, the one step left that can lose
          // the token.
          secure_fs::say_what_stands(fmt::format(fmt::runtime(kTokenIssued.now()),
                                                 admin_shown(config), lifetime(action.ttl_secs)));
          return print_json_value(token);
        } else if constexpr (std::is_same_v<A, mining::Cabinet>) {
          return run_cabinet(action, english);
        } else if constexpr (std::is_same_v<A, mining::Stop>) {
          const NodeClientConfig config = ZUB_TRY(settings_with_token(english));
          json stopped = ZUB_TRY(node_mgmt::node_miner_stop(config));
          secure_fs::say_what_stands(fmt::format(fmt::runtime(kStopped.now()), admin_shown(config)));
          return print_json_value(stopped);
        } else if constexpr (std::is_same_v<A, mining::Rewards>) {
          const NodeClientConfig config = ZUB_TRY(settings_with_token(english));
          // A read that leaves nothing changed to name, so the reply goes straight to the printer.
          return print_result(node_client::node_authed_get(config, "/miner/rewards"));
        } else {
          // Setup has already returned above, but this branch still has to compile for it. An
          // action type added without its own branch would also land here and open the setup menu.
          return open_mining_setup(english);
        }
      },
      *args->action);
}

}  // namespace zub::cli
