/*
 * Decides where guard requests go, checks the addresses a user supplies, and attaches the guard's
 * credentials. A request takes its base from the environment or a checked argument, has its path
 * joined by guard_endpoint_url, and gets its headers from guard_auth_headers, which reads the key
 * file again on each call. Failed checks return an error before a URL or header set is handed out.
 */
#include "guard_client/endpoint.hpp"

#include <algorithm>
#include <array>

#include "codec/hex.hpp"
#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/env.hpp"
#include "secure_http/policy.hpp"

namespace zub::guard_client {

namespace guard_endpoint_detail {

using secure_http::HostKind;
using secure_http::Url;

// Exactly localhost, 127.0.0.1 or [::1] as the URL parser writes the host: other addresses of
// 127/8 and "localhost." are refused, unlike the network policy's loopback rule.
bool is_guard_loopback(const Url& url) {
  switch (url.host_kind) {
    case HostKind::domain:
      return url.host == "localhost";
    case HostKind::ipv4:
      return url.ipv4 == 0x7f000001u;
    case HostKind::ipv6:
      return url.ipv6 == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
    default:
      return false;
  }
}

// A segment the URL parser would take as "." or ".." (also written with %2e).
bool is_dot_segment(std::string_view segment) {
  int dots = 0;
  // Each round consumes one dot in either spelling and the loop header counts it: ".%2E" counts 2
  // and matches, "..." counts 3 and does not, and an empty segment counts 0.
  for (std::size_t i = 0; i < segment.size(); ++dots) {
    if (segment[i] == '.') {
      i += 1;
    } else if (segment.size() - i >= 3 && segment[i] == '%' && segment[i + 1] == '2' &&
               (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      i += 3;
    } else {
      return false;
    }
  }
  return dots == 1 || dots == 2;
}

bool path_walks(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    // Backslash separates too, because URL parsers treat it as a slash in http addresses;
    // "/a\..\b" would otherwise pass as one harmless segment.
    std::size_t end = path.find_first_of("/\\", start);
    std::string_view segment = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (is_dot_segment(segment)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace guard_endpoint_detail

using namespace guard_endpoint_detail;

std::string guard_base_url() {
  if (auto value = platform::env_text(kGuardUrlVar)) return *value;
  return std::string(kDefaultGuardUrl);
}

std::filesystem::path guard_home_dir() {
  if (auto home = secure_fs::env_path(kCliHomeVar)) return *home / "zub_data";
  if (auto data = secure_fs::env_path(secure_fs::kDataDirVar)) {
    // Climbs from the data folder towards the root: /srv/zub_data/cli yields /srv/zub_data. The
    // loop ends at the root, or when a relative path has run out of parts.
    for (std::filesystem::path at = *data;; at = at.parent_path()) {
      if (at.filename() == "zub_data") return at;
      if (!at.has_relative_path() || at.parent_path() == at) break;
    }
  }
  return secure_fs::data_dir();
}

std::filesystem::path guard_api_key_path() { return guard_home_dir() / "guard_api.key"; }

Result<Url> guard_endpoint_url(std::string_view base, std::string_view path) {
  // Named and quoted as every other address the user gives: set but empty, it says so.
  if (codec::is_blank(base))
    return fail("ZUB_GUARD_URL is empty: give the guard's URL on this machine (http://127.0.0.1:9093, "
                "say), or unset it to use the default");
  const Url url = ZUB_TRY(secure_http::parse_base_url("ZUB_GUARD_URL", base));
  if (!is_guard_loopback(url))
    return fail("ZUB_GUARD_URL {}: must be loopback only (localhost, 127.0.0.1 or [::1])", secure_http::shown_url(base));
  if (path.empty() || path.front() != '/' || path_walks(path)) return fail("invalid guard path");
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // The slashes were stripped because a reference starting with "//" names a host of its own, and
  // one starting with "/" replaces the base's own path.
  return url.join(path);
}

Result<secure_http::Client> guard_http_client() {
  secure_http::ClientBuilder builder;
  builder.timeout(kGuardTimeout).proxy(std::nullopt).insecure_tls(false).follow_redirects(0);
  return builder.build();
}

Result<secure_http::RequestBuilder> guard_auth_headers(secure_http::RequestBuilder request,
                                                       std::string_view path) {
  // The status path works without a key, so it must return before the key file is looked for.
  if (path == kStatusPath) return request;
  const std::filesystem::path key_path = guard_api_key_path();
  std::optional<SecretBytes> key;
  auto text = secure_fs::read_text_capped(key_path, kApiKeyCap);
  if (!text) {
    // A file that exists but cannot be read is reported as such; one that is absent falls through
    // to the "required" error below. Using lstat, a dangling link still counts as existing.
    if (platform::lstat_path(key_path))
      return fail_with(std::move(text).error(), "cannot read {}", key_path.string());
  } else {
    std::string_view trimmed = codec::trim(*text);
    const bool well_formed =
        trimmed.size() == 64 && std::all_of(trimmed.begin(), trimmed.end(), is_hex_digit);
    if (well_formed) key.emplace(as_bytes(trimmed));
    // trimmed points into text, so the key copy and this flag must both be taken before the wipe.
    // A blank file is treated like a missing one, not as malformed.
    const bool blank = trimmed.empty();
    secure_wipe(text->data(), text->size());
    if (!blank && !well_formed) return fail("invalid guard_api.key at {}", key_path.string());
  }
  if (!key) return fail("guard_api.key is required for {}", path);

  // Fresh random bytes for each call, sent as 32 hex characters; without them no request is built.
  std::array<std::uint8_t, 16> nonce{};
  if (auto filled = platform::random_fill(nonce); !filled)
    return fail_with(std::move(filled).error(), "system CSPRNG unavailable");
  return std::move(request)
      .header("Authorization", "Bearer " + std::string(key->text()))
      .header("x-zub-guard-timestamp", std::to_string(platform::unix_now_secs()))
      .header("x-zub-guard-nonce", codec::hex_encode(nonce));
}

Result<std::string> check_guard_url_arg(std::string_view text) {
  const Url url = ZUB_TRY(secure_http::parse_base_url("Guard URL", text));
  if (!is_guard_loopback(url))
    return fail("Guard URL {}: must be loopback only (localhost, 127.0.0.1 or [::1])", secure_http::shown_url(text));
  // The form checked is the form kept: blanks around the URL are not part of it.
  text = codec::trim(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

Status check_node_url_arg(std::string_view text) {
  const Url url = ZUB_TRY(secure_http::parse_base_url("--node-url", text));
  if (url.scheme != "http" && url.scheme != "https")
    return fail("--node-url {}: must use http:// or https://", secure_http::shown_url(text));
  if (!url.has_host() || url.host.empty())
    return fail("--node-url {}: must include host", secure_http::shown_url(text));
  return {};
}

Result<std::string> guard_path_segment(std::string_view value) {
  // Percent-encoding leaves dots alone, so these two values have to be refused by name. Others are
  // encoded, as in "a/b" to "a%2Fb", and a typed "%2e" becomes "%252e" and no longer reads as a
  // dot.
  if (value == "." || value == "..") return fail("invalid guard path");
  return codec::percent_encode(value, codec::PercentEncodeSet::component);
}

}  // namespace zub::guard_client
