/*
 * Reads the per-chain endpoint and chain id from the environment, sends single JSON-RPC calls, and
 * decodes the replies. evm_rpc_call ties the pieces together: evm_proxy_for picks the proxy for
 * the URL, evm_rpc_request_body writes the request, and evm_rpc_result separates a usable result
 * from an error in the parsed reply. The hex readers then turn such a result into a number.
 * Nothing is kept between calls, so a changed variable takes effect at the next one.
 */
#include "evm_wallet/rpc.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>

#include "codec/text.hpp"
#include "json/record.hpp"
#include "platform/env.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "secure_http/url.hpp"

namespace zub::evm_wallet {

namespace {
constexpr std::chrono::milliseconds kRpcTimeout{10000};
constexpr int kRpcMaxRedirects = 10;
}

// This and the two functions below treat every value other than ethereum as BNB, and so does the
// default in evm_chain_id; a third chain would need its own case in each.
std::string_view evm_chain_label(EvmChain chain) {
  return chain == EvmChain::ethereum ? "ETH" : "BNB";
}
std::string_view evm_rpc_url_variable(EvmChain chain) {
  return chain == EvmChain::ethereum ? "ZUB_ETH_RPC_URL" : "ZUB_BSC_RPC_URL";
}
std::string_view evm_chain_id_variable(EvmChain chain) {
  return chain == EvmChain::ethereum ? "ZUB_ETH_CHAIN_ID" : "ZUB_BSC_CHAIN_ID";
}

Result<std::string> evm_rpc_url(EvmChain chain) {
  const auto var = evm_rpc_url_variable(chain);
  auto value = platform::env_text(var);
  // An unset variable and a blank one give different errors, so the user can tell a missing
  // setting from an empty one.
  if (!value) return fail("{} is required for {} RPC", var, evm_chain_label(chain));
  std::string text(codec::trim(*value));
  if (text.empty()) return fail("{} is empty", var);
  auto url = secure_http::parse_url(text);
  if (!url) return fail_with(std::move(url).error(), "{} is not a URL", var);
  if (url->scheme != "http" && url->scheme != "https")
    return fail("{} must use http or https", var);
  // The parsed URL served only the checks; the caller gets the trimmed text just as it was
  // configured.
  return text;
}

Result<std::uint64_t> evm_chain_id(EvmChain chain) {
  const auto var = evm_chain_id_variable(chain);
  auto value = platform::env_text(var);
  // Blank counts as unset here, whereas evm_rpc_url reports a blank variable as an error.
  if (!value || codec::is_blank(*value)) return chain == EvmChain::ethereum ? 1u : 56u;
  const std::string_view text = codec::trim(*value);
  const std::string lower = codec::to_ascii_lower(text);
  if (lower == "sepolia") return 11155111u;
  if (lower == "bsc-testnet" || lower == "bsc_testnet") return 97u;
  std::string_view digits = text;
  // One leading plus is dropped because from_chars does not accept it; a lone "+" leaves no digits
  // and is refused below.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars stops at the first non-digit and still reports success, so "56x" is caught only by
  // comparing the end pointer. An overflowing number is left for the next check, which has its own
  // message.
  if (digits.empty() || (ec == std::errc() && end != digits.data() + digits.size()) ||
      ec == std::errc::invalid_argument)
    return fail_with(Error("invalid digit found in string"), "{} must be an integer chain id", var);
  if (ec == std::errc::result_out_of_range)
    return fail_with(Error("number too large to fit in target type"),
                     "{} must be an integer chain id", var);
  return id;
}

std::string evm_rpc_request_body(std::string_view method, const nlohmann::json& params) {
  // Members in ascending key order, no blanks.
  nlohmann::json body = nlohmann::json::object();
  body["id"] = 1;
  body["jsonrpc"] = "2.0";
  body["method"] = std::string(method);
  body["params"] = params;
  return body.dump();
}

Result<nlohmann::json> evm_rpc_result(const nlohmann::json& reply) {
  if (!reply.is_object()) return fail("invalid jsonrpc version");
  auto version = reply.find("jsonrpc");
  if (version == reply.end() || !version->is_string() || version->get<std::string>() != "2.0")
    return fail("invalid jsonrpc version");
  // The mere presence of the member decides, before any result is looked at: a reply with both an
  // error and a result fails, even when the error is null.
  if (auto error = reply.find("error"); error != reply.end())
    return fail("rpc error: {}", error->dump());
  auto result = reply.find("result");
  if (result == reply.end()) return fail("missing rpc result");
  return *result;
}

std::optional<std::string> evm_proxy_for(std::string_view url_text) {
  auto url = secure_http::parse_url(url_text);
  if (!url) return std::nullopt;
  auto env = [](std::string_view upper, std::string_view lower) -> std::optional<std::string> {
    // The lower-case name wins when both are set, and a blank value counts as unset, so the other
    // spelling is still tried.
    for (auto name : {lower, upper}) {
      auto v = platform::env_text(name);
      if (v && !codec::is_blank(*v)) return std::string(codec::trim(*v));
    }
    return std::nullopt;
  };
  // Exclusions are settled before any proxy variable is read, so a covered host gets no proxy
  // whichever variables are set.
  if (auto no_proxy = env("NO_PROXY", "no_proxy")) {
    std::string host = url->host;
    // An IPv6 host loses its brackets, so that [::1] matches an entry written as ::1.
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    std::string_view rest = *no_proxy;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string entry(codec::trim(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (entry == "*") return std::nullopt;
      // With the leading dot removed, ".example.com" and "example.com" mean the same: the host
      // itself and its subdomains.
      if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
      entry = codec::to_ascii_lower(entry);
      if (entry.empty()) continue;
      // The dot test keeps the match on a label boundary: for entry example.com, rpc.example.com
      // has a dot at index 15 - 11 - 1 = 3 and matches, while notexample.com has a "t" before the
      // suffix and does not.
      if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                            host[host.size() - entry.size() - 1] == '.'))
        return std::nullopt;
    }
  }
  auto proxy =
      url->scheme == "https" ? env("HTTPS_PROXY", "https_proxy") : env("HTTP_PROXY", "http_proxy");
  if (!proxy) proxy = env("ALL_PROXY", "all_proxy");
  if (!proxy) return std::nullopt;
  // Taken as the variables say, like any HTTP client honouring them (credentials included);
  // only a text that is no proxy URL at all is ignored.
  auto parsed = secure_http::parse_url(*proxy);
  // Only the first variable that was set is considered: if its text is unusable the answer is no
  // proxy, and ALL_PROXY is not tried in its place.
  if (!parsed || parsed->host.empty()) return std::nullopt;
  static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks4",
                                                  "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), parsed->scheme) == std::end(kSchemes))
    return std::nullopt;
  return parsed->href();
}

Result<nlohmann::json> evm_rpc_call(std::string_view url, std::string_view method,
                                    const nlohmann::json& params) {
  secure_http::ClientBuilder builder;
  // The client is built anew for each call because the proxy depends on the URL being called.
  builder.timeout(kRpcTimeout).proxy(evm_proxy_for(url)).follow_redirects(kRpcMaxRedirects);
  secure_http::Client client = ZUB_TRY(builder.build());
  auto request = client.request("POST", url);
  if (!request) return fail_with(std::move(request).error(), "{} request failed", method);
  auto response = std::move(*request).json_text(evm_rpc_request_body(method, params)).send();
  if (!response) return fail_with(std::move(response).error(), "{} request failed", method);
  // The status is checked before the body is read, so an error page is reported by its HTTP status
  // and not as invalid JSON.
  if (!response->is_success())
    return fail("{} HTTP {}", method, secure_http::status_text(response->status()));
  auto body = secure_http::read_body_limited(*response, kRpcReplyCap);
  if (!body) return fail_with(std::move(body).error(), "{} invalid json", method);
  auto reply = json::parse(as_text(*body));
  if (!reply) return fail_with(std::move(reply).error(), "{} invalid json", method);
  return evm_rpc_result(*reply);
}

Result<U128> parse_hex_quantity(std::string_view text, std::string_view name) {
  if (!text.starts_with("0x")) return fail("{} missing 0x", name);
  // The length counts the "0x": 3 to 34 characters are 1 to 32 digits, and 32 digits of 4 bits
  // fill a U128 exactly, so the shift below cannot lose high bits.
  if (text.size() < 3 || text.size() > 34) return fail("{} has invalid hex quantity", name);
  U128 v = 0;
  for (char c : text.substr(2)) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return fail("{} has invalid hex quantity", name);
    // Each digit moves the earlier ones up by four bits: "0x1a" gives 1, then 16 + 10 = 26.
    v = (v << 4) | static_cast<U128>(d);
  }
  return v;
}

Result<U128> hex_quantity_u128(const nlohmann::json& value, std::string_view name) {
  // The type must be checked first, since get_ref throws on a value that is not a string.
  if (!value.is_string()) return fail("{} is not a hex quantity", name);
  return parse_hex_quantity(value.get_ref<const std::string&>(), name);
}

Result<std::uint64_t> hex_quantity_u64(const nlohmann::json& value, std::string_view name) {
  const U128 v = ZUB_TRY(hex_quantity_u128(value, name));
  // The limit applies to the value and not to the digit count, so a longer text padded with
  // leading zeros still passes.
  if (v > static_cast<U128>(UINT64_MAX)) return fail("{} does not fit u64", name);
  return static_cast<std::uint64_t>(v);
}

}  // namespace zub::evm_wallet
