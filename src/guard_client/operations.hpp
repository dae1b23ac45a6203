#pragma once
// The operations of the `guard` commands, each taking its arguments as plain values: local checks
// first (a failed check sends nothing), then the guard requests one after another. Text that goes
// into a body or a path is trimmed first; text put into a path travels as one percent-encoded
// segment. Each returns the document the command prints, or its error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "guard_client/signature.hpp"

namespace zub::guard_client {

inline constexpr std::string_view kOpenRefused =
    "guard open is not available; Guard is a one-time bootstrapper only";
inline constexpr std::string_view kCloseRefused =
    "guard close is not available; Guard has no persistent session";
inline constexpr std::string_view kCloseFailedWarning = "Guard session close request failed: ";

// ---- Connection ---------------------------------------------------------------------------
Result<nlohmann::json> guard_status();
Result<nlohmann::json> guard_verify();

struct ConnectOptions {
  bool recover = false;
  std::string guard_url;                 // as typed (checked and trimmed of trailing "/")
  std::optional<std::string> node_url;   // trimmed; blank adds nothing
  std::optional<std::string> fifth;      // --device-hash or --old-guard-subnet-id, as typed
  std::uint64_t ttl_secs = 0;
};
// GET /guard/info on the given guard, the signed body to /guard/connect or /guard/recover, the
// session stored; the reply with `guard_url` and `mode` ("connected" / "recovered").
Result<nlohmann::json> guard_connect(const ConnectOptions& options,
                                     const PasswordReader& read_password);
// The close request, then the session file removed whatever the guard said.
Result<nlohmann::json> guard_disconnect();

// The activation of the guard-mode mining screen: POST /guard/activate {"activation_token"}
// without a session token. Only an accepted reply ("ok" true) stores its session and starts the
// background refresh; a refused one fails with its "error" text, else "guard rejected token",
// and stores nothing even when it carries a token.
Result<nlohmann::json> guard_activate(std::string_view activation_token);

// ---- Service requests -----------------------------------------------------------------------
// One session request of `method` (GET, POST, PUT, DELETE) to `path`.
Result<nlohmann::json> guard_service(std::string_view method, std::string_view path,
                                     const nlohmann::json* body = nullptr);

Result<nlohmann::json> guard_vps_setup(std::string_view node_url, std::string_view reward_address,
                                       std::uint64_t storage_gb,
                                       std::optional<std::uint64_t> ttl_secs);
Result<nlohmann::json> guard_reward_wallet(std::string_view address);
Result<nlohmann::json> guard_subnet_create(const std::optional<std::string>& name);
Result<nlohmann::json> guard_invite_create(std::optional<std::uint64_t> ttl_secs);
Result<nlohmann::json> guard_invite_revoke(std::string_view invite_id);
Result<nlohmann::json> guard_profile_set_name(std::string_view name);
Result<nlohmann::json> guard_profile_set_avatar(std::string_view avatar);
Result<nlohmann::json> guard_members_add(std::string_view qip, std::string_view role);
Result<nlohmann::json> guard_members_set_role(std::string_view qip, std::string_view role);
Result<nlohmann::json> guard_members_remove(std::string_view qip);
Result<nlohmann::json> guard_modules_switch(std::string_view name, bool enable);
Result<nlohmann::json> guard_peers_add(std::string_view guard_subnet_id);
Result<nlohmann::json> guard_peers_remove(std::string_view guard_subnet_id);
Result<nlohmann::json> guard_miner_set_threads(std::uint32_t count);
Result<nlohmann::json> guard_miner_start(std::string_view miner_dir, std::string_view node_url,
                                         std::string_view reward_qip, std::uint32_t threads);

// Every member named "session_token", at any depth, removed: printed documents never carry the
// session (it lives only in the session file).
void drop_session_tokens(nlohmann::json& document);

}  // namespace zub::guard_client
