#pragma once
// The requests of the `subnet` family. They go to the API base of the server in use (the active
// server alias, else the built-in public base), never to the local node URL; each builds its own
// policy client, reads the reply whole within 2 MiB and keeps nothing between requests.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "secure_http/client.hpp"

namespace zub::subnet_cli {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A subnet id as it goes into a URL path: every byte other than A-Z a-z 0-9 - . _ ~ as "%XX".
std::string subnet_path_id(std::string_view id);

// GET {base}{path} with a 10 s limit; the reply through subnet_read_json. This and the POST fail
// on a reply that says no ("ok" false), in the node's words (secure_http/refusal.hpp).
Result<nlohmann::json> subnet_http_request(std::string_view path);

// POST {base}{path} with a 15 s limit: x-control-token, then `extra` in order, then `body` as
// compact JSON. The control token is only sent to a loopback host or to a server the user chose
// (an active server alias); the built-in public base at another host is refused before anything
// is sent.
Result<nlohmann::json> subnet_post_json(std::string_view path, std::string_view control_token,
                                        const HeaderList& extra, const nlohmann::json& body);

// The body read first (2 MiB, UTF-8); a status outside 200..299 fails with
// "node request failed: {status text} {body excerpt}"; a 2xx body that is not JSON becomes a
// JSON string of the body.
Result<nlohmann::json> subnet_read_json(secure_http::Response& reply);

// GET /subnet/{id}/info, failures wrapped in "cannot fetch subnet info for '{id}'".
Result<nlohmann::json> subnet_fetch_info(std::string_view id);

}  // namespace zub::subnet_cli
