#include "main/node_requests.hpp"

#include "core/truncate.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "main/errors.hpp"
#include "secure_http/body.hpp"
#include "secure_http/status.hpp"
#include "server/aliases.hpp"

namespace zub::cli {

Result<std::string> active_server_base() {
  server::ServerAlias entry = ZUB_TRY(server::active_server());
  std::string url = entry.url;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

Result<nlohmann::json> node_control_request(const std::optional<std::string>& token,
                                            std::string_view path) {
  std::string url = ZUB_TRY(active_server_base()) + std::string(path);
  secure_http::Client client = ZUB_TRY(secure_http::policy_http_client_timeout(kNodeReadTimeout));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, url));
  if (token) request = std::move(request).header("x-control-token", *token);
  secure_http::Response response = ZUB_TRY(std::move(request).send());
  return check_node_response(response);
}

Result<nlohmann::json> check_node_response(secure_http::Response& response) {
  std::string body = ZUB_TRY(secure_http::read_text_body(response, secure_http::kApiReplyLimit));
  if (!response.is_success())
    return fail("node request failed: {} {}", secure_http::status_text(response.status()),
                truncate_chars(body, 1024));
  // The record reader bounds the nesting depth, so a hostile reply cannot exhaust the stack of
  // the pretty printer later.
  auto value = json::parse(body);
  if (value) return std::move(*value);
  return nlohmann::json(std::move(body));
}

Status print_json_value(const nlohmann::json& value) {
  try {
    write_stdout(json::write_generic(value, json::Style::pretty, json::Escape::terminal) + "\n");
  } catch (const std::exception& e) {
    return fail("write JSON output: {}", e.what());
  }
  return {};
}

}  // namespace zub::cli
