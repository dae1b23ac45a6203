/*
 * Holds the process-wide network policy and decides which URLs the program may contact and how
 * they appear in messages. Switches taken from the command line become the policy, which is
 * installed once through an atomic pointer and only read from then on. The URL checks share one
 * rule: https to any host, plain http only to a loopback host. The first read of the policy
 * installs the defaults when none is set, so the command line has to be handled before that.
 */
#include "secure_http/policy.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>

#include "codec/text.hpp"
#include "secure_fs/env.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_http {
namespace {

constexpr std::string_view kInsecureVar = "ZUB_CLI_ALLOW_INSECURE_TLS";

// The refusals of a URL, in the language the user chose.
constexpr secure_fs::UiText kInvalidUrl{"invalid URL: {}", "неверный URL: {}"};
// Both languages need the same placeholders in the same order, here scheme and then host. The text
// is picked at run time, so fmt cannot check it when compiling, and a mismatch would throw when
// the message is built.
constexpr secure_fs::UiText kRefusedUrl{"insecure URL scheme/host rejected by CLI network policy: {}://{}",
                                        "сетевая политика CLI отклонила небезопасный URL: {}://{}"};

// Set once and never freed: readers on any thread hold plain references to it.
std::atomic<const NetworkPolicy*> g_policy{nullptr};

// Only the first caller finds the null pointer and wins; a later policy is freed by its unique_ptr
// on return. The release half of the exchange makes the policy's fields visible to a thread that
// loads the pointer with acquire.
bool install(std::unique_ptr<NetworkPolicy> policy) {
  const NetworkPolicy* expected = nullptr;
  if (g_policy.compare_exchange_strong(expected, policy.get(), std::memory_order_acq_rel)) {
    // g_policy owns the object from here on; without the release it would be deleted while readers
    // hold references to it.
    policy.release();
    return true;
  }
  return false;
}

}  // namespace

// Reading also settles the policy: after the first call without one, the defaults stay for the
// rest of the process and set_network_policy returns false.
const NetworkPolicy& network_policy() {
  const NetworkPolicy* current = g_policy.load(std::memory_order_acquire);
  if (current == nullptr) {
    install(std::make_unique<NetworkPolicy>());
    // Loaded again because another thread may have installed its policy first, in which case the
    // one made here is already gone.
    current = g_policy.load(std::memory_order_acquire);
  }
  return *current;
}

// Gives false, and drops the given policy, when one is already in place.
bool set_network_policy(NetworkPolicy policy) {
  return install(std::make_unique<NetworkPolicy>(std::move(policy)));
}

Result<std::string> validate_proxy_url(std::string_view text) {
  auto parsed = parse_url(text);
  if (!parsed) return fail_with(std::move(parsed).error(), "invalid --proxy URL: {}", masked_url(text));
  const Url& url = *parsed;
  if (url.scheme != "https" && url.scheme != "http")
    return fail("--proxy supports only http:// or https://");
  if (url.has_credentials()) return fail("--proxy credentials in argv are rejected");
  if (url.query || url.fragment) return fail("--proxy URL must not contain query or fragment");
  if (url.scheme == "http" && !is_loopback_host(url))
    return fail("http:// proxy is allowed only for loopback hosts");
  return url.href();
}

namespace {

// One scan for both readers. `checked`: a refused switch or value ends it with its error, and the
// words are left as they were; unchecked, the switch words (and a --proxy's value) are only taken
// out.
Result<NetworkPolicy> scan_network_flags(std::vector<std::string>& words, bool checked) {
  std::vector<std::string> kept;
  std::optional<std::string> proxy;
  bool proxy_given = false;
  bool no_proxy = false;
  bool insecure = false;
  // Each switch is given once, as every option is: a second one (or --proxy beside --no-proxy)
  // would leave the reader to guess which of them the user meant.
  const auto once = [&](bool again, std::string_view what) -> Status {
    if (!checked || !again) return {};
    return fail("the argument '{}' cannot be used multiple times", what);
  };
  const auto apart = [&]() -> Status {
    if (!checked || !(proxy_given && no_proxy)) return {};
    return fail("the argument '--proxy <URL>' cannot be used with '--no-proxy'");
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--proxy") {
      // A trailing "--proxy" has no value to skip. The unchecked scan drops the word alone and
      // ends, so {"run", "--proxy"} becomes {"run"}.
      if (i + 1 == words.size()) {
        if (checked) return fail("--proxy requires a URL");
        break;
      }
      // The next word is the value whatever it looks like: in "--proxy --insecure" the second word
      // goes to the URL check and is not read as a switch.
      ++i;
      ZUB_TRY(once(proxy_given, "--proxy <URL>"));
      // Set before apart() looks, so the pair with --no-proxy is refused in either order.
      proxy_given = true;
      ZUB_TRY(apart());
      if (checked) proxy = ZUB_TRY(validate_proxy_url(words[i]));
    } else if (word.starts_with("--proxy=")) {
      ZUB_TRY(once(proxy_given, "--proxy <URL>"));
      proxy_given = true;
      ZUB_TRY(apart());
      // 8 is the length of "--proxy=".
      if (checked) proxy = ZUB_TRY(validate_proxy_url(std::string_view(word).substr(8)));
    } else if (word == "--no-proxy") {
      ZUB_TRY(once(no_proxy, "--no-proxy"));
      no_proxy = true;
      ZUB_TRY(apart());
      proxy.reset();
    } else if (word == "--insecure") {
      ZUB_TRY(once(insecure, "--insecure"));
      // The switch alone is not enough: the environment variable must be on as well, or the whole
      // scan fails.
      if (checked && !secure_fs::env_switch_on(kInsecureVar))
        return fail(
            "--insecure is disabled for normal CLI use; set ZUB_CLI_ALLOW_INSECURE_TLS=1 only "
            "for local development");
      insecure = true;
    } else {
      kept.push_back(word);
    }
  }
  if (no_proxy) proxy.reset();
  words = std::move(kept);
  return NetworkPolicy{std::move(proxy), insecure};
}

}  // namespace

Result<NetworkPolicy> take_network_flags(std::vector<std::string>& words) {
  return scan_network_flags(words, true);
}

// Works on its own copy of the words. The result can be dropped because an unchecked scan has no
// failing path: once() and apart() pass everything and no URL is validated.
std::vector<std::string> without_network_flags(std::vector<std::string> words) {
  (void)scan_network_flags(words, false);
  return words;
}

// Must run before anything calls network_policy(), since only the first installed policy counts.
// The policy is installed only after the whole scan succeeded, so a refused switch leaves both the
// policy and `words` untouched.
Status extract_network_flags(std::vector<std::string>& words) {
  std::vector<std::string> copy = words;
  auto policy = take_network_flags(copy);
  if (!policy) return std::unexpected(std::move(policy).error());
  set_network_policy(std::move(*policy));
  words = std::move(copy);
  return {};
}

// Judges the host as written and looks no name up, so a domain that resolves to this machine does
// not count unless it is "localhost".
bool is_loopback_host(const Url& url) {
  switch (url.host_kind) {
    case HostKind::ipv4:
      return (url.ipv4 >> 24) == 127;
    case HostKind::ipv6:
      return url.ipv6 == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
    case HostKind::domain: {
      std::string_view host = url.host;
      while (host.ends_with('.')) host.remove_suffix(1);
      // With its trailing dots removed and case ignored, "LocalHost." matches too; "app.localhost"
      // does not.
      return codec::to_ascii_lower(host) == "localhost";
    }
    default:
      return false;
  }
}

// A text that does not parse is refused, so a pass means the URL has a scheme and host this rule
// accepts.
Status check_url_policy(std::string_view text) {
  auto parsed = parse_url(text);
  if (!parsed) return fail_with(std::move(parsed).error(), fmt::runtime(kInvalidUrl.now()), masked_url(text));
  if (parsed->scheme == "https") return {};
  if (parsed->scheme == "http" && is_loopback_host(*parsed)) return {};
  // Names only the scheme and the host, which keeps a user name, password or query out of the
  // message.
  return fail(fmt::runtime(kRefusedUrl.now()), parsed->scheme, parsed->host);
}

std::string shown_value(std::string_view value) {
  return codec::quoted(value, secure_fs::kShownPathChars);
}

namespace {

// Where a URL's authority begins: after "scheme://", after "scheme:" (the parser takes
// "http:host" too), else at the start of a host typed bare.
std::size_t authority_start(std::string_view value) {
  std::size_t colon = value.find(':');
  const bool scheme = colon != std::string_view::npos && colon > 0 &&
                      std::isalpha(static_cast<unsigned char>(value[0])) &&
                      value.substr(0, colon).find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
                          std::string_view::npos;
  if (!scheme) return 0;
  std::size_t at = colon + 1;
  while (at < value.size() && (value[at] == '/' || value[at] == '\\')) ++at;
  return at;
}

}  // namespace

Status refuse_blank_or_control(std::string_view name, std::string_view value) {
  if (!holds_blank_or_control(value)) return {};
  return fail("{} {}: is refused: it holds a blank or a control character", name, shown_url(value));
}

std::string masked_url(std::string_view value) {
  // Blanks before the URL are not part of it: its scheme begins after them.
  const std::string_view body = codec::trim_start(value);
  // The number of blanks cut off is added back, so `begin` is an offset into `value` and not into
  // `body`.
  const std::size_t begin = value.size() - body.size() + authority_start(body);
  // The first "@" after the "//" ends a password holding "/", "?" or "#", which a parser takes for
  // the end of the host (reading the rest as a port, a path or a fragment); the parser's own
  // user name and password end at the last "@" before that end of the host part, which covers a
  // password holding a raw "@". An "@" in the path, query or fragment masks nothing.
  const std::size_t first_at = value.find('@', begin);
  if (first_at == std::string_view::npos) return std::string(value);
  // The search gives npos when nothing ends the host, hence the min. host_end is past first_at in
  // either case, so the backward search below finds at least that "@".
  const std::size_t host_end = std::min(value.find_first_of("/?#\\", first_at), value.size());
  const std::size_t at = value.rfind('@', host_end - 1);
  return std::string(value.substr(0, begin)) + "\u2026" + std::string(value.substr(at));
}

std::string shown_url(std::string_view value) { return shown_value(masked_url(value)); }

std::string with_default_scheme(std::string_view text) {
  const std::size_t begin = authority_start(text);
  if (begin > 0 && text.substr(0, begin).find("://") != std::string_view::npos) return std::string(text);
  return "https://" + std::string(text);
}

bool holds_blank_or_control(std::string_view value) {
  if (codec::filter_control_chars(value) != value) return true;
  // Tested on the untrimmed value, so a tab or line break is refused at the ends too, while plain
  // spaces there are left to the trim below: only a space inside the URL counts.
  if (value.find_first_of("\t\n\r\v\f") != std::string_view::npos) return true;
  const std::string_view trimmed = codec::trim(value);
  return codec::remove_white_space(trimmed) != trimmed;
}

// `url` must be the parsed form of `value`: the parts are judged on `url`, while the refusals
// quote `value` with its credentials masked.
Status check_base_url(std::string_view name, std::string_view value, const Url& url) {
  ZUB_TRY(refuse_blank_or_control(name, value));
  if (url.has_credentials())
    return fail("{} {}: is refused: a server's URL takes no user name or password (they would be "
                "sent to the server and shown wherever the URL is named)",
                name, shown_url(value));
  if (!url.query && !url.fragment) return {};
  return fail("{} {}: is refused: a server's URL takes no query ('?') or fragment ('#'), since the "
              "client adds each request's path to it",
              name, shown_url(value));
}

Result<Url> parse_base_url(std::string_view name, std::string_view value) {
  // Comes before parsing, so a stray blank is reported as such and not as "is not a URL".
  ZUB_TRY(refuse_blank_or_control(name, value));
  auto parsed = parse_url(codec::trim(value));
  if (!parsed) return fail_with(std::move(parsed).error(), "{} {}: is not a URL", name, shown_url(value));
  ZUB_TRY(check_base_url(name, value, *parsed));
  return std::move(*parsed);
}

// `name` is the option or setting the value came from. It starts every refusal, and without a
// leading "--" the hint for an empty value also offers to unset it.
Status check_given_url(std::string_view name, std::string_view value) {
  const bool option = name.starts_with("--");
  if (codec::is_blank(value))
    return fail("{} is empty: give the server's URL (https://..., or http:// to this machine){}",
                name, option ? "" : ", or unset it to use the default");
  const std::string shown = shown_url(value);
  auto parsed = parse_base_url(name, value);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  // Stands before the general scheme test so that http to another host gets the advice to use
  // https; a scheme such as ftp falls through to the next refusal.
  if (parsed->scheme == "http" && !is_loopback_host(*parsed))
    return fail("{} {}: is refused: plain http:// goes only to this machine (localhost, "
                "127.0.0.1, [::1]); use https://",
                name, shown);
  if (parsed->scheme != "https" && parsed->scheme != "http")
    return fail("{} {}: is refused: only https:// URLs (or http:// to this machine) are taken",
                name, shown);
  return {};
}

Result<std::string> given_base_url(std::string_view name, std::string_view value) {
  ZUB_TRY(check_given_url(name, value));
  std::string_view url = codec::trim(value);
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// Tells only whether a proxy is set, not its URL. The fields not assigned here keep the defaults
// of NetworkPolicySummary.
NetworkPolicySummary network_policy_summary_of(const NetworkPolicy& policy) {
  NetworkPolicySummary summary;
  summary.proxy_configured = policy.proxy.has_value();
  summary.insecure_tls = policy.insecure_tls;
  return summary;
}

nlohmann::json network_policy_summary(const NetworkPolicySummary& summary) {
  nlohmann::json out = nlohmann::json::object();
  out["proxy_configured"] = summary.proxy_configured;
  out["insecure_tls"] = summary.insecure_tls;
  out["ambient_proxy_disabled_by_default"] = summary.ambient_proxy_disabled_by_default;
  out["redirects_disabled_for_sensitive_clients"] =
      summary.redirects_disabled_for_sensitive_clients;
  out["https_only_except_loopback"] = summary.https_only_except_loopback;
  return out;
}

}  // namespace zub::secure_http
