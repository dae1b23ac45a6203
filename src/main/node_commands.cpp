// `node`: the public status, peers and mining statistics of the server in use, the logs notice,
// the node installation (handed whole to the node installer) and the emergency stop, whose
// control token goes only to a loopback node or to the server named with --api.

#include <nlohmann/json.hpp>

#include "codec/option_words.hpp"
#include "codec/text.hpp"
#include "main/family_handlers.hpp"
#include "main/errors.hpp"
#include "main/node_requests.hpp"
#include "node_install/install_flow.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/url.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "server/aliases.hpp"

namespace zub::cli {

namespace {

Status print_reply(Result<nlohmann::json> reply) {
  if (!reply) return std::unexpected(std::move(reply).error());
  return print_json_value(*reply);
}

Status node_mining(const std::vector<std::string>& words) {
  if (words.size() < 2 || words[1] == "status")
    return print_reply(node_control_request(std::nullopt, "/mining/stats/peers"));
  const std::string& action = words[1];
  if (action == "start" || action == "stop")
    return fail("remote mining {} requires signed admin endpoint; current v1 exposes status only",
                action);
  return fail("unknown node mining command: {}", action);
}

// The control token stops a node: it goes to a node on this machine, or to the server the user
// names with --api for this very run. A stored alias or the built-in default may name a public
// server the user never meant to hand the token to.
Result<std::string> kill_switch_base(const std::vector<std::string>& words) {
  if (std::optional<std::string> named = arg_option_value(words, "--api")) {
    if (codec::is_blank(*named)) return fail("--api requires a node URL");
    return server::validate_server_url("--api", *named);
  }
  std::string base = ZUB_TRY(active_server_base());
  const auto url = secure_http::parse_url(base);
  if (!url || !secure_http::is_loopback_host(*url))
    return fail(
        "kill-switch sends the control token only to a node on this computer; the server in use "
        "is {}. To send the token there, name it for this run: --api {}",
        secure_http::shown_url(base), secure_http::shown_url(base));
  return base;
}

Status node_kill_switch(const std::vector<std::string>& words) {
  std::optional<std::string> token = server::control_token_arg(words);
  if (!token) return fail("kill-switch requires --token or ZUB_CONTROL_TOKEN");
  std::string target = arg_option_value(words, "--target").value_or("zub-node");
  nlohmann::json body = {{"reason", "cli_request"}, {"target_id", target}};

  std::string base = ZUB_TRY(kill_switch_base(words));
  std::string url = base + "/node/kill_switch";
  secure_http::Client client =
      ZUB_TRY(secure_http::policy_http_client_timeout(kKillSwitchTimeout));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_post(client, url));
  secure_http::Response response = ZUB_TRY(
      std::move(request).header("x-control-token", *token).json(body).send());
  nlohmann::json reply = ZUB_TRY(check_node_response(response));
  ZUB_TRY(secure_http::refused_if_no(reply, "/node/kill_switch"));
  static constexpr secure_fs::UiText kTaken{"the node at {} took the kill switch for {}",
                                            "узел {} принял аварийную остановку для {}"};
  secure_fs::say_what_stands(
      fmt::format(fmt::runtime(kTaken.now()), secure_http::shown_url(base), codec::quoted(target)));
  return print_json_value(reply);
}

}  // namespace

Status run_node_words(const std::vector<std::string>& words, bool) {
  if (words.empty() || words[0] == "status")
    return print_reply(node_control_request(std::nullopt, "/node/status"));
  const std::string& sub = words[0];
  if (sub == "peers") return print_reply(node_control_request(std::nullopt, "/peers"));
  if (sub == "mining") return node_mining(words);
  if (sub == "logs")
    return print_json_value(
        {{"logs_exposed", false},
         {"message",
          "remote logs are not exposed by public API; use server-side journalctl or a signed "
          "logs endpoint"}});
  if (sub == "install" || sub == "join") {
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    std::string summary = ZUB_TRY(node_install::node_install(rest, ZUB_CLI_VERSION));
    write_stdout(summary);
    return {};
  }
  if (sub == "kill-switch") return node_kill_switch(words);
  return fail("unknown node command: {}", sub);
}

Status node_command(const CliCommand& command, bool json) {
  return run_node_words(command.raw(), json);
}

}  // namespace zub::cli
