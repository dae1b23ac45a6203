#include "secure_http/client.hpp"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "codec/text.hpp"
#include "json/writer.hpp"
#include "platform/socket.hpp"
#include "secure_http/curl_library.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/reply_head.hpp"
#include "secure_http/root_certificates.hpp"
#include "secure_http/url.hpp"

namespace zub::secure_http {
namespace detail {

// What a built client holds: its settings and the libcurl share through which all its requests
// reuse connections, TLS sessions and name lookups.
struct ClientState {
  const CurlApi* curl = nullptr;  // the loaded library; set before `share` is made
  std::chrono::milliseconds timeout{};
  std::optional<std::string> proxy;
  bool insecure_tls = false;
  std::optional<std::string> roots_pem;
  int max_redirects = 0;

  CURLSH* share = nullptr;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The sockets of the connections left open in the pool after a reply, by local port: before
  // one of them carries another request, a look tells whether its peer sent anything since.
  mutable std::mutex idle_mutex;
  mutable std::map<long, curl_socket_t> idle_sockets;

  void remember_idle(long local_port, curl_socket_t socket) const {
    std::lock_guard lock(idle_mutex);
    std::erase_if(idle_sockets, [&](const auto& entry) { return entry.second == socket; });
    idle_sockets[local_port] = socket;
  }
  // True when the pooled connection of that local port has bytes waiting: its last reply ran
  // past its end, or its peer sent what nobody asked for.
  bool idle_has_input(long local_port) const {
    std::lock_guard lock(idle_mutex);
    auto found = idle_sockets.find(local_port);
    if (found == idle_sockets.end()) return false;
    const curl_socket_t socket = found->second;
    idle_sockets.erase(found);
    return platform::socket_has_waiting_input(socket, static_cast<int>(local_port));
  }

  ClientState() = default;
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;
  ~ClientState() {
    if (share) curl->share_cleanup(share);
  }
};

// What the user can do about a failure on the way to the server, after the library's text,
// which names the fault only.
std::string_view transport_advice(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return " (is the node or server at this address running, and is the URL right?)";
    case CURLE_PEER_FAILED_VERIFICATION:
      return " (the server's certificate is not trusted for this address; for a test node only, "
             "--insecure together with ZUB_CLI_ALLOW_INSECURE_TLS=1 turns the certificate check off)";
    default:
      return "";
  }
}

// One request in flight. The reply body is held back (the write callback pauses the transfer)
// until a reader asks for it with its limit.
struct Transfer {
  // Keeps the share (the connection pool) alive while the transfer uses it.
  std::shared_ptr<const ClientState> client;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  Bytes request_body;
  std::function<bool()> before_sending;
  std::string url;
  char error_buffer[CURL_ERROR_SIZE] = {};

  bool head_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::vector<std::pair<std::string, std::string>> headers;
  ContentLengthCheck content_length;
  std::optional<Error> head_refused;  // why the reply's head was refused
  bool fresh_connection = false;      // a new connection, never one from the pool
  bool input_before_request = false;  // the pooled connection had bytes waiting: not used

  bool collecting = false;
  Bytes* sink = nullptr;
  std::uint64_t limit = 0;
  bool too_large = false;
  std::uint64_t too_large_total = 0;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (!client) return;
    const CurlApi& api = *client->curl;
    if (multi && easy) api.multi_remove_handle(multi, easy);
    if (easy) api.easy_cleanup(easy);
    if (multi) api.multi_cleanup(multi);
    if (header_list) api.slist_free_all(header_list);
  }

  const CurlApi& curl() const { return *client->curl; }

  std::string curl_detail(CURLcode code) const {
    std::string detail = error_buffer[0] != '\0' ? error_buffer : curl().easy_strerror(code);
    return detail + std::string(transport_advice(code));
  }

  // Runs the transfer until `ready()` holds or it ends.
  template <class Ready>
  Status drive(Ready ready) {
    while (!done && !ready()) {
      int running = 0;
      CURLMcode mc = curl().multi_perform(multi, &running);
      if (mc != CURLM_OK) return fail("{}", curl().multi_strerror(mc));
      int queued = 0;
      while (CURLMsg* msg = curl().multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
          if (result == CURLE_OK) remember_connection();
        }
      }
      if (done || ready()) break;
      mc = curl().multi_poll(multi, nullptr, 0, 100, nullptr);
      if (mc != CURLM_OK) return fail("{}", curl().multi_strerror(mc));
    }
    return {};
  }

  // A reply read to its end leaves its connection in the pool (unless it was to be closed).
  void remember_connection() {
    curl_socket_t socket = CURL_SOCKET_BAD;
    long port = 0;
    if (curl().easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD)
      return;  // closed
    if (curl().easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port) != CURLE_OK || port <= 0) return;
    client->remember_idle(port, socket);
  }
};

}  // namespace detail

namespace {

// The first words of every transport failure of send().
constexpr std::string_view kSendFailed = "error sending request for url";
// The first words of a reply whose head is refused.
constexpr std::string_view kBadReply = "invalid reply from url";

using detail::ClientState;
using detail::Transfer;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ClientState*>(user)->locks[static_cast<std::size_t>(data)].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<ClientState*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  if (t->head_done) return n;  // the trailer of a chunked body
  if (line.starts_with("HTTP/")) {
    t->headers.clear();  // a new reply head (after an interim 1xx reply)
    t->content_length.restart();
  } else if (line.empty()) {
    long code = 0;
    t->curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) t->head_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const std::string_view name = line.substr(0, colon);
    if (codec::equals_ignore_ascii_case(name, "Content-Length")) {
      if (auto taken = t->content_length.take(value); !taken) {
        t->head_refused = std::move(taken).error();
        return 0;  // aborts the transfer; its connection is closed
      }
    }
    t->headers.emplace_back(std::string(name), std::string(value));
  }
  return n;
}

// The library's own notes on a reply that ran past its end (a length's body followed by more
// bytes, more after the last chunk, a body after a head that names none): it reads the reply
// well but may keep the connection, with the surplus waiting on it as the start of the next
// reply. Such a connection is closed once this reply is done.
int on_debug(CURL* easy, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type != CURLINFO_TEXT) return 0;
  const std::string_view text(data, size);
  if (text.starts_with("Excess found") || text.starts_with("Leftovers after chunking")) {
    auto* t = static_cast<Transfer*>(user);
    t->curl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }
  return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->collecting) return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the bytes until resumed
  const std::uint64_t total = t->sink->size() + static_cast<std::uint64_t>(n);
  if (total > t->limit) {
    t->too_large = true;
    t->too_large_total = total;
    return 0;  // aborts the transfer
  }
  t->sink->insert(t->sink->end(), data, data + n);
  return n;
}

int on_connected(void* user, char*, char*, int, int local_port) {
  auto* t = static_cast<Transfer*>(user);
  // A connection taken from the pool must be as its last reply left it: anything its peer sent
  // since would be read as the start of this request's reply.
  long made = 0;
  const bool reused =
      t->curl().easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK && made == 0;
  if (reused && t->client->idle_has_input(local_port)) {
    t->input_before_request = true;
    return CURL_PREREQFUNC_ABORT;  // nothing was sent; the connection is closed
  }
  if (t->before_sending && !t->before_sending()) return CURL_PREREQFUNC_ABORT;  // nothing was sent
  return CURL_PREREQFUNC_OK;
}

Status configure(Transfer& t, const ClientState& client, const std::string& method,
                 bool use_proxy) {
  CURL* e = t.easy;
  const auto setopt = [&api = *client.curl](CURL* easy, CURLoption option, auto value) {
    return api.easy_setopt(easy, option, value) == CURLE_OK;
  };
  bool ok = true;
  ok &= setopt(e, CURLOPT_URL, t.url.c_str());
  ok &= setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  ok &= setopt(e, CURLOPT_NOSIGNAL, 1L);
  ok &= setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
  ok &= setopt(e, CURLOPT_SHARE, client.share);
  ok &= setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  ok &= setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  ok &= setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
  ok &= setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  ok &= setopt(e, CURLOPT_HEADERDATA, &t);
  ok &= setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  ok &= setopt(e, CURLOPT_WRITEDATA, &t);
  ok &= setopt(e, CURLOPT_PREREQFUNCTION, on_connected);
  ok &= setopt(e, CURLOPT_PREREQDATA, &t);
  // The notes go only to on_debug, never to standard error.
  ok &= setopt(e, CURLOPT_DEBUGFUNCTION, on_debug);
  ok &= setopt(e, CURLOPT_DEBUGDATA, &t);
  ok &= setopt(e, CURLOPT_VERBOSE, 1L);
  if (t.fresh_connection) ok &= setopt(e, CURLOPT_FRESH_CONNECT, 1L);

  // Proxies: libcurl would read http_proxy, https_proxy, ALL_PROXY and NO_PROXY from the
  // environment unless told otherwise; an empty proxy text switches all of that off.
  if (use_proxy && client.proxy) {
    ok &= setopt(e, CURLOPT_PROXY, client.proxy->c_str());
    ok &= setopt(e, CURLOPT_NOPROXY, "");
    ok &= setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  } else {
    ok &= setopt(e, CURLOPT_PROXY, "");
  }

  // TLS: 1.2 or 1.3, trusting only the built-in roots (no system store, no CA path).
  ok &= setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  ok &= setopt(e, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  ok &= setopt(e, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  ok &= setopt(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  ok &= setopt(e, CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  ok &= setopt(e, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  std::string_view roots = client.roots_pem ? std::string_view(*client.roots_pem)
                                            : detail::root_certificates_pem();
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  ok &= setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  ok &= setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  const long verify = client.insecure_tls ? 0L : 1L;
  ok &= setopt(e, CURLOPT_SSL_VERIFYPEER, verify);
  ok &= setopt(e, CURLOPT_SSL_VERIFYHOST, client.insecure_tls ? 0L : 2L);
  ok &= setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  ok &= setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, client.insecure_tls ? 0L : 2L);

  const bool has_body = method == "POST" || !t.request_body.empty();
  if (method == "GET" && !has_body) {
    ok &= setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    ok &= setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "POST") {
    ok &= setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (has_body) {
    ok &= setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request_body.size()));
    ok &= setopt(e, CURLOPT_POSTFIELDS,
                 t.request_body.empty() ? "" : reinterpret_cast<const char*>(t.request_body.data()));
  }
  ok &= setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  if (!ok) return fail("cannot configure HTTP request");
  return {};
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers,
                std::string_view name) {
  for (const auto& [key, value] : headers)
    if (codec::equals_ignore_ascii_case(key, name)) return true;
  return false;
}

}  // namespace

// ---- ClientBuilder ---------------------------------------------------------------------------

ClientBuilder& ClientBuilder::timeout(std::chrono::milliseconds limit) {
  timeout_ = limit;
  return *this;
}
ClientBuilder& ClientBuilder::proxy(std::optional<std::string> url) {
  proxy_ = std::move(url);
  return *this;
}
ClientBuilder& ClientBuilder::insecure_tls(bool on) {
  insecure_tls_ = on;
  return *this;
}
ClientBuilder& ClientBuilder::root_certificates_pem(std::string pem) {
  roots_pem_ = std::move(pem);
  return *this;
}
ClientBuilder& ClientBuilder::follow_redirects(int max_hops) {
  max_redirects_ = max_hops < 0 ? 0 : max_hops;
  return *this;
}

Result<Client> ClientBuilder::build() const {
  const detail::CurlApi* curl = ZUB_TRY(detail::curl_api());
  auto state = std::make_shared<ClientState>();
  state->curl = curl;
  state->timeout = timeout_;
  state->proxy = proxy_;
  state->insecure_tls = insecure_tls_;
  state->roots_pem = roots_pem_;
  state->max_redirects = max_redirects_;
  state->share = curl->share_init();
  if (state->share == nullptr) return fail("cannot initialise the HTTP client");
  ClientState* raw = state.get();
  bool ok = curl->share_setopt(state->share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
            curl->share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
            curl->share_setopt(state->share, CURLSHOPT_USERDATA, raw) == CURLSHE_OK &&
            curl->share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
            curl->share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) ==
                CURLSHE_OK &&
            curl->share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
  if (!ok) return fail("cannot initialise the HTTP client");
  return Client(std::move(state));
}

ClientBuilder policy_client_builder() {
  const NetworkPolicy& policy = network_policy();
  ClientBuilder builder;
  builder.timeout(kDefaultTimeout).proxy(policy.proxy).insecure_tls(policy.insecure_tls);
  return builder;
}

Result<Client> policy_http_client() { return policy_client_builder().build(); }

Result<Client> policy_http_client_timeout(std::chrono::milliseconds limit) {
  return policy_client_builder().timeout(limit).build();
}

// ---- Client and requests ---------------------------------------------------------------------

std::chrono::milliseconds Client::timeout() const { return state_->timeout; }

Result<RequestBuilder> Client::request(std::string_view method, std::string_view url) const {
  // The parser drops a CR, LF or tab inside a URL, and libcurl sends a user name and password
  // as a header: neither is taken, whichever text the URL was made of, and no message shows a
  // password.
  if (codec::filter_control_chars(url) != url ||
      url.find_first_of("\t\n\r") != std::string_view::npos)
    return fail("invalid URL: {}: it holds a control character", shown_url(url));
  auto parsed = parse_url(url);
  if (!parsed) return fail_with(std::move(parsed).error(), "invalid URL: {}", shown_url(url));
  if (parsed->has_credentials())
    return fail("invalid URL: {}: a user name or password in a URL is not sent", shown_url(url));
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return fail("unsupported URL scheme: {}", parsed->scheme);
  // libcurl gets the URL in the parsed form, so that it connects to the very host the policy
  // looked at ("127.1" is 127.0.0.1 for both); the fragment never goes on the wire.
  parsed->fragment.reset();
  const bool use_proxy = !is_loopback_host(*parsed);
  return RequestBuilder(state_, std::string(method), parsed->href(), use_proxy);
}

Result<RequestBuilder> policy_request(const Client& client, std::string_view method,
                                      std::string_view url) {
  ZUB_TRY(check_url_policy(url));
  RequestBuilder request = ZUB_TRY(client.request(method, url));
  request.policy_checked_ = true;
  return request;
}
Result<RequestBuilder> policy_get(const Client& client, std::string_view url) {
  return policy_request(client, "GET", url);
}
Result<RequestBuilder> policy_post(const Client& client, std::string_view url) {
  return policy_request(client, "POST", url);
}

RequestBuilder&& RequestBuilder::header(std::string_view name, std::string_view value) && {
  headers_.emplace_back(std::string(name), std::string(value));
  return std::move(*this);
}
RequestBuilder&& RequestBuilder::body(Bytes bytes) && {
  body_ = std::move(bytes);
  return std::move(*this);
}
RequestBuilder&& RequestBuilder::body(std::string_view text) && {
  auto view = as_bytes(text);
  body_ = Bytes(view.begin(), view.end());
  return std::move(*this);
}
RequestBuilder&& RequestBuilder::json(const nlohmann::json& value) && {
  return std::move(*this).json_text(zub::json::write_generic(value, zub::json::Style::compact));
}
RequestBuilder&& RequestBuilder::json_text(std::string text) && {
  if (!has_header(headers_, "Content-Type")) headers_.emplace_back("Content-Type", "application/json");
  return std::move(*this).body(std::string_view(text));
}
RequestBuilder&& RequestBuilder::multipart(const MultipartForm& form) && {
  if (!has_header(headers_, "Content-Type")) headers_.emplace_back("Content-Type", form.content_type());
  return std::move(*this).body(form.bytes());
}

RequestBuilder&& RequestBuilder::before_sending(std::function<bool()> hook) && {
  before_sending_ = std::move(hook);
  return std::move(*this);
}

RequestBuilder&& RequestBuilder::report_body_sent(bool* sent) && {
  body_sent_ = sent;
  if (sent) *sent = false;
  return std::move(*this);
}

Result<Response> RequestBuilder::send() && {
  if (client_->max_redirects > 0) return std::move(*this).send_following(client_->max_redirects);
  return std::move(*this).send_once();
}

Result<Response> RequestBuilder::send_once() && {
  // libcurl adds "Content-Type: application/x-www-form-urlencoded" to bodies and an
  // "Expect: 100-continue" round trip to large ones; neither is wanted.
  std::vector<std::string> lines;
  for (const auto& [name, value] : headers_) {
    if (name.find_first_of("\r\n:") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
      return fail("invalid HTTP header {}", name);
    // "Name;" is libcurl's way to send a header with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_header(headers_, "Content-Type")) lines.emplace_back("Content-Type:");
  lines.emplace_back("Expect:");

  const auto start = [&](bool fresh_connection) -> Result<std::unique_ptr<Transfer>> {
    auto t = std::make_unique<Transfer>();
    t->client = client_;
    t->url = url_;
    if (body_) t->request_body = std::move(*body_);
    t->before_sending = before_sending_;
    t->fresh_connection = fresh_connection;
    for (const std::string& line : lines) {
      curl_slist* next = t->curl().slist_append(t->header_list, line.c_str());
      if (!next) return fail("cannot build HTTP request");
      t->header_list = next;
    }
    t->multi = t->curl().multi_init();
    t->easy = t->curl().easy_init();
    if (!t->multi || !t->easy) return fail("cannot initialise the HTTP client");
    ZUB_TRY(configure(*t, *client_, method_, use_proxy_));
    if (t->curl().multi_add_handle(t->multi, t->easy) != CURLM_OK)
      return fail("cannot start HTTP request");
    return t;
  };

  std::unique_ptr<Transfer> t;
  Status driven;
  for (const bool fresh_connection : {false, true}) {
    t = ZUB_TRY(start(fresh_connection));
    driven = t->drive([&tr = *t] { return tr.head_done; });
    if (!t->input_before_request) break;
    // The pooled connection was closed before any of the request went out: it goes again, on
    // a connection of its own.
    body_ = std::move(t->request_body);
  }
  Transfer& tr = *t;
  if (body_sent_) {
    curl_off_t uploaded = 0;
    *body_sent_ = tr.curl().easy_getinfo(tr.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK &&
                  uploaded >= 0 && static_cast<std::uint64_t>(uploaded) == tr.request_body.size();
  }
  if (tr.head_refused) return fail_with(*tr.head_refused, "{} ({})", kBadReply, url_);
  ZUB_TRY_CTX(driven, "{} ({})", kSendFailed, url_);
  if (tr.done && tr.result != CURLE_OK) {
    std::string detail = tr.curl_detail(tr.result);
    // Lengths with no digit at all or a minus sign the library refuses before the header
    // reaches on_header.
    if (tr.result == CURLE_WEIRD_SERVER_REPLY && detail.starts_with("Invalid Content-Length"))
      return fail_with(Error("its Content-Length header is not one decimal number"), "{} ({})",
                       kBadReply, url_);
    return fail_with(Error(std::move(detail)), "{} ({})", kSendFailed, url_);
  }

  Response response;
  long code = 0;
  tr.curl().easy_getinfo(tr.easy, CURLINFO_RESPONSE_CODE, &code);
  response.status_ = static_cast<int>(code);
  // These replies have no body, whatever length their head names.
  response.body_expected_ = method_ != "HEAD" && code != 204 && code != 304;
  curl_off_t length = -1;
  if (tr.curl().easy_getinfo(tr.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0)
    response.content_length_ = static_cast<std::uint64_t>(length);
  response.headers_ = tr.headers;
  response.url_ = url_;
  response.transfer_ = std::move(t);
  return response;
}

// ---- Response --------------------------------------------------------------------------------

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers_)
    if (codec::equals_ignore_ascii_case(key, name)) return value;
  return std::nullopt;
}

Result<Bytes> Response::read_body_limited(std::uint64_t limit) {
  if (body_taken_ || !transfer_) return fail("response body already read");
  body_taken_ = true;
  if (content_length_ && *content_length_ > limit)
    return fail("response body too large: {} > {}", *content_length_, limit);

  Bytes body;
  Transfer& t = *transfer_;
  t.sink = &body;
  t.limit = limit;
  t.collecting = true;
  if (!t.done) t.curl().easy_pause(t.easy, CURLPAUSE_CONT);  // may deliver the held bytes at once
  auto driven = t.drive([] { return false; });
  const bool too_large = t.too_large;
  const std::uint64_t too_large_total = t.too_large_total;
  const bool failed = t.done && t.result != CURLE_OK;
  const bool cut = failed && t.result == CURLE_PARTIAL_FILE;
  const std::string detail = failed ? t.curl_detail(t.result) : std::string();
  transfer_.reset();  // the connection goes back to the pool, or is closed when unfinished
  const auto reading_failed = [&](Error cause) {
    return fail_with(std::move(cause), "error reading response body from url ({})", url_);
  };
  if (too_large) return fail("response body too large: {} > {}", too_large_total, limit);
  if (!driven) return reading_failed(std::move(driven).error());
  if (failed && !cut) return reading_failed(Error(detail));
  // A body that stops before the length its head announced is cut short, whatever the library
  // made of the close: the count of bytes that came is our own, so a close that is taken for the
  // end can never hand a caller part of a file as the whole of it.
  if (body_expected_ && content_length_ && body.size() < *content_length_)
    return reading_failed(Error(
        fmt::format("the reply ended after {} of {} bytes", body.size(), *content_length_)));
  // Without a length only the chunked framing tells the end: the library saw no last chunk.
  if (cut)
    return reading_failed(
        Error(fmt::format("the reply ended after {} bytes, before its last chunk", body.size())));
  return body;
}

bool is_transport_error(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause())
    if (e->message().starts_with(kSendFailed)) return true;
  return false;
}

}  // namespace zub::secure_http
