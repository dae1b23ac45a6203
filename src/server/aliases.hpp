#pragma once
// Server aliases: short names for public API servers, kept in servers.json in the data folder
// (or the file ZUB_CLI_SERVERS_FILE names), and the server in use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::server {

struct ServerAlias {
  std::string alias;
  std::string url;
  std::optional<std::string> token_fingerprint;  // "sha256:" + hex; the token is never stored
  std::optional<std::string> label;
  std::uint64_t added_at = 0;
};

struct ServerAliasStore {
  std::optional<std::string> active_alias;
  std::vector<ServerAlias> servers;
};

inline constexpr std::uint64_t kServerStoreCap = 1024 * 1024;

// The file ZUB_CLI_SERVERS_FILE names (refused when it is set empty), else servers.json in the
// data folder.
Result<std::filesystem::path> server_store_path();
// The stored aliases; a missing file gives an empty store.
Result<ServerAliasStore> server_store_load();
Status server_store_save(const ServerAliasStore& store);

// The trimmed alias: 1 to 64 ASCII letters, digits, "_" or "-".
Result<std::string> check_alias(std::string_view text);
// The trimmed URL without trailing "/", when it is an absolute URL the network policy allows,
// without blanks, control characters, credentials, query or fragment. A refusal names where the
// URL was given (`name`: "--node", "server URL") and quotes it, a password masked.
Result<std::string> validate_server_url(std::string_view name, std::string_view text);
Result<std::string> validate_server_url(std::string_view text);

// A stored alias or URL as `server list` shows it: as it is when it is all printable ASCII without
// blanks, else quoted with every character that does not show as itself escaped (a hand-edited
// servers.json may hold anything).
std::string shown_stored(std::string_view text);
// A stored URL as `server list` shows it: shown_stored of the URL with a user name and password,
// such as a hand-edited file may hold, masked (secure_http::masked_url).
std::string shown_stored_url(std::string_view text);

Status server_add(std::string_view alias, std::string_view url,
                  std::optional<std::string_view> token, std::optional<std::string_view> label);
Result<ServerAlias> server_find(std::string_view alias);
Status server_use(std::string_view alias);
Status server_remove(std::string_view alias);

// The entry of the built-in public API base (never stored).
ServerAlias default_server();
// The active alias (its URL checked again), or the built-in default entry.
Result<ServerAlias> active_server();

// --token VALUE / --token=VALUE among the words (trimmed; none when blank), else ZUB_CONTROL_TOKEN.
std::optional<std::string> control_token_arg(const std::vector<std::string>& words);

// The text of a `server` command's result: with `json`, one pretty object of schema, kind, ok and
// the fields; without it, "{kind}: OK" and the fields' pretty object. Ends with a newline.
Result<std::string> server_event_text(bool json, std::string_view kind,
                                      const nlohmann::json& fields);

}  // namespace zub::server

template <>
struct zub::json::Record<zub::server::ServerAlias> {
  using A = zub::server::ServerAlias;
  static constexpr std::string_view name = "ServerAlias";
  static constexpr auto members = std::make_tuple(
      field("alias", &A::alias), field("url", &A::url),
      field("token_fingerprint", &A::token_fingerprint), field("label", &A::label),
      field("added_at", &A::added_at));
};

template <>
struct zub::json::Record<zub::server::ServerAliasStore> {
  using S = zub::server::ServerAliasStore;
  static constexpr std::string_view name = "ServerAliasStore";
  static constexpr auto members =
      std::make_tuple(field("active_alias", &S::active_alias), field("servers", &S::servers));
};
