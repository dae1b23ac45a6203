/*
 * Sends a subnet request to the server in use and turns the reply into JSON. target_url joins the
 * server's base to a path and notes whether the user picked that server; the GET and POST
 * functions then build a client and a request, send it, and pass the reply through
 * subnet_read_json and unless_refused. The POST carries a control token, so it checks the target
 * before the token is attached. ZUB_TRY hands a failed step's error straight to the caller.
 */
#include "subnet_cli/requests.hpp"

#include <chrono>

#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "json/record.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "secure_http/url.hpp"
#include "server/aliases.hpp"
#include "server/api_base.hpp"

namespace zub::subnet_cli {

namespace subnet_requests_detail {

constexpr std::chrono::milliseconds kGetTimeout{10000};
constexpr std::chrono::milliseconds kPostTimeout{15000};
constexpr std::size_t kExcerptChars = 1024;

struct Target {
  std::string url;
  bool chosen_by_user = false;  // an active alias, not the built-in default entry
};

Result<Target> target_url(std::string_view path) {
  server::ServerAlias entry = ZUB_TRY(server::active_server());
  // Trailing slashes go, since a path brings its own: base "host/api//" and path "/subnet/list"
  // give "host/api/subnet/list".
  std::string base = entry.url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  server::ServerAlias builtin = server::default_server();
  // Built-in only if alias, URL and a zero added_at all match. The same alias and URL with a
  // nonzero added_at count as the user's choice, which lets subnet_post_json send the token beyond
  // loopback.
  bool chosen = !(entry.alias == builtin.alias && entry.url == builtin.url && entry.added_at == 0);
  return Target{base + std::string(path), chosen};
}

}  // namespace subnet_requests_detail

std::string subnet_path_id(std::string_view id) {
  return codec::percent_encode(id, codec::PercentEncodeSet::unreserved);
}

Result<nlohmann::json> subnet_read_json(secure_http::Response& reply) {
  int status = reply.status();
  // Read before the status is looked at, because the failure below quotes the body.
  std::string text = ZUB_TRY(secure_http::read_text_body(reply, secure_http::kApiReplyLimit));
  if (status < 200 || status > 299)
    return fail("node request failed: {} {}", secure_http::status_text(status),
                codec::peer_text(text, subnet_requests_detail::kExcerptChars));
  // A parse failure is no error here, so a caller may get a JSON string where it expects an object
  // and has to check the type.
  auto parsed = json::read<nlohmann::json>(std::string_view(text));
  if (parsed) return std::move(*parsed);
  return nlohmann::json(std::move(text));
}

Result<nlohmann::json> subnet_http_request(std::string_view path) {
  using namespace subnet_requests_detail;
  Target target = ZUB_TRY(target_url(path));
  secure_http::Client client = ZUB_TRY(secure_http::policy_http_client_timeout(kGetTimeout));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, target.url));
  secure_http::Response reply = ZUB_TRY(std::move(request).send());
  return secure_http::unless_refused(subnet_read_json(reply), path);
}

Result<nlohmann::json> subnet_post_json(std::string_view path, std::string_view control_token,
                                        const HeaderList& extra, const nlohmann::json& body) {
  using namespace subnet_requests_detail;
  Target target = ZUB_TRY(target_url(path));
  secure_http::Client client = ZUB_TRY(secure_http::policy_http_client_timeout(kPostTimeout));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_post(client, target.url));
  if (!target.chosen_by_user) {
    // A URL that does not parse counts as not loopback. This stands before the header is set, so a
    // refused target never gets the token.
    auto url = secure_http::parse_url(target.url);
    if (!url || !secure_http::is_loopback_host(*url))
      return fail(
          "the control token is sent only to a loopback node or to a server chosen with "
          "'zub_cli server use <alias>'; refusing to send it to {}",
          target.url);
  }
  std::move(request).header("x-control-token", control_token);
  for (const auto& [name, value] : extra) std::move(request).header(name, value);
  std::move(request).json(body);
  secure_http::Response reply = ZUB_TRY(std::move(request).send());
  return secure_http::unless_refused(subnet_read_json(reply), path);
}

Result<nlohmann::json> subnet_fetch_info(std::string_view id) {
  std::string path = "/subnet/" + subnet_path_id(id) + "/info";
  auto info = subnet_http_request(path);
  if (!info) return fail_with(std::move(info).error(), "cannot fetch subnet info for {}", codec::quoted(id));
  return info;
}

}  // namespace zub::subnet_cli
