/*
 * Carries secure file bundles to and from a node over HTTP as text blobs: compact JSON, gzipped,
 * then base64. An upload normalises and checks the base URL, packs the bundle, posts it and takes
 * the new bundle's id from the reply; a download fetches the blob by id, undoes the packing and
 * validates the bundle before returning it. The share link built here is one of the forms the id
 * parser takes apart again. Nothing is kept between calls.
 */
#include "secure_files/network.hpp"

#include <nlohmann/json.hpp>

#include "codec/base64.hpp"
#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "platform/env.hpp"
#include "secure_files/gzip.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"
#include "server/api_base.hpp"

namespace zub::secure_files {

namespace sf_network_detail {

// Lower than the level 9 of bundle files, trading some size for speed. The reader doesn't need to
// know the level.
constexpr int kBlobGzipLevel = 6;
constexpr std::uint64_t kUploadReplyLimit = 2097152;
// Counts the reply as text. Base64 holds three bytes in four characters, so 64 MiB of text carries
// at most 48 MiB of packed bundle.
constexpr std::uint64_t kDownloadLimit = 67108864;

std::string without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// Keys are tried in the order given, and presence alone decides: a key holding null still ends the
// search, so callers check the type themselves. The pointer leads into `object` and is good only
// while that lives unchanged.
const nlohmann::json* first_present(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return nullptr;
  for (std::string_view key : keys) {
    auto it = object.find(key);
    if (it != object.end()) return &*it;
  }
  return nullptr;
}

// The result is a failure whatever the status, so call it only for a refused response; callers
// take its error and wrap it in their own context.
Status refused_status(const secure_http::Response& response) {
  return fail("HTTP {}", secure_http::status_text(response.status()));
}

// The base the requests go to: the node URL as normalised, without a query the request paths
// would land in.
Result<std::string> checked_base(std::string_view base_url) {
  std::string base = relay_base_url_normalize(base_url);
  if (auto url = secure_http::parse_url(base)) ZUB_TRY(secure_http::check_base_url("Node URL", base_url, *url));
  return base;
}

}  // namespace sf_network_detail

// Turns a node URL or a chat link into a base that request paths can be appended to. The fragment
// goes in each case, and a path beginning with "/chat" goes together with its query:
// "/chat/abc?x=1#k" leaves just the host part. Text that does not parse as a URL comes back
// trimmed, without trailing slashes.
std::string relay_base_url_normalize(std::string_view text) {
  namespace d = sf_network_detail;
  const std::string stripped = d::without_trailing_slashes(codec::trim(text));
  auto url = secure_http::parse_url(stripped);
  if (!url) return stripped;
  url->fragment.reset();
  if (url->path_text().starts_with("/chat")) {
    url->path.clear();
    url->query.reset();
  }
  // Slashes are stripped again because writing out a URL with an empty path can put one back, and
  // callers append paths that begin with "/".
  return d::without_trailing_slashes(url->href());
}

// The environment settings come first, in the order listed, then the chat link's own node, and the
// public API base only when the link yields nothing.
std::string secure_files_base_url(std::string_view chat_link) {
  for (std::string_view name : {"ZUB_SECURE_FILES_URL", "ZUB_STORAGE_URL", "STORAGE_URL"}) {
    if (auto value = platform::env_text(name)) return relay_base_url_normalize(*value);
  }
  std::string from_link = relay_base_url_normalize(chat_link);
  if (!from_link.empty()) return from_link;
  return relay_base_url_normalize(server::public_api_base());
}

Result<std::string> secure_file_network_bundle_id(std::string_view id_or_link) {
  std::string_view text = codec::trim(id_or_link);
  // The fragment may hold the link key, which must not become part of the id. With no "#", find
  // gives npos and the whole text stays.
  text = text.substr(0, text.find('#'));
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return fail("empty bundle id/link");
  if (auto url = secure_http::parse_url(text); url && !url->opaque_path) {
    std::vector<std::string> segments;
    for (const auto& s : url->path)
      if (!s.empty()) segments.push_back(s);
    if (!segments.empty()) {
      // The segment after the first "r" is the id, even with more behind it: "/base/r/abc/blob"
      // gives "abc". Without such a segment the last one is taken, so "/files/abc" gives "abc"
      // too.
      for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i] != "r") continue;
        if (i + 1 < segments.size() && !codec::is_blank(segments[i + 1])) return segments[i + 1];
        break;
      }
      if (!codec::is_blank(segments.back())) return segments.back();
    }
  }
  // Text that is no URL with a path is cut at its last slash: "r/abc" gives "abc", and a plain id
  // passes unchanged. The second trim removes blanks that stood before a "#".
  auto slash = text.rfind('/');
  std::string_view last = codec::trim(slash == std::string_view::npos ? text : text.substr(slash + 1));
  if (last.empty()) return fail("empty bundle id/link");
  return std::string(last);
}

// The key goes behind "#" because HTTP clients don't send the fragment to the server, so opening
// the link does not hand the node the key. A missing or blank key adds no "#".
std::string secure_file_share_link(std::string_view relay_url, std::string_view bundle_id,
                                   std::optional<std::string_view> link_key) {
  std::string link = relay_base_url_normalize(relay_url) + "/r/" + std::string(codec::trim(bundle_id));
  if (link_key && !codec::trim(*link_key).empty()) link += "#" + std::string(codec::trim(*link_key));
  return link;
}

Result<std::string> secure_file_bundle_to_blob(const SecureFileBundle& bundle) {
  // The JSON goes to the compressor in pieces, the ciphertext text straight from the bundle.
  Bytes packed;
  // The callback returns nothing, so the compressor's result is carried out through this variable.
  Status compressed;
  secure_file_bundle_json_pieces(bundle, [&](std::span<const ByteView> pieces) {
    compressed = gzip_compress_pieces(pieces, sf_network_detail::kBlobGzipLevel, packed);
  });
  if (!compressed) return fail(std::move(compressed).error());
  return codec::base64_encode(packed);
}

Result<SecureFileBundle> secure_file_bundle_from_blob(std::string_view blob) {
  Bytes decoded = ZUB_TRY_CTX(codec::base64_decode(codec::trim(blob)), "bad bundle blob base64");
  // A blob may also be base64 of the bare JSON. When inflating fails for whatever reason, the
  // decoded bytes are read as JSON instead, so a damaged gzip member is reported as a JSON error.
  // The reference below avoids copying either buffer.
  auto unpacked = gzip_decompress_capped(decoded, kBundleReadCap);
  const Bytes& json_bytes = unpacked ? *unpacked : decoded;
  SecureFileBundle bundle = ZUB_TRY(json::read<SecureFileBundle>(ByteView(json_bytes)));
  ZUB_TRY(secure_file_bundle_validate(bundle));
  return bundle;
}

Result<std::string> secure_file_network_upload(std::string_view base_url, const SecureFileBundle& bundle) {
  namespace d = sf_network_detail;
  if (bundle.version != 1) return fail("unsupported secure file bundle version: {}", bundle.version);
  const std::string base = ZUB_TRY(d::checked_base(base_url));
  std::string blob = ZUB_TRY(secure_file_bundle_to_blob(bundle));
  // 168 hours is seven days.
  nlohmann::json body = {{"burn_after_read", false}, {"encrypted_blob", std::move(blob)}, {"ttl_hours", 168}};
  auto client = ZUB_TRY(secure_http::policy_http_client());
  auto request = ZUB_TRY(secure_http::policy_post(client, base + "/r/create"));
  auto response = std::move(std::move(request).json_text(json::write_generic(body, json::Style::compact))).send();
  if (!response) return fail_with(std::move(response).error(), "failed to upload secure file bundle");
  if (response->status() >= 400 && response->status() <= 599)
    return fail_with(d::refused_status(*response).error(), "secure file upload rejected by node");
  std::string text = ZUB_TRY_CTX(secure_http::read_text_body(*response, d::kUploadReplyLimit), "bad upload response body");
  nlohmann::json reply = ZUB_TRY_CTX(json::parse(text), "bad upload response json");
  // A status below 400 is not yet success; the reply's content is checked as well before an id is
  // looked for.
  ZUB_TRY(secure_http::refused_if_no(reply, "secure file upload"));
  if (const nlohmann::json* id = d::first_present(reply, {"id", "bundle_id", "link_id"});
      id && id->is_string() && !codec::trim(id->get_ref<const std::string&>()).empty())
    return id->get<std::string>();
  // Without a usable id the reply's link is parsed for one. A link that yields none is not
  // reported by itself but ends in the general error below.
  if (const nlohmann::json* link = d::first_present(reply, {"url", "link"}); link && link->is_string())
    if (auto id = secure_file_network_bundle_id(link->get_ref<const std::string&>())) return *id;
  return fail("upload response does not contain bundle id");
}

Result<SecureFileBundle> secure_file_network_download(std::string_view base_url, std::string_view bundle_id) {
  namespace d = sf_network_detail;
  // The id is encoded as a single path component, so a "/" or "?" in it can't change which path is
  // requested. A whole link is not taken apart here; callers pass the bare id.
  const std::string url = ZUB_TRY(d::checked_base(base_url)) + "/r/" +
                          codec::percent_encode(bundle_id, codec::PercentEncodeSet::component) + "/blob";
  auto client = ZUB_TRY(secure_http::policy_http_client());
  auto request = ZUB_TRY(secure_http::policy_get(client, url));
  auto response = std::move(request).send();
  if (!response) return fail_with(std::move(response).error(), "failed to download secure file bundle");
  if (response->status() >= 400 && response->status() <= 599)
    return fail_with(d::refused_status(*response).error(), "secure file download rejected by node");
  std::string body = ZUB_TRY_CTX(secure_http::read_text_body(*response, d::kDownloadLimit), "bad download response body");
  // The node may answer with JSON that holds the blob or with the blob text itself. A body that is
  // not JSON, or has no string under the first key found, is passed on whole as the blob, and
  // decoding decides.
  std::optional<std::string> blob;
  if (auto parsed = json::parse(body)) {
    ZUB_TRY(secure_http::refused_if_no(*parsed, "secure file download"));
    if (const nlohmann::json* v = d::first_present(*parsed, {"blob", "encrypted_blob", "data"}); v && v->is_string())
      blob = v->get<std::string>();
  }
  return secure_file_bundle_from_blob(blob ? *blob : std::string(codec::trim(body)));
}

}  // namespace zub::secure_files
