#pragma once
// The one network policy of the process: HTTPS to any host, plain HTTP only to this machine, no
// proxy from the environment, an explicit proxy only when the user names one, and certificate
// checks off only on an explicit request that an environment switch must allow.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "secure_http/url.hpp"

namespace zub::secure_http {

struct NetworkPolicy {
  std::optional<std::string> proxy;  // normalised URL ("http://127.0.0.1:8080/")
  bool insecure_tls = false;
};

// The process-wide policy. The first read initialises it with the default (no proxy, checks on)
// when nothing set it before; it never changes afterwards.
const NetworkPolicy& network_policy();
// Initialises the policy; returns false (and drops `policy`) when it was already initialised.
bool set_network_policy(NetworkPolicy policy);

// Takes --proxy URL, --proxy=URL, --no-proxy and --insecure out of the command-line words (the
// words after the program name) and returns the policy they ask for. On failure the words are left
// as they were.
Result<NetworkPolicy> take_network_flags(std::vector<std::string>& words);
// The words as take_network_flags leaves them, nothing checked: what the parser sees when a
// refused switch must not hide a help request among the words.
std::vector<std::string> without_network_flags(std::vector<std::string> words);
// take_network_flags, then sets the process-wide policy (a policy set earlier stays).
Status extract_network_flags(std::vector<std::string>& words);

// The checked and normalised --proxy value.
Result<std::string> validate_proxy_url(std::string_view text);

// 127.0.0.0/8, ::1, or "localhost" (any letter case, trailing dots ignored).
bool is_loopback_host(const Url& url);

// Nothing when a request may go to the URL: https anywhere, http only to a loopback host.
Status check_url_policy(std::string_view url);

// The one rule of a URL the client adds paths to (a node's or a server's base URL), wherever it
// was given (an option, a variable, a setting, a server alias); `name` says where, and the error
// quotes the value (`shown_url`). Refused: a control character anywhere, at its ends too (a tab,
// a line break: the URL parser would drop a CR, LF or tab inside it, so the request would go
// elsewhere than the text says, and one at its end says the value is not the one meant) and a
// blank inside it (blanks around it, a space, a no-break space, an ideographic space, are not
// part of it: the caller uses the value trimmed). One rule for every reader: a reader that trims
// the value before the check runs `refuse_blank_or_control` on it as given. Also refused: a
// user name or password (libcurl would send it as `Authorization: Basic`, and every message
// naming the URL would show it); a query or a fragment (a path added to its text would land in
// them, and a path joined to it would drop them).
Status check_base_url(std::string_view name, std::string_view value, const Url& url);
// check_base_url's test of the text alone, before it is parsed: a blank inside the trimmed text,
// or a control character (C0, C1, DEL, the direction and line controls) anywhere.
bool holds_blank_or_control(std::string_view value);
// holds_blank_or_control's refusal, naming `name` and quoting the value: for a reader that trims
// the value (or adds a scheme to it) before parse_base_url sees it, run on the value as given.
Status refuse_blank_or_control(std::string_view name, std::string_view value);
// Parses a base URL given under `name` by check_base_url's rule; the text checked first, so that
// a parser's reason ("invalid port number") never stands for a blank the user did not see. The
// errors name `name` and quote the value: "ZUB_ADMIN_URL 'http://h :1': is refused: it holds a
// blank or a control character", "--source 'http://:::': is not a URL: empty host".
Result<Url> parse_base_url(std::string_view name, std::string_view value);
// The text with "https://" put before it unless it begins with a scheme of its own ("name://", in
// any letter case, as the URL parser reads a scheme): a host typed bare is taken as https.
std::string with_default_scheme(std::string_view text);

// check_url_policy and check_base_url for a server address the user gave under `name` (an
// option such as "--api", or an environment variable such as "ZUB_NODE_URL"), checked before any
// request is made from it: the error names it and quotes the value as given and says why it is
// refused, e.g. "--api 'http://': is not a URL: empty host". An empty value is refused as empty;
// for a variable the text adds that unsetting it gives the default.
Status check_given_url(std::string_view name, std::string_view value);
// check_given_url, then the value trimmed and without trailing "/", for appending "/path".
Result<std::string> given_base_url(std::string_view name, std::string_view value);

// A value the user gave as an error message quotes it: between single quotes, each character
// that does not show as itself escaped, so that neither a separator of the message nor a control
// character reads as a part of it.
std::string shown_value(std::string_view value);
// A URL as a message echoes it, whatever its parse: what stands between its "//" (or the "scheme:"
// the parser reads alike, or the start of a host typed bare) and the "@" that ends its user name
// and password written as "…". That "@" is the first one after the "//", or, where more follow it
// before the host part ends (at the next "/", "?", "#" or "\"), the last of those: so no message
// shows a password holding a "/", "?" or "#" (which ends the host part for a parser) or a raw
// "@", and an "@" in the path, query or fragment masks nothing of the host, port or path
// ("http://…@127.0.0.1:9/x@"). A raw "@" followed by a "/" in one password reads as a path with
// an "@" in it, as the parser reads it: the request would go to the host after the first "@".
// A text without "@" is shown as it is.
std::string masked_url(std::string_view value);
// A URL the user gave as an error message quotes it: shown_value of masked_url.
std::string shown_url(std::string_view value);

struct NetworkPolicySummary {
  bool proxy_configured = false;
  bool insecure_tls = false;
  bool ambient_proxy_disabled_by_default = true;
  bool redirects_disabled_for_sensitive_clients = true;
  bool https_only_except_loopback = true;
};
NetworkPolicySummary network_policy_summary_of(const NetworkPolicy& policy);
// The summary as a generic JSON object (written, like every generic value, with sorted keys).
nlohmann::json network_policy_summary(const NetworkPolicySummary& summary);

}  // namespace zub::secure_http
