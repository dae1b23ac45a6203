#pragma once
// What the public web API publishes about releases, as the client reads it: the latest release of
// an artifact (node program, CLI kit), its reply envelope, and one entry of the client's own
// release history. The readers take already-parsed JSON values; trimming and case folding are
// the consumers' business.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "json/record.hpp"

namespace zub::release {

struct CliReleaseHistoryRecord {
  std::string artifact;
  std::string version;
  std::string sha256;
  std::string created_at;
  std::string status;
  std::string bundle;
  std::string download_url;
  std::string bundle_url;
  std::string release_manifest_url;
  std::uint64_t release_epoch = 0;  // 0: the history gives none
  std::uint64_t expires_at = 0;     // Unix seconds; 0: the history gives none
};

constexpr auto json_record(json::Tag<CliReleaseHistoryRecord>) {
  using R = CliReleaseHistoryRecord;
  return json::describe(
      "CliReleaseHistoryRecord", json::field("artifact", &R::artifact).or_default(),
      json::field("version", &R::version).or_default(), json::field("sha256", &R::sha256),
      json::field("created_at", &R::created_at).or_default(),
      json::field("status", &R::status).or_default(),
      json::field("bundle", &R::bundle).or_default(),
      json::field("download_url", &R::download_url).or_default(),
      json::field("bundle_url", &R::bundle_url).or_default(),
      json::field("release_manifest_url", &R::release_manifest_url).or_default(),
      json::field("release_epoch", &R::release_epoch).or_default(),
      json::field("expires_at", &R::expires_at).or_default());
}

// The update manifest of the public web API (version.json): all three members required.
struct CliUpdateManifest {
  std::string version;
  std::string url;
  std::string sha256;
};

constexpr auto json_record(json::Tag<CliUpdateManifest>) {
  return json::describe("CliUpdateManifest", json::field("version", &CliUpdateManifest::version),
                        json::field("url", &CliUpdateManifest::url),
                        json::field("sha256", &CliUpdateManifest::sha256));
}

// Every member optional (empty text when absent); several members answer to more than one key,
// and two keys of one member in one object are a "duplicate field" error naming the member.
struct ReleaseLatestRecord {
  std::string release_id;
  std::string version;
  std::string platform;
  std::string sha256;
  std::string manifest_url;
  std::string artifact_url;
  std::string artifact_path;
  std::string genesis_url;
  std::string genesis_signatures_url;
  std::string bootstrap_url;
  std::string bootstrap_manifest_url;
};

struct ReleaseLatestEnvelope {
  std::optional<ReleaseLatestRecord> release;
};

}  // namespace zub::release

namespace zub::json {
// Hand-written because of the alternative keys.
template <>
struct Codec<release::ReleaseLatestRecord> {
  static void write(Writer& w, const release::ReleaseLatestRecord& v);
  static bool read(Reader& r, release::ReleaseLatestRecord& out);
};
}  // namespace zub::json

namespace zub::release {

constexpr auto json_record(json::Tag<ReleaseLatestEnvelope>) {
  return json::describe("ReleaseLatestEnvelope",
                        json::field("release", &ReleaseLatestEnvelope::release).or_default());
}

Result<ReleaseLatestRecord> release_latest_record_from_value(const nlohmann::json& value);
Result<ReleaseLatestEnvelope> release_latest_envelope_from_value(const nlohmann::json& value);
Result<CliReleaseHistoryRecord> cli_release_history_record_from_value(const nlohmann::json& value);
// The elements of an array, in order; the first element that fails fails the whole list.
Result<std::vector<CliReleaseHistoryRecord>> cli_release_history_list_from_value(
    const nlohmann::json& array);

}  // namespace zub::release
