#pragma once
// The inputs of a miner enrolment and the link to the mining cabinet: the reward address rule,
// the cabinet host and the link built from the node's lease reply, and the switch between the
// local-node and the guard-mode mining menus.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace zub::mining {

// "zub1" followed by exactly 40 lower-case hex digits, after trimming.
bool is_valid_reward_address(std::string_view text);

// The explicit host when given, else ZUB_CABINET_HOST, else the fallback; trimmed, trailing "/"
// removed, "https://" put in front of a bare host. The explicit host and the variable are a host
// name and an optional port, after "https://" or "http://" or bare: anything more is refused,
// naming where it was given, the value quoted with its password masked. Plain http only to
// 127.0.0.1, localhost or [::1]. Errors: "cabinet host must not be empty", "is refused: a cabinet
// host is a host name and an optional port ...", "cabinet host must be http/https", "public
// cabinet host must use https", or the URL parser's.
Result<std::string> cabinet_host(const std::optional<std::string>& explicit_host,
                                 std::string_view fallback);

// "{host}/c/{route_id}#k={mining_token}&n={nonce}" from the cabinet issue reply; each value
// trimmed and percent-encoded (everything but A-Z a-z 0-9 - . _ ~). A member that is missing, no
// string or blank: "node response missing {name}".
Result<std::string> cabinet_link(std::string_view host, const nlohmann::json& reply);

// ZUB_USE_GUARD trimmed and lower-cased is "1", "on", "yes" or "true".
bool use_guard_mode();

// Micro amounts (1 ZUB = 10^8 micro) as decimal ZUB text: 150000000 -> "1.5", 5 -> "0.00000005".
std::string format_micro_zub(unsigned __int128 micro);

// An amount member: a non-negative JSON integer, or a string of decimal digits with an optional
// leading "+" within 128 bits. Anything else is none.
std::optional<unsigned __int128> json_micro_amount(const nlohmann::json& value);

}  // namespace zub::mining
