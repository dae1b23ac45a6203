#pragma once
// The guard session: the token a connect, recover or activation reply carries, kept in
// guard_session.json ({guard home}/guard/) and sent with every session request. The background
// refresh asks the guard every 600 s to extend it; it runs in portable strict mode only, at most
// once per process, and never rewrites the file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::guard_client {

inline constexpr std::string_view kSessionKind = "zub_cli_guard_session";
inline constexpr std::chrono::seconds kRefreshPeriod{600};
inline constexpr std::string_view kRefreshPath = "/guard/session/refresh";

std::filesystem::path guard_session_path();

// The folders the session is kept in (the guard folder and its "guard" folder), judged as the
// data folder is: when one is shared with other users nothing in it is read, written or removed,
// and its mode stays; inside the data folder, "guard" is judged as every folder of the client's
// there too (secure_fs::refuse_foreign_folder). Errors: secure_fs::refuse_shared_folder's, naming
// "the guard folder" and ZUB_CLI_HOME, then refuse_foreign_folder's.
Status refuse_shared_session_folder();

// Stores the reply's session: nothing is written (and success returned) unless `session_token`
// is a JSON string; refuse_shared_session_folder's error before anything is. `expires_at` is
// kept when it is a non-negative integer, else 0.
Status save_guard_session(std::string_view guard_url, const nlohmann::json& reply);

// The stored token, trimmed; none when the file is missing, its token is not text or is blank.
// Errors: refuse_shared_session_folder's, "cannot read {}", "invalid {}" (the file's path).
Result<std::optional<SecretBytes>> guard_session_token();

// Starts the refresh task once per process, in portable strict mode only; returns at once.
void start_guard_session_refresh();

// One refresh attempt: POST {} to /guard/session/refresh with the stored token. The refresh task
// discards its outcome; callers that want it (tests) get it here.
Result<nlohmann::json> guard_session_refresh_once();

// The refresh task's waits, replaceable by tests (each call waits one period).
void set_guard_refresh_wait_for_tests(std::function<void()> wait);

}  // namespace zub::guard_client
