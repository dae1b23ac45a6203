#pragma once
// The one HTTP client of the system (libcurl underneath): HTTP/1.1, TLS 1.2/1.3 against the
// built-in root set, redirects never followed, no proxy from the environment, a total time limit
// per request, and reply bodies read only through a reader with a caller-chosen byte limit.
//
//   auto client = ZUB_TRY(policy_http_client_timeout(std::chrono::seconds(10)));
//   auto request = ZUB_TRY(policy_get(client, url));
//   auto response = ZUB_TRY(std::move(request).header("x-control-token", token).send());
//   if (response.status() != 200) ...
//   auto value = ZUB_TRY(read_json_body<nlohmann::json>(response, kApiReplyLimit));
//
// Requests run on the calling thread; a Client may be used by several threads at once (they share
// its connection pool).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_http/multipart.hpp"

namespace zub::secure_http {

inline constexpr std::chrono::milliseconds kDefaultTimeout{15000};

class Client;
class RequestBuilder;
class Response;

namespace detail {
struct ClientState;
struct Transfer;
}  // namespace detail

// Settings of a client before it is built. policy_client_builder() fills them from the network
// policy; callers change the time limit, tests also the rest.
class ClientBuilder {
 public:
  ClientBuilder& timeout(std::chrono::milliseconds limit);
  // The explicit proxy (a URL as validate_proxy_url returns it), or none. Requests to a loopback
  // host never go through it: a remote proxy would otherwise see the local admin tokens, and
  // "127.0.0.1" would name the proxy's machine.
  ClientBuilder& proxy(std::optional<std::string> url);
  // Switches every certificate check off (path and host name, also of an HTTPS proxy).
  ClientBuilder& insecure_tls(bool on);
  // Trusts these PEM certificates in place of the built-in public roots (for a private CA).
  ClientBuilder& root_certificates_pem(std::string pem);
  // Follows up to `max_hops` redirects (301, 302, 303, 307, 308 with a Location); 0, the
  // default, follows none and hands the 3xx reply to the caller. See RequestBuilder::send.
  ClientBuilder& follow_redirects(int max_hops);

  std::chrono::milliseconds timeout() const { return timeout_; }
  const std::optional<std::string>& proxy() const { return proxy_; }
  bool insecure_tls() const { return insecure_tls_; }
  int follow_redirects() const { return max_redirects_; }

  Result<Client> build() const;

 private:
  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  std::optional<std::string> proxy_;
  bool insecure_tls_ = false;
  std::optional<std::string> roots_pem_;
  int max_redirects_ = 0;
};

// A fresh builder with the settings of the network policy and a 15-second limit.
ClientBuilder policy_client_builder();
Result<Client> policy_http_client();
Result<Client> policy_http_client_timeout(std::chrono::milliseconds limit);

class Client {
 public:
  // A request to `url` without the URL policy check. Only for callers that checked the URL
  // against a stricter rule of their own (the local node client); everything else uses
  // policy_get / policy_post / policy_request. Fails when `url` is not an absolute URL.
  Result<RequestBuilder> request(std::string_view method, std::string_view url) const;

  std::chrono::milliseconds timeout() const;

 private:
  friend class ClientBuilder;
  friend class RequestBuilder;
  explicit Client(std::shared_ptr<const detail::ClientState> state) : state_(std::move(state)) {}
  std::shared_ptr<const detail::ClientState> state_;
};

// check_url_policy, then a request; on refusal nothing is built and nothing is sent.
Result<RequestBuilder> policy_get(const Client& client, std::string_view url);
Result<RequestBuilder> policy_post(const Client& client, std::string_view url);
Result<RequestBuilder> policy_request(const Client& client, std::string_view method,
                                      std::string_view url);

class RequestBuilder {
 public:
  RequestBuilder&& header(std::string_view name, std::string_view value) &&;
  RequestBuilder&& body(Bytes bytes) &&;
  RequestBuilder&& body(std::string_view text) &&;
  // The compact JSON text of `value` with "Content-Type: application/json".
  RequestBuilder&& json(const nlohmann::json& value) &&;
  // A body already written as JSON text, with "Content-Type: application/json".
  RequestBuilder&& json_text(std::string text) &&;
  // The form's bytes with "Content-Type: multipart/form-data; boundary=...".
  RequestBuilder&& multipart(const MultipartForm& form) &&;
  // Once send() has given its result, whatever it is, `*sent` tells whether every byte of the
  // request body went out: a request that failed later (no reply, a time limit) may have been
  // acted on by the peer. `sent` must outlive the send.
  RequestBuilder&& report_body_sent(bool* sent) &&;
  // `hook` runs once the connection stands and before the first byte of the request goes out,
  // on the sending thread (again for each hop of a followed redirect): the moment from which the
  // peer may receive the body. Nothing runs when no connection was made. A hook that gives false
  // stops the request there: no byte of it goes out, and send() fails.
  RequestBuilder&& before_sending(std::function<bool()> hook) &&;

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }

  // Sends the request and waits for the reply head (status and headers). Transport failures
  // (refused connection, TLS, the time limit) name the URL: "error sending request for url (...)"
  // over libcurl's description, to which a refused connection and an untrusted certificate add
  // in brackets what the user can do.
  //
  // On a client that follows redirects, a 301/302/303/307/308 reply with a Location is dropped
  // unread and the request goes to the new address (relative to the old one): 303, and 301/302
  // of a POST, become a GET without body; 307/308 keep the method and the body. Credentials
  // headers are not carried to another origin, only http and https are followed, and a request
  // built through the URL policy has every hop checked by it too. Past the limit:
  // "error following redirect for url (...)" over "too many redirects".
  //
  // A reply whose head gives its length in any form but one plain decimal number (see
  // reply_head.hpp) is refused: "invalid reply from url (...)" over the reason. Connections are
  // kept for the next request only when their reply ended where its head said: one whose reply
  // ran past its end is closed, and a pooled connection on which bytes wait before the request
  // goes out is dropped, the request going out on a new one.
  Result<Response> send() &&;

 private:
  friend class Client;
  friend Result<RequestBuilder> policy_request(const Client&, std::string_view, std::string_view);
  RequestBuilder(std::shared_ptr<const detail::ClientState> client, std::string method,
                 std::string url, bool use_proxy)
      : client_(std::move(client)),
        method_(std::move(method)),
        url_(std::move(url)),
        use_proxy_(use_proxy) {}

  Result<Response> send_once() &&;
  Result<Response> send_following(int max_hops) &&;

  std::shared_ptr<const detail::ClientState> client_;
  std::string method_;
  std::string url_;
  bool use_proxy_;
  bool policy_checked_ = false;  // built by policy_request: every redirect hop is checked too
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<Bytes> body_;
  bool* body_sent_ = nullptr;
  std::function<bool()> before_sending_;
};

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const { return status_; }
  bool is_success() const { return status_ >= 200 && status_ <= 299; }
  // The URL the request went to, as parsed (e.g. "http://127.0.0.1:9091/node/status").
  const std::string& url() const { return url_; }
  // The first header of that name (any letter case), as received.
  std::optional<std::string> header(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  // The body length the reply announces (Content-Length), when it announces one.
  std::optional<std::uint64_t> content_length() const { return content_length_; }

  // The whole body, or "response body too large: {} > {}" as soon as the announced length or
  // the bytes received pass `limit` (a body of exactly `limit` bytes is fine). Reads at most once.
  // A body that ends before its announced length, or a chunked one before its last chunk, is
  // never handed out: "error reading response body from url (...)" over "the reply ended after
  // {} of {} bytes" (or "the reply ended after {} bytes, before its last chunk").
  Result<Bytes> read_body_limited(std::uint64_t limit);

 private:
  friend class RequestBuilder;
  Response() = default;

  std::unique_ptr<detail::Transfer> transfer_;
  int status_ = 0;
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<std::uint64_t> content_length_;
  bool body_expected_ = true;  // false for HEAD, 204 and 304: the length names no body to come
  bool body_taken_ = false;
};

// True when a message of the error's chain is a transport failure of send() (no reply came).
bool is_transport_error(const Error& error);

}  // namespace zub::secure_http
