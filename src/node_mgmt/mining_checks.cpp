/*
 * Answers, before a mining control call, whether a token is present, the node has caught up and
 * the miner runs, and prints what the node reports. The checks return a Status whose error text is
 * ready to show to the user, in the language asked for. Replies are read defensively: each member
 * is tested for its type before it is taken, because the JSON library throws on a wrong type.
 * Nothing is kept between calls, so each check that concerns the node asks it again.
 */
#include "node_mgmt/mining_checks.hpp"

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/shell.hpp"
#include "app/palette.hpp"
#include "codec/text.hpp"
#include "mining/profile.hpp"
#include "node_mgmt/status_display.hpp"
#include "platform/background.hpp"
#include "secure_http/url.hpp"

namespace zub::node_mgmt {

namespace mining_checks_detail {

// Sixty attempts have 59 pauses between them, 59 x 5 s = 295 s plus the time of the requests. The
// timeout message says "5 minutes" as plain text, so change it along with these two values.
constexpr int kSyncAttempts = 60;
constexpr std::chrono::milliseconds kSyncPause{5000};

// The host for the SSH line of the server help: the profile's node host when it parses, else
// the word the help uses for an unknown server.
std::string server_host(std::string_view node_url, bool english) {
  auto url = secure_http::parse_url(std::string(codec::trim(node_url)));
  if (url && !url->host.empty()) return url->host;
  return english ? "server" : "сервер";
}

// Reads a count and tells through `present` whether there was one, so that a real 0 can be told
// from a missing member. Negative numbers, fractions and text count as not present: "height": -1
// gives 0 with present false, and the caller then tries its fallback name.
std::uint64_t non_negative(const nlohmann::json& reply, std::string_view name, bool* present) {
  auto it = reply.find(std::string(name));
  *present = false;
  if (it == reply.end()) return 0;
  // The JSON parser stores non-negative integers as unsigned; the signed branch below covers
  // values that were built in code from signed integers.
  if (it->is_number_unsigned()) {
    *present = true;
    return it->get<std::uint64_t>();
  }
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    *present = true;
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return 0;
}

}  // namespace mining_checks_detail

Status print_cli_auth_key_missing(const node_client::NodeClientConfig& config, bool english) {
  // Having the token is enough; the profile is loaded just to choose the help text.
  if (config.control_token) return {};
  const mining::MiningProfile profile = mining::load_mining_profile();
  if (profile.mode == mining::MiningMode::Local) {
    return fail("{}",
                english ? "cli_auth.key not found.\n"
                          "Make sure the node is running: it creates zub_data/cli_auth.key on "
                          "start.\n"
                          "Start node: zub_blockchain_node --config node.toml"
                        : "cli_auth.key не найден.\n"
                          "Убедитесь что нода запущена: она создаёт zub_data/cli_auth.key при "
                          "старте.\n"
                          "Запустить ноду: zub_blockchain_node --config node.toml");
  }
  const std::string_view trimmed = codec::trim(profile.node_url);
  // The two inserted values differ: the SSH line gets the bare host, this one the whole trimmed
  // URL. Both fall back to the same placeholder word when the profile has no URL.
  const std::string node_url = trimmed.empty() ? std::string(english ? "server" : "сервер") : std::string(trimmed);
  const std::string ssh = fmt::format("ssh root@{} 'cat /opt/pq-zub/data/zub_mainnet/cli_auth.key'",
                                      mining_checks_detail::server_host(trimmed, english));
  // fmt::runtime is needed because the format string is chosen at run time. The URL goes in as an
  // argument, so braces in it are not read as placeholders.
  return fail(fmt::runtime(english
                               ? "cli_auth.key not found.\nServer mining: copy the token from the server:\n{}\n"
                                 "Save it to a file and set: ZUB_CLI_AUTH_KEY_PATH=<path>\nProfile public URL: {}"
                               : "cli_auth.key не найден.\nСерверный майнинг: скопируйте токен с сервера:\n{}\n"
                                 "Сохраните в файл и укажите: ZUB_CLI_AUTH_KEY_PATH=<путь>\nПубличный URL профиля: {}"),
              ssh, node_url);
}

Status wait_for_node_sync(const node_client::NodeClientConfig& config, const SleepFn& sleep) {
  const bool english = app::ui_is_english();
  app::out(english ? "  Waiting for the node to sync...\n" : "  Ожидание синхронизации ноды...\n");
  app::flush_quietly();
  for (int attempt = 0; attempt < mining_checks_detail::kSyncAttempts; ++attempt) {
    // The pause comes before each attempt but the first, so a node that is already synced is
    // accepted without delay and no pause follows the last attempt.
    if (attempt > 0) {
      if (sleep) sleep(mining_checks_detail::kSyncPause);
      else platform::sleep_for(mining_checks_detail::kSyncPause);
    }
    auto status = node_client::node_get_status(config);
    if (!status) {
      // A failure on the first attempt most likely needs the user to act, so it ends the wait with
      // advice. Later failures use up an attempt silently, which lets the wait survive a short
      // outage.
      if (attempt == 0)
        return fail(fmt::runtime(english ? "Node unreachable: {}\nLocal mining: start zub_blockchain_node\n"
                                           "Server mining: set up an SSH tunnel and ZUB_NODE_URL"
                                         : "Нода недоступна: {}\nЛокальный майнинг: запустите zub_blockchain_node\n"
                                           "Серверный майнинг: настройте SSH tunnel и ZUB_NODE_URL"),
                    status.error().render());
      continue;
    }
    const nlohmann::json& reply = *status;
    const bool synced = reply.is_object() && reply.contains("synced") && reply["synced"].is_boolean() &&
                        reply["synced"].get<bool>();
    std::uint64_t height = 0, peers = 0;
    if (reply.is_object()) {
      bool present = false;
      height = mining_checks_detail::non_negative(reply, "height", &present);
      // The fallback is used when "height" is missing or not a count, not when it is 0.
      if (!present) height = mining_checks_detail::non_negative(reply, "consensus_height", &present);
      peers = mining_checks_detail::non_negative(reply, "peers", &present);
    }
    app::out(fmt::format("  height={} peers={} synced={}\n", height, peers, synced));
    app::flush_quietly();
    if (synced || (height == 0 && peers == 0)) return {};
  }
  return fail("{}", english ? "The node did not sync within 5 minutes"
                            : "Нода не синхронизировалась за 5 минут");
}

// The miner part is optional: without a token, or when /miner/status fails, a null pointer is
// passed and the node part is still printed.
void print_miner_status(const node_client::NodeClientConfig& config,
                        std::string_view reward_address, std::string_view mode, bool english) {
  auto status = node_client::node_get_status(config);
  if (!status) {
    app::out("\n  " + app::paint(app::color::kGold,
                                 std::string("ZUB Mining Start: ") +
                                     (english ? "node status unavailable — not_yet_verified"
                                              : "статус ноды недоступен — not_yet_verified")) +
             "\n");
    app::flush_quietly();
    return;
  }
  std::optional<nlohmann::json> miner;
  if (config.control_token) {
    if (auto reply = node_client::node_authed_get(config, "/miner/status")) miner = std::move(*reply);
  }
  app::out("\n");
  print_node_status(*status, miner ? &*miner : nullptr, reward_address, mode, english);
}

Status check_miner_running(const node_client::NodeClientConfig& config, bool english) {
  nlohmann::json reply = ZUB_TRY(node_client::node_authed_get(config, "/miner/status"));
  // A pointer lets the test below work on the whole reply or on its "miner" member without
  // copying; it points into `reply`, which must stay alive and unchanged.
  const nlohmann::json* miner = &reply;
  if (reply.is_object() && reply.contains("miner")) miner = &reply["miner"];
  const bool running = miner->is_object() && miner->contains("running") &&
                       (*miner)["running"].is_boolean() && (*miner)["running"].get<bool>();
  if (running) return {};
  return fail("{}", english ? "Start mining before issuing the link; otherwise it points to a node "
                              "that is not serving mining."
                            : "Сначала запусти майнинг, потом выпускай ссылку — иначе ссылка ведёт "
                              "на неработающую ноду.");
}

}  // namespace zub::node_mgmt
