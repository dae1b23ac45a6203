/*
 * Talks to a node's QIP service over HTTP. Publishing reads an attestation from disk, posts it,
 * and writes the file back with the node's answer filled in; lookup queries by hash and formats
 * the records as lines or as JSON. Both follow the same path: build the request with the policy
 * client, read the body under a size limit, check the HTTP status, parse the JSON, then check for
 * a refusal inside the reply. Values are picked out of replies by tolerant readers that treat a
 * missing or mistyped member as absent.
 */
#include "qip/network.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/peer.hpp"
#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"

namespace zub::qip {

namespace qip_network_detail {

// Paths are appended with their own leading slash, so the base must not end in one: "node//"
// becomes "node", and "/qip/records" then follows with a single slash.
std::string without_trailing_slashes(std::string_view api) {
  std::string base(api);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Gives null both for a missing key and for a value that is not an object, so callers can probe
// any reply without checking its shape. The pointer refers into `object` and lasts no longer than
// it does.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = member(object, key);
  // A number, null or object under the key reads the same as no key at all.
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return json::peer_value(*v).received_bytes();
}

// A non-negative whole number, else 0 (fractions and negatives included).
std::uint64_t height_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = member(object, key);
  if (v == nullptr) return 0;
  // The parser stores non-negative whole numbers as unsigned, so this branch comes first and keeps
  // values above the signed 64-bit range intact. The signed branch below turns -5 into 0.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    std::int64_t n = v->get<std::int64_t>();
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }
  return 0;
}

// What the node sent, fit for one terminal line.
std::string shown(std::string_view text) { return codec::peer_line(text); }

// A refusal's body as it goes into the error line: no control characters, at most 1024 characters.
std::string refusal_body(std::string_view body) { return codec::peer_text(body, 1024); }

}  // namespace qip_network_detail

Result<QipFile> qip_publish(const std::filesystem::path& qip_path, std::string_view api) {
  namespace d = qip_network_detail;
  QipFile record = ZUB_TRY(qip_file_read(qip_path));
  auto client = ZUB_TRY(secure_http::policy_http_client());
  auto request = ZUB_TRY(secure_http::policy_post(client, d::without_trailing_slashes(api) + "/qip/records"));
  auto response = std::move(std::move(request).json_text(qip_file_serialize(record))).send();
  if (!response) return fail_with(std::move(response).error(), "failed to publish QIP record");
  auto text = secure_http::read_text_body(*response, secure_http::kApiReplyLimit);
  // An unreadable body becomes an empty one instead of ending here: a rejected request is still
  // reported with its HTTP status, and a successful one fails at the JSON parse below.
  std::string body = text ? *text : std::string();
  if (!response->is_success())
    return fail("QIP publish rejected: HTTP {} {}", secure_http::status_text(response->status()),
                d::refusal_body(body));
  auto parsed = json::parse(body);
  if (!parsed) return fail_with(std::move(parsed).error(), "node returned non-json QIP publish response");
  const nlohmann::json& reply = *parsed;
  // A reply with a success status can still refuse in its body, so this runs before any field is
  // used.
  ZUB_TRY(secure_http::refused_if_no(reply, "QIP publish"));
  // Gives the reference below something to bind to when "record" is missing; reading a member of
  // it yields nothing, and the blank-id check then ends the publish.
  static const nlohmann::json kNull;
  const nlohmann::json* found = d::member(reply, "record");
  const nlohmann::json& node_record = found ? *found : kNull;
  // Only a reply naming the record marks the attestation published; the file stays as it was.
  std::string record_id = d::text_member(node_record, "record_id").value_or("");
  if (codec::is_blank(record_id)) return fail("QIP publish reply carries no record id");
  // A reference into `record`, so these assignments change what is written and returned. Members
  // the reply lacks replace the old values with 0 or empty text; `proof` stays as read from the
  // file.
  QipRecordRef& ref = record.zub_record;
  ref.published = true;
  ref.record_id = std::move(record_id);
  ref.height = d::height_member(node_record, "height");
  ref.tx_hash = d::text_member(node_record, "tx_hash").value_or("");
  auto root = d::text_member(reply, "qip_root");
  // The root at the top level of the reply wins over the one inside "record", even if it is an
  // empty string; with neither, the field is empty.
  ref.qip_root = root ? *root : d::text_member(node_record, "qip_root").value_or("");
  std::string file = qip_file_serialize_for_file(record);
  // The node has already accepted the record by now. If this write fails, the caller gets an error
  // although the publish itself went through.
  ZUB_TRY(secure_fs::write_atomic_owner_only(qip_path, as_bytes(file)));
  return record;
}

Result<std::string> qip_find_by_hash(std::string_view api, std::string_view hash, bool as_json) {
  namespace d = qip_network_detail;
  auto client = ZUB_TRY(secure_http::policy_http_client());
  // The hash goes into one path segment whatever it holds.
  std::string url = d::without_trailing_slashes(api) + "/qip/by-hash/" +
                    codec::percent_encode(codec::trim(hash), codec::PercentEncodeSet::component);
  auto request = ZUB_TRY(secure_http::policy_get(client, url));
  auto response = std::move(request).send();
  if (!response) return fail_with(std::move(response).error(), "failed to query QIP records");
  auto text = secure_http::read_text_body(*response, secure_http::kApiReplyLimit);
  std::string body = text ? *text : std::string();
  if (!response->is_success())
    return fail("QIP find rejected: HTTP {} {}", secure_http::status_text(response->status()),
                d::refusal_body(body));
  auto parsed = json::parse(body);
  if (!parsed) return fail_with(std::move(parsed).error(), "node returned non-json");
  ZUB_TRY(secure_http::refused_if_no(*parsed, "QIP find"));
  const nlohmann::json* records = d::member(*parsed, "records");
  if (as_json) {
    // The node's texts as it sent them, each kept whole: the writer escapes them for a terminal.
    nlohmann::json found = nlohmann::json::array();
    // A missing or mistyped "records" leaves the array empty, so the JSON output reports found
    // false and count 0 rather than an error.
    if (records != nullptr && records->is_array()) {
      for (const nlohmann::json& r : *records) {
        nlohmann::json item = nlohmann::json::object();
        for (const char* key : {"record_id", "status", "artifact_name"}) {
          auto text = d::text_member(r, key);
          item[key] = text ? nlohmann::json(std::move(*text)) : nlohmann::json();
        }
        item["height"] = d::height_member(r, "height");
        found.push_back(std::move(item));
      }
    }
    // Elements of a braced list are evaluated left to right, so empty() and size() are read before
    // `found` is moved away. Keep "records" last.
    const nlohmann::json doc = {{"found", !found.empty()}, {"count", found.size()}, {"records", std::move(found)}};
    return json::write_generic(doc, json::Style::pretty, json::Escape::terminal) + "\n";
  }
  // No match is a normal result with its own text, not an error.
  if (records == nullptr || !records->is_array() || records->empty()) return std::string("RECORD NOT FOUND\n");
  std::string out = fmt::format("RECORD FOUND: {}\n", records->size());
  for (const nlohmann::json& r : *records) {
    // Absent texts show as "-" so the columns stay in place, as in `- r1 | - | height 0 | a.txt`.
    auto text_of = [&](std::string_view key) { return d::shown(d::text_member(r, key).value_or("-")); };
    out += fmt::format("- {} | {} | height {} | {}\n", text_of("record_id"), text_of("status"),
                       d::height_member(r, "height"), text_of("artifact_name"));
  }
  return out;
}

}  // namespace zub::qip
