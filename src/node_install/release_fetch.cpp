/*
 * Sends one GET and returns the body, turning a refusal, a sending failure, a bad status or an
 * oversized body into an error.
 */
#include "node_install/release_fetch.hpp"

#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"

namespace zub::node_install {

Result<Bytes> fetch_release_record(const secure_http::Client& client, std::string_view url,
                                   std::uint64_t cap) {
  // The policy is applied before a request is built, so a refused URL is not contacted.
  ZUB_TRY(secure_http::check_url_policy(url));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, url));
  secure_http::Response response = ZUB_TRY_CTX(std::move(request).send(), "GET {}", url);
  if (!response.is_success()) {
    std::string text = secure_http::status_error_text(response.status(), url);
    // Some statuses may have no ready text; the error still needs one.
    if (text.empty())
      text = fmt::format("HTTP status {} for url ({})", secure_http::status_text(response.status()),
                         url);
    return fail_with(Error(std::move(text)), "GET status {}", url);
  }
  return with_context(secure_http::read_body_limited(response, cap), "read response {}", url);
}

}  // namespace zub::node_install
