// `server`: keep, choose, show and ping the public API servers known by alias.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "codec/option_words.hpp"
#include "codec/text.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "platform/clock.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "server/aliases.hpp"

namespace zub::cli {

namespace {

constexpr std::chrono::milliseconds kPingTimeout{8000};

const std::string* word_at(const std::vector<std::string>& words, std::size_t index) {
  return index < words.size() ? &words[index] : nullptr;
}

// Through the dispatcher's output, whose one check tells a lost output as every command does.
Status print_event(bool json, std::string_view kind, const nlohmann::json& fields) {
  write_stdout(ZUB_TRY(server::server_event_text(json, kind, fields)));
  return {};
}

// What an alias's change did, named when its report does not get out: the change stands.
constexpr secure_fs::UiText kAdded{
    "server alias {} is added for {}, and 'zub_cli server list' lists it",
    "псевдоним сервера {} добавлен для {}, и 'zub_cli server list' показывает его"};
constexpr secure_fs::UiText kSelected{"server alias {} is now the one in use, as 'zub_cli server list' shows",
                                      "псевдоним сервера {} теперь используется, как показывает 'zub_cli server list'"};
constexpr secure_fs::UiText kRemoved{"server alias {} is removed, as 'zub_cli server list' shows",
                                     "псевдоним сервера {} удалён, как показывает 'zub_cli server list'"};

constexpr secure_fs::UiText kEmptyToken{
    "--token {}: an empty token is no token; give the server's token, or leave --token out",
    "--token {}: пустой токен — не токен; укажите токен сервера или не указывайте --token"};

// The report of a change made to the aliases, which stands whether or not the report gets out.
Status report_change(bool json, std::string_view kind, const nlohmann::json& fields, std::string done) {
  secure_fs::say_what_stands(std::move(done));
  return print_event(json, kind, fields);
}

Status server_add(const std::vector<std::string>& words, bool json) {
  const std::string* alias = word_at(words, 1);
  const std::string* url = word_at(words, 2);
  if (alias == nullptr || url == nullptr)
    return fail("usage: zub_cli server add <alias> <url> [--token <token>] [--label <label>]");
  std::optional<std::string> token = arg_option_value(words, "--token");
  std::optional<std::string> label = arg_option_value(words, "--label");
  // "--token=" keeps no token while it reads as if one were given: refused, as an empty value is
  // wherever a command takes one.
  if (token && codec::is_blank(*token))
    return fail("{}", fmt::format(fmt::runtime(kEmptyToken.now()), codec::quoted(*token)));
  std::optional<std::string_view> token_view, label_view;
  if (token) token_view = *token;
  if (label) label_view = *label;
  ZUB_TRY(server::server_add(*alias, *url, token_view, label_view));
  // The words as typed, but for the blanks around them, which are no part of them and were not
  // stored: echoed, they would tell of a URL that was never kept.
  const std::string kept_alias(codec::trim(*alias));
  const std::string kept_url(codec::trim(*url));
  return report_change(json, "server_added", {{"alias", kept_alias}, {"url", kept_url}},
                       fmt::format(fmt::runtime(kAdded.now()), secure_http::shown_value(kept_alias),
                                   secure_http::shown_url(kept_url)));
}

Status server_list(bool json) {
  server::ServerAliasStore store = ZUB_TRY(server::server_store_load());
  if (json) {
    // The file may have been edited by hand: a password in a URL is never printed.
    for (server::ServerAlias& entry : store.servers) entry.url = secure_http::masked_url(entry.url);
    write_stdout(json::write_pretty(store, json::Escape::terminal) + "\n");
    return {};
  }
  std::string out = "ZUB servers:\n";
  // The file may have been edited by hand: what it holds is shown escaped, never raw.
  for (const server::ServerAlias& entry : store.servers) {
    bool active = store.active_alias && *store.active_alias == entry.alias;
    out += fmt::format("{} {:<16} {:<48} token:{}\n", active ? "*" : " ", server::shown_stored(entry.alias),
                       server::shown_stored_url(entry.url), entry.token_fingerprint ? "set" : "no");
  }
  write_stdout(out);
  return {};
}

Status server_status(bool json) {
  server::ServerAlias entry = ZUB_TRY(server::active_server());
  return print_event(json, "server_status",
                     {{"active_alias", entry.alias},
                      {"url", entry.url},
                      {"token_stored", entry.token_fingerprint.has_value()}});
}

Status server_ping(const std::vector<std::string>& words, bool json) {
  const std::string* alias = word_at(words, 1);
  server::ServerAlias entry =
      alias != nullptr ? ZUB_TRY(server::server_find(*alias)) : ZUB_TRY(server::active_server());
  std::string base = entry.url;
  while (base.ends_with('/')) base.pop_back();
  std::string url = base + "/node/status";

  std::uint64_t started = platform::monotonic_nanos();
  secure_http::Client client = ZUB_TRY(secure_http::policy_http_client_timeout(kPingTimeout));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, url));
  secure_http::Response response = ZUB_TRY(std::move(request).send());
  if (!response.is_success())
    return fail("server ping failed: {}", secure_http::status_text(response.status()));
  std::uint64_t latency_ms = (platform::monotonic_nanos() - started) / 1000000;
  return print_event(json, "server_ping",
                     {{"alias", entry.alias}, {"url", entry.url}, {"latency_ms", latency_ms}});
}

Status server_alias_change(const std::vector<std::string>& words, bool json, bool remove) {
  const std::string* alias = word_at(words, 1);
  if (alias == nullptr)
    return fail("usage: zub_cli server {} <alias>", remove ? "remove" : "use");
  const std::string shown = secure_http::shown_value(codec::trim(*alias));
  if (remove) {
    ZUB_TRY(server::server_remove(*alias));
    return report_change(json, "server_removed", {{"alias", *alias}}, fmt::format(fmt::runtime(kRemoved.now()), shown));
  }
  ZUB_TRY(server::server_use(*alias));
  return report_change(json, "server_selected", {{"alias", *alias}}, fmt::format(fmt::runtime(kSelected.now()), shown));
}

}  // namespace

Status run_server_words(const std::vector<std::string>& words, bool json) {
  if (words.empty() || words[0] == "status") return server_status(json);
  const std::string& sub = words[0];
  if (sub == "add") return server_add(words, json);
  if (sub == "list") return server_list(json);
  if (sub == "use") return server_alias_change(words, json, false);
  if (sub == "remove" || sub == "rm") return server_alias_change(words, json, true);
  if (sub == "ping") return server_ping(words, json);
  return fail("unknown server command: {}", sub);
}

Status server_command(const CliCommand& command, bool json) {
  return run_server_words(command.raw(), json);
}

}  // namespace zub::cli
