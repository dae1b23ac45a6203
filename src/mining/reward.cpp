#include "mining/reward.hpp"

#include <vector>

#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "platform/env.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"

namespace zub::mining {

namespace mining_reward_detail {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

constexpr std::string_view kHostShape =
    "a cabinet host is a host name and an optional port (cabinet.example.org, "
    "https://cabinet.example.org:8443), nothing more";

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A host name as the name system knows one: labels of 1 to 63 letters, digits and hyphens, no
// hyphen at a label's start or end, 253 characters at most (a final "." allowed). A name whose
// last label is all digits is read as an IPv4 address by every URL parser: it is one then, four
// numbers of 0 to 255.
bool is_host_name(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  std::vector<std::string_view> labels;
  for (std::size_t from = 0;;) {
    const std::size_t dot = name.find('.', from);
    labels.push_back(name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  for (std::string_view label : labels) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_ascii_alnum(c) && c != '-') return false;
  }
  const auto digits = [](std::string_view label) {
    return label.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(labels.back())) return true;
  if (labels.size() != 4) return false;
  for (std::string_view label : labels)
    if (!digits(label) || label.size() > 3 || std::stoi(std::string(label)) > 255) return false;
  return true;
}

// A cabinet host the user gives is a host name (or an IP address) and its port, with "https://"
// or "http://" before them or not: a path, a user name or password, a query or a fragment would
// make the link's host another than the text reads ("http:/u:pw@h:1" read as the host "http").
// `text` is the value trimmed, without the slashes at its end; the refusal quotes it as given.
Status check_host_and_port(std::string_view given_as, std::string_view given, std::string_view text) {
  std::string_view rest = text;
  for (std::string_view scheme : {"https://", "http://"})
    if (codec::to_ascii_lower(rest.substr(0, scheme.size())) == scheme) {
      rest.remove_prefix(scheme.size());
      break;
    }
  // Another scheme ("ftp://h") is left to the scheme's own refusal.
  if (rest.find("://") != std::string_view::npos) return {};
  const auto refused = [&](std::string_view why) -> Status {
    return fail("{} {}: is refused: {}", given_as, secure_http::shown_url(given), why);
  };
  if (rest.empty() || rest.find_first_of("/\\@?#") != std::string_view::npos) return refused(kHostShape);
  std::string_view host = rest;
  std::optional<std::string_view> port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return refused(kHostShape);
    host = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return refused(kHostShape);
      port = rest.substr(close + 2);
    }
    const auto url = secure_http::parse_url("http://" + std::string(host));
    if (!url || url->host_kind != secure_http::HostKind::ipv6) return refused(kHostShape);
  } else {
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    if (!is_host_name(host))
      return refused("a host name is labels of 1 to 63 letters, digits and hyphens (none at a "
                     "label's ends) joined by dots, 253 characters at most, or an IP address");
  }
  if (port) {
    const bool digits = !port->empty() && port->size() <= 5 &&
                        port->find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits || std::stoul(std::string(*port)) < 1 || std::stoul(std::string(*port)) > 65535)
      return refused("a port is a number from 1 to 65535");
  }
  return {};
}

}  // namespace mining_reward_detail

bool is_valid_reward_address(std::string_view text) {
  text = codec::trim(text);
  if (text.size() != 44 || !text.starts_with("zub1")) return false;
  for (char c : text.substr(4))
    if (!mining_reward_detail::is_lower_hex(c)) return false;
  return true;
}

Result<std::string> cabinet_host(const std::optional<std::string>& explicit_host,
                                 std::string_view fallback) {
  std::string chosen;
  std::string_view given_as = "the node URL";
  bool user_given = true;  // a host the user named, held to a host name and port
  if (explicit_host) {
    chosen = *explicit_host;
    given_as = "--host";
  } else if (auto env = platform::env_text("ZUB_CABINET_HOST")) {
    chosen = *env;
    given_as = "ZUB_CABINET_HOST";
  } else {
    user_given = false;
    chosen = std::string(fallback);
  }
  std::string host = mining_reward_detail::without_trailing_slashes(codec::trim(chosen));
  if (host.empty())
    return fail("{} {}: cabinet host must not be empty", given_as, secure_http::shown_value(chosen));
  // Judged as given: a line break or a tab at its end is refused, as every reader of a URL does.
  ZUB_TRY(secure_http::refuse_blank_or_control(given_as, chosen));
  if (user_given) ZUB_TRY(mining_reward_detail::check_host_and_port(given_as, chosen, host));
  host = secure_http::with_default_scheme(host);
  // The link is the host followed by the cabinet's path and its key in the fragment.
  auto parsed = secure_http::parse_url(host);
  if (!parsed)
    return fail_with(std::move(parsed).error(), "{} {}: is not a URL", given_as,
                     secure_http::shown_url(chosen));
  ZUB_TRY(secure_http::check_base_url(given_as, chosen, *parsed));
  const secure_http::Url& url = *parsed;
  if (url.scheme != "http" && url.scheme != "https")
    return fail("{} {}: is refused: a cabinet host is https:// (or http:// to this machine)",
                given_as, secure_http::shown_url(chosen));
  if (url.scheme == "http" && url.host != "127.0.0.1" && url.host != "localhost" &&
      url.host != "[::1]")
    return fail("{} {}: is refused: a public cabinet host must use https://", given_as,
                secure_http::shown_url(chosen));
  return host;
}

Result<std::string> cabinet_link(std::string_view host, const nlohmann::json& reply) {
  std::string values[3];
  constexpr std::string_view kNames[3] = {"route_id", "mining_token", "nonce"};
  for (int i = 0; i < 3; ++i) {
    const std::string name(kNames[i]);
    if (!reply.is_object() || !reply.contains(name) || !reply[name].is_string() ||
        codec::is_blank(reply[name].get_ref<const std::string&>()))
      return fail("node response missing {}", name);
    values[i] = codec::percent_encode(codec::trim(reply[name].get_ref<const std::string&>()),
                                      codec::PercentEncodeSet::unreserved);
  }
  return mining_reward_detail::without_trailing_slashes(host) + "/c/" + values[0] + "#k=" +
         values[1] + "&n=" + values[2];
}

bool use_guard_mode() {
  auto value = platform::env_text("ZUB_USE_GUARD");
  if (!value) return false;
  const std::string word = codec::to_ascii_lower(codec::trim(*value));
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

std::string format_micro_zub(unsigned __int128 micro) {
  constexpr unsigned __int128 kMicroPerZub = 100000000;
  auto decimal = [](unsigned __int128 n) {
    if (n == 0) return std::string("0");
    std::string digits;
    for (; n != 0; n /= 10) digits.insert(digits.begin(), static_cast<char>('0' + int(n % 10)));
    return digits;
  };
  const unsigned __int128 whole = micro / kMicroPerZub;
  const unsigned __int128 fraction = micro % kMicroPerZub;
  if (fraction == 0) return decimal(whole);
  std::string frac = decimal(fraction);
  frac.insert(frac.begin(), 8 - frac.size(), '0');
  while (frac.ends_with('0')) frac.pop_back();
  return decimal(whole) + "." + frac;
}

std::optional<unsigned __int128> json_micro_amount(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned __int128 n = 0;
  constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (n > (kMax - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace zub::mining
