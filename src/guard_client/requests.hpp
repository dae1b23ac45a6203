#pragma once
// Guard requests: one HTTP request to a guard path, the reply checked and returned as a JSON
// object with `guard_url` (the base URL it went to) added. Each request builds its own client, so
// requests and the background refresh never share state.
//
// The session operations go to guard_base_url() and carry the stored session token in
// x-zub-guard-token when there is one; a missing session sends no token and the guard decides.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_http/client.hpp"

namespace zub::guard_client {

inline constexpr std::uint64_t kGuardReplyLimit = 2 * 1024 * 1024;

// The request of `method` to `base` + `path`, with the JSON body (POST, PUT) and the token header
// (when a token is given and not empty), authenticated; the checked reply with `guard_url` set
// to `base`. A reply that says no ("ok" false) is the request's failure, in the guard's words
// (secure_http/refusal.hpp).
Result<nlohmann::json> guard_request(std::string_view method, std::string_view base,
                                     std::string_view path, const nlohmann::json* body,
                                     std::optional<std::string_view> token);

Result<nlohmann::json> guard_get(std::string_view base, std::string_view path);
Result<nlohmann::json> guard_post(std::string_view base, std::string_view path,
                                  const nlohmann::json& body);
Result<nlohmann::json> guard_post_with_token(std::string_view path, const nlohmann::json& body,
                                             std::string_view token);
Result<nlohmann::json> guard_session_get(std::string_view path);
Result<nlohmann::json> guard_session_put(std::string_view path, const nlohmann::json& body);
Result<nlohmann::json> guard_session_post(std::string_view path, const nlohmann::json& body);
Result<nlohmann::json> guard_session_delete(std::string_view path);

// The reply's JSON value (2 MiB at most). A status outside 200-299: "guard HTTP {status and
// reason}: {body}" with the guard's own text; a body that is not JSON: "guard response is not
// valid JSON" over the reader's error.
Result<nlohmann::json> guard_read_response(secure_http::Response& response);

}  // namespace zub::guard_client
