/*
 * Downloads the release history and the small side files of an update, and turns history JSON into
 * records. The shorter fetch forms supply a base and a client builder and end in
 * release_history_fetch_with, which checks the URL, sends the request, checks the status, reads a
 * bounded body and parses it. Each step depends on the one before, and the first failure ends the
 * call. Most failures gain a context text naming the step.
 */
#include "release/history.hpp"

#include "json/record.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "server/api_base.hpp"


namespace zub::release {

namespace {

Result<std::vector<CliReleaseHistoryRecord>> list_with_context(const nlohmann::json& array,
                                                               std::string_view context) {
  Result<std::vector<CliReleaseHistoryRecord>> list = cli_release_history_list_from_value(array);
  if (!list) return fail_with(std::move(list).error(), "{}", context);
  return list;
}

}  // namespace

Error release_status_refusal(const secure_http::Response& response) {
  // An empty text means the client does not count this status as an error; the fallback keeps the
  // refusal from going out without a message.
  std::string text = secure_http::status_error_text(response.status(), response.url());
  if (text.empty())
    text = fmt::format("HTTP status {} for url ({})", secure_http::status_text(response.status()),
                       response.url());
  return Error(std::move(text));
}

std::string_view release_public_base() { return server::public_api_base(); }

std::string release_history_url() { return std::string(release_public_base()) + std::string(kHistoryPath); }

Result<std::vector<CliReleaseHistoryRecord>> release_history_parse(const nlohmann::json& document) {
  if (document.is_array()) return list_with_context(document, "parse release history array");
  // A reply such as null or 7 is an empty history, not an error. The difference matters to
  // release_check_outcome: an empty history still counts as an answer, so the digest is refused
  // there, while an error moves on to the archive or a local manifest.
  if (!document.is_object()) return std::vector<CliReleaseHistoryRecord>{};
  // A key holding something other than an array is passed over: {"releases": null, "history":
  // [...]} is read from "history". When both hold arrays, "releases" wins.
  if (auto it = document.find("releases"); it != document.end() && it->is_array())
    return list_with_context(*it, "parse release history releases");
  if (auto it = document.find("history"); it != document.end() && it->is_array())
    return list_with_context(*it, "parse release history history");
  // Unlike the two keys above, a "release" that is present and not null must read as a record;
  // otherwise the whole parse fails.
  if (auto it = document.find("release"); it != document.end()) {
    if (it->is_null()) return std::vector<CliReleaseHistoryRecord>{};
    Result<CliReleaseHistoryRecord> one = cli_release_history_record_from_value(*it);
    if (!one) return fail_with(std::move(one).error(), "parse release history release");
    return std::vector<CliReleaseHistoryRecord>{std::move(*one)};
  }
  return std::vector<CliReleaseHistoryRecord>{};
}

Result<std::vector<CliReleaseHistoryRecord>> release_history_fetch_at(std::string_view base) {
  return release_history_fetch_with(secure_http::policy_client_builder(), base);
}

Result<std::vector<CliReleaseHistoryRecord>> release_history_fetch_with(
    secure_http::ClientBuilder builder, std::string_view base) {
  Result<secure_http::Client> client = builder.timeout(kHistoryTimeout).build();
  // This outer text, like those below, is what release_check_outcome quotes to the user as the
  // reason the history is unavailable, so rewording it changes visible messages.
  if (!client) return fail_with(std::move(client).error(), "build release history HTTP client");
  const std::string url = std::string(base) + std::string(kHistoryPath);
  // The policy is checked on the complete URL, before a request is made from it.
  ZUB_TRY(secure_http::check_url_policy(url));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(*client, url));
  Result<secure_http::Response> response = std::move(request).send();
  if (!response) return fail_with(std::move(response).error(), "connect to ZUB release history");
  // Redirects are never followed, and the body of a 3xx reply is no history either.
  if (!response->is_success()) return fail_with(release_status_refusal(*response), "release history status");
  Result<Bytes> body = secure_http::read_body_limited(*response, kHistoryBodyLimit);
  if (!body) return fail_with(std::move(body).error(), "read release history body");
  Result<nlohmann::json> document = json::parse(as_text(*body));
  if (!document) return fail_with(std::move(document).error(), "parse release history json");
  return release_history_parse(*document);
}

Result<std::vector<CliReleaseHistoryRecord>> release_history_fetch() {
  return release_history_fetch_at(release_public_base());
}

Result<Bytes> release_side_file_fetch(const secure_http::Client& client, std::string_view url,
                                      std::string_view label) {
  // The label picks the size limit as well as appearing in the messages, so rewording one can
  // change the limit. The match is case-sensitive: "release manifest" allows 2 MiB, "Manifest"
  // only 4096 bytes.
  const std::uint64_t limit =
      label.find("manifest") != std::string_view::npos ? kSideFileManifestLimit : kSideFileLimit;
  ZUB_TRY(secure_http::check_url_policy(url));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, url));
  Result<secure_http::Response> response = std::move(request).send();
  if (!response)
    return fail_with(std::move(response).error(), "download update {}: {}", label, url);
  if (!response->is_success())
    return fail_with(release_status_refusal(*response), "update {} status", label);
  Result<Bytes> body = secure_http::read_body_limited(*response, limit);
  if (!body) return fail_with(std::move(body).error(), "read update {} bytes", label);
  return body;
}

}  // namespace zub::release
