#pragma once
// URLs as browsers read them (the WHATWG URL Standard): every address the client talks to is
// parsed here, so that "127.1", "LOCALHOST." or "[0::1]" mean the same host to the network
// policy as they do to the connection.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zub::secure_http {

enum class HostKind {
  none,    // no host at all ("mailto:x", "data:...")
  empty,   // an empty host ("file:///etc")
  domain,  // a domain name, ASCII, lower-case (international names in their xn-- form)
  ipv4,
  ipv6,
  opaque,  // the host of a non-special scheme, kept as written (percent-encoded)
};

struct Url {
  std::string scheme;  // lower-case, without ":"
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::none;
  std::string host;  // serialised: domain, dotted IPv4, "[v6]", opaque text; empty for none/empty
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
  std::optional<std::uint16_t> port;  // absent when none was given or it is the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;  // segments, when the path is not opaque
  std::string opaque;             // the whole path, when it is opaque ("mailto:" URLs)
  std::optional<std::string> query;     // without "?"; present-but-empty for a bare "?"
  std::optional<std::string> fragment;  // without "#"; present-but-empty for a bare "#"

  bool is_special() const;
  bool has_host() const { return host_kind != HostKind::none; }
  bool has_credentials() const { return !username.empty() || !password.empty(); }
  // The port given, else the scheme's default port, else nothing.
  std::optional<std::uint16_t> port_or_default() const;
  // "/a/b" (or the opaque path).
  std::string path_text() const;
  // The whole URL in its serialised form.
  std::string href() const;
  // Resolves a reference against this URL.
  Result<Url> join(std::string_view reference) const;
};

// Parses an absolute URL. The error texts are this parser's own, e.g. "relative URL without a
// base", "empty host", "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character", "invalid international domain name".
Result<Url> parse_url(std::string_view input);
// Parses `input` as a reference relative to `base` (an absolute input ignores the base).
Result<Url> parse_url(std::string_view input, const Url& base);

// The default port of the special schemes (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The compressed lower-case form of an IPv6 address, without brackets ("::1", "2001:db8::").
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace zub::secure_http
