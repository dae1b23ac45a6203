/*
 * Turns the words of an `nft` command into requests to one node and reads the replies as JSON.
 * nft_node_url and nft_check_given_node look at the same two sources in the same order, so the
 * address that was checked is the one then used; a change to one must be made in the other. GET
 * and POST both end in nft_read_response, which hands back a parsed reply whatever its HTTP
 * status. Only nft_get_json turns a status outside 2xx into an error, so callers of nft_post_json
 * have to look at `status` themselves.
 */
#include "nft_cli/node_access.hpp"

#include <fmt/format.h>

#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/env.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "secure_http/url.hpp"
#include "server/api_base.hpp"

namespace zub::nft_cli {

namespace node_access_detail {

constexpr std::size_t kBodyExcerptChars = 500;

// The Content-Type header when every byte is a tab or printable ASCII, else empty.
std::string printable_content_type(const secure_http::Response& response) {
  auto value = response.header("content-type");
  if (!value) return {};
  // One byte out of range drops the whole value, not just that byte, and the error text then says
  // "unknown". Bytes from 0x80 up count as out of range, so UTF-8 text is dropped too.
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  }
  return *value;
}

std::string public_base_over_https() {
  auto parsed = secure_http::parse_url(server::public_api_base());
  return "https://" + (parsed ? parsed->host : std::string());
}

}  // namespace node_access_detail

std::optional<std::string> nft_option(const Words& words, std::string_view name) {
  // Written as `i + 1 < size()` because `size() - 1` would wrap round on an empty list. A name
  // standing last has no value and counts as not given: {"list", "--api"} yields nullopt.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == name) return words[i + 1];
  }
  return std::nullopt;
}

bool nft_flag(const Words& words, std::string_view name) {
  for (const auto& w : words) {
    if (w == name) return true;
  }
  return false;
}

std::string nft_node_url(const Words& words) {
  std::string base;
  // Presence decides, not content: an empty `--api` still wins over ZUB_NODE_URL.
  if (auto api = nft_option(words, "--api")) {
    base = std::move(*api);
  } else if (auto env = platform::env_text("ZUB_NODE_URL")) {
    base = std::move(*env);
  } else {
    base = node_access_detail::public_base_over_https();
  }
  // The form nft_check_given_node checked: blanks around the value are not part of it.
  base = std::string(codec::trim(base));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Status nft_check_given_node(const Words& words) {
  if (auto api = nft_option(words, "--api")) return secure_http::check_given_url("--api", *api);
  if (auto env = platform::env_text("ZUB_NODE_URL"))
    return secure_http::check_given_url("ZUB_NODE_URL", *env);
  return {};
}

bool nft_is_local_node(std::string_view url) {
  const auto parsed = secure_http::parse_url(url);
  // A URL that does not parse counts as not local, so it gets no token meant for this machine.
  return parsed && secure_http::is_loopback_host(*parsed);
}

secure_http::RequestBuilder nft_control_token(secure_http::RequestBuilder request,
                                              const Words& words, ApiSource source) {
  std::optional<std::string> token = nft_option(words, "--control-token");
  if (!token) token = platform::env_text("ZUB_CONTROL_TOKEN");
  if (!token) token = platform::env_text("ZUB_ADMIN_TOKEN");
  // A blank token ends the search instead of falling through: with ZUB_CONTROL_TOKEN set to " ",
  // ZUB_ADMIN_TOKEN is not used and the request goes without the header.
  if (!token || codec::trim(*token).empty()) return request;
  // A local token never leaves this machine unless the user named the server with --api. The
  // console's --api is its settings' node, not a choice made for this run.
  if ((source != ApiSource::user || !nft_option(words, "--api")) && !nft_is_local_node(request.url()))
    return request;
  return std::move(request).header("x-control-token", *token);
}

std::string nft_url_component(std::string_view text) {
  return codec::percent_encode(text, codec::PercentEncodeSet::unreserved);
}

Result<secure_http::Response> nft_send_get(const std::string& url, std::string_view label) {
  auto client = ZUB_TRY(secure_http::policy_client_builder().build());
  auto request = ZUB_TRY(secure_http::policy_get(client, url));
  auto response = std::move(request).send();
  // The status is not judged here: a 404 is a response like any other, and only a failed send gets
  // the label.
  if (!response) return fail_with(std::move(response).error(), "{}: node request failed", label);
  return std::move(*response);
}

Result<NftReply> nft_read_response(secure_http::Response& response, std::string_view label) {
  NftReply reply;
  reply.status = response.status();
  const std::string content_type = node_access_detail::printable_content_type(response);
  auto text = secure_http::read_text_body(response, secure_http::kApiReplyLimit);
  if (!text) {
    return fail_with(std::move(text).error(), "{}: failed to read node response body", label);
  }
  auto value = json::read<nlohmann::json>(*text);
  if (!value) {
    std::string excerpt(codec::trim(codec::peer_text(*text, node_access_detail::kBodyExcerptChars)));
    // An excerpt with nothing left after trimming gets a visible mark, so the message has no blank
    // field.
    if (excerpt.empty()) excerpt = "<empty>";
    return fail(
        "{}: node returned non-JSON response; HTTP {}; content-type: {}; body: {}; parse: {}",
        label, secure_http::status_text(reply.status),
        codec::trim(content_type).empty() ? std::string("unknown") : content_type, excerpt,
        value.error().render());
  }
  reply.value = std::move(*value);
  return reply;
}

Result<NftReply> nft_post_json(const std::string& url, const nlohmann::json& body,
                               std::string_view label, const Words* token_words, ApiSource source) {
  auto client = ZUB_TRY(secure_http::policy_http_client());
  auto request = ZUB_TRY(secure_http::policy_request(client, "POST", url));
  secure_http::RequestBuilder built =
      std::move(request).json_text(json::write_generic(body, json::Style::compact));
  if (token_words) built = nft_control_token(std::move(built), *token_words, source);
  auto response = std::move(built).send();
  if (!response) return fail_with(std::move(response).error(), "node request failed");
  return nft_read_response(*response, label);
}

Result<nlohmann::json> nft_get_json(const std::string& url, std::string_view label) {
  auto response = ZUB_TRY(nft_send_get(url, label));
  auto reply = ZUB_TRY(nft_read_response(response, label));
  // Judged after the body was read and parsed: a 404 with a JSON body gives "{label}: HTTP ...",
  // while one with an HTML page already failed above as non-JSON.
  if (reply.status < 200 || reply.status > 299) {
    return fail("{}: HTTP {}", label, secure_http::status_text(reply.status));
  }
  // The move is needed: a member of a local is not moved implicitly, so the whole JSON tree would
  // be copied.
  return std::move(reply.value);
}

}  // namespace zub::nft_cli
