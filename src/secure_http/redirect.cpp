// Following redirects, for the few clients built with follow_redirects(). Every hop is a fresh
// request through the same client; the bodies of the redirect replies are never read.

#include <array>

#include "codec/text.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"

namespace zub::secure_http {
namespace {

bool is_followed_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that identify the caller to the first server and must not reach another one.
constexpr std::array<std::string_view, 5> kCredentialHeaders = {
    "authorization", "cookie", "proxy-authorization", "www-authenticate", "x-control-token"};

bool is_credential_header(std::string_view name) {
  for (std::string_view h : kCredentialHeaders)
    if (codec::equals_ignore_ascii_case(name, h)) return true;
  return false;
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port_or_default() == b.port_or_default();
}

}  // namespace

Result<Response> RequestBuilder::send_following(int max_hops) && {
  const Client client(client_);
  std::string method = std::move(method_);
  std::string url = std::move(url_);
  auto headers = std::move(headers_);
  // A plain buffer and a flag rather than an optional: g++ 12 sees the optional's copy below as
  // possibly uninitialised.
  const bool had_body = body_.has_value();
  Bytes body = had_body ? std::move(*body_) : Bytes();
  bool send_body = had_body;
  const bool checked = policy_checked_;
  const auto hop_error = [&](Error cause) -> Result<Response> {
    return fail_with(std::move(cause), "error following redirect for url ({})", url);
  };

  for (int hops = 0;; ++hops) {
    RequestBuilder request = ZUB_TRY(client.request(method, url));
    request.headers_ = headers;
    if (send_body) request.body_ = body;
    request.body_sent_ = body_sent_;
    request.before_sending_ = before_sending_;
    Response response = ZUB_TRY(std::move(request).send_once());
    const std::optional<std::string> location = response.header("Location");
    if (!is_followed_status(response.status()) || !location) return response;
    if (hops == max_hops) return hop_error(Error("too many redirects"));

    const Result<Url> current = parse_url(url);
    if (!current) return hop_error(current.error());
    Result<Url> next = parse_url(*location, *current);
    if (!next) return hop_error(next.error());
    if (next->scheme != "http" && next->scheme != "https")
      return hop_error(Error(fmt::format("unsupported URL scheme: {}", next->scheme)));
    next->fragment.reset();
    const std::string next_url = next->href();
    if (checked) {
      if (Status allowed = check_url_policy(next_url); !allowed) return hop_error(allowed.error());
    }

    const int status = response.status();
    if (status == 303 ? method != "HEAD" : (status <= 302 && method == "POST")) {
      method = "GET";
      send_body = false;
      body.clear();
      std::erase_if(headers, [](const auto& h) {
        return codec::equals_ignore_ascii_case(h.first, "Content-Type") ||
               codec::equals_ignore_ascii_case(h.first, "Content-Length");
      });
    }
    if (!same_origin(*current, *next))
      std::erase_if(headers, [](const auto& h) { return is_credential_header(h.first); });
    url = next_url;
  }
}

}  // namespace zub::secure_http
