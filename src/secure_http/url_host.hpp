#pragma once
// Host parsing of the URL parser (internal to secure_http): IPv4 number forms, IPv6 addresses,
// domain names through IDNA, opaque hosts of non-special schemes.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secure_http/url.hpp"

namespace zub::secure_http::detail {

struct ParsedHost {
  HostKind kind = HostKind::none;
  std::string text;  // serialised form
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

// `input` is the raw host text between the authority's "@" (if any) and its port.
Result<ParsedHost> parse_host(std::string_view input, bool special);

// Percent-encode sets of the URL Standard.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };
void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set);

}  // namespace zub::secure_http::detail
