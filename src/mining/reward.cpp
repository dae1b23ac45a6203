#include "mining/reward.hpp"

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

// A cabinet host the user gives is a host name and its port, with "https://" or "http://" before
// them or not: a path, a user name or password, a query or a fragment would make the link's host
// another than the text reads ("http:/u:pw@h:1" read as the host "http").
Status refuse_more_than_host(std::string_view given_as, std::string_view text) {
  std::string_view rest = text;
  for (std::string_view scheme : {"https://", "http://"})
    if (codec::to_ascii_lower(rest.substr(0, scheme.size())) == scheme) {
      rest.remove_prefix(scheme.size());
      break;
    }
  // Another scheme ("ftp://h") is left to the scheme's own refusal.
  if (rest.find("://") != std::string_view::npos) return {};
  if (!rest.empty() && rest.find_first_of("/\\@?#") == std::string_view::npos) return {};
  return fail("{} {}: is refused: a cabinet host is a host name and an optional port "
              "(cabinet.example.org, https://cabinet.example.org:8443), nothing more",
              given_as, secure_http::shown_url(text));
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
  if (user_given)
    ZUB_TRY(mining_reward_detail::refuse_more_than_host(given_as, host));
  host = secure_http::with_default_scheme(host);
  // The link is the host followed by the cabinet's path and its key in the fragment.
  const secure_http::Url url = ZUB_TRY(secure_http::parse_base_url(given_as, host));
  if (url.scheme != "http" && url.scheme != "https")
    return fail("cabinet host must be http/https");
  if (url.scheme == "http" && url.host != "127.0.0.1" && url.host != "localhost" &&
      url.host != "[::1]")
    return fail("public cabinet host must use https");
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
