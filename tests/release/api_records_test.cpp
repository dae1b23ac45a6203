/*
 * Feeds small JSON texts through the readers of release records and compares the resulting fields
 * or the exact error text. Each text is parsed into a tree first, so the readers are tested on
 * values and not on raw input. Records may arrive as objects with named keys or as arrays read by
 * position, and both forms are covered. The latest record tolerates absent fields, while a history
 * record insists on its digest.
 */
#include <gtest/gtest.h>

#include "json/record.hpp"
#include "release/api_records.hpp"

namespace zub::release {
namespace {

// The result is unwrapped without a check, so the text passed in must be valid JSON even when the
// record it describes is wrong.
nlohmann::json value(std::string_view text) { return json::parse(text).value(); }

// Success becomes the text "ok", so an input accepted by mistake shows up as a failed comparison
// with the expected message.
template <class T>
std::string read_error(Result<T> r) {
  return r ? std::string("ok") : r.error().render();
}

TEST(ReleaseApiRecords, LatestRecordKeysAndAlternatives) {
  const ReleaseLatestRecord empty = release_latest_record_from_value(value("{}")).value();
  EXPECT_TRUE(empty.release_id.empty() && empty.manifest_url.empty() && empty.bootstrap_url.empty());

  // "url" is another name for artifact_url, just as "manifest_path" below fills manifest_url.
  // Spaces inside a value are kept, and an unknown key is skipped whatever its type.
  const ReleaseLatestRecord url_only = release_latest_record_from_value(value(R"({"url":"u"})")).value();
  EXPECT_EQ(url_only.artifact_url, "u");
  const ReleaseLatestRecord manifest =
      release_latest_record_from_value(value(R"({"manifest_path":" M ","other":[1]})")).value();
  EXPECT_EQ(manifest.manifest_url, " M ");

  // The parsed tree keeps the last of a repeated key, so the reader never sees the repetition.
  EXPECT_EQ(release_latest_record_from_value(value(R"({"version":"1","version":"2"})"))->version, "2");

  // An array is read by position, release_id first and version second. A short array is accepted
  // and the remaining fields stay empty.
  const ReleaseLatestRecord positional =
      release_latest_record_from_value(value(R"(["id","1.0"])")).value();
  EXPECT_EQ(positional.release_id, "id");
  EXPECT_EQ(positional.version, "1.0");
  EXPECT_TRUE(positional.platform.empty());

  // Two different names for one field count as a duplicate, and the message gives the field's main
  // name whichever alias was used. The tree cannot merge these as it does a repeated key.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {R"({"path":"a","artifact_path":"b"})", "duplicate field `artifact_path`"},
      {R"({"manifest":"a","manifest_url":"b"})", "duplicate field `manifest_url`"},
      {R"({"version":2})", "invalid type: integer `2`, expected a string"},
      {R"(["1","2","3","4","5","6","7","8","9","10","11","12"])",
       "invalid length 12, expected fewer elements in array"},
      {R"("text")", "invalid type: string \"text\", expected struct ReleaseLatestRecord"},
  };
  for (const auto& [text, message] : failures)
    EXPECT_EQ(read_error(release_latest_record_from_value(value(text))), message) << text;
}

TEST(ReleaseApiRecords, LatestEnvelope) {
  // A null release and an absent one both read as no release, so callers have a single empty case
  // to handle.
  EXPECT_FALSE(release_latest_envelope_from_value(value(R"({"release":null})"))->release);
  EXPECT_FALSE(release_latest_envelope_from_value(value(R"({})"))->release);
  auto with = release_latest_envelope_from_value(value(R"({"release":{"sha256":"ab"},"x":1})"));
  ASSERT_TRUE(with && with->release);
  EXPECT_EQ(with->release->sha256, "ab");
  EXPECT_EQ(read_error(release_latest_envelope_from_value(value(R"({"release":"x"})"))),
            "invalid type: string \"x\", expected struct ReleaseLatestRecord");
  EXPECT_EQ(read_error(release_latest_envelope_from_value(value(R"([null,{},3])"))),
            "invalid length 3, expected fewer elements in array");
  EXPECT_FALSE(release_latest_envelope_from_value(value(R"([null])"))->release);
}

TEST(ReleaseApiRecords, HistoryRecord) {
  auto full = cli_release_history_record_from_value(value(
      R"({"sha256":" AB ","status":"Latest","release_epoch":7,"expires_at":99,"unknown":{}})"));
  ASSERT_TRUE(full) << full.error().render();
  EXPECT_EQ(full->sha256, " AB ");  // kept as published
  EXPECT_EQ(full->status, "Latest");
  EXPECT_EQ(full->release_epoch, 7u);
  EXPECT_EQ(full->expires_at, 99u);
  EXPECT_TRUE(full->artifact.empty());

  // By position the digest is third, the epoch tenth and the expiry eleventh.
  auto positional = cli_release_history_record_from_value(value(R"(["","","a","","","","","","",1,2])"));
  ASSERT_TRUE(positional) << positional.error().render();
  EXPECT_EQ(positional->sha256, "a");
  EXPECT_EQ(positional->expires_at, 2u);

  // Unlike the latest record, the array form needs exactly 11 elements: 2 are too few and 12 too
  // many. A negative integer is a bad value, whereas 1.0 is a bad type even though it is whole. An
  // explicit null is refused where leaving the key out is allowed.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {"{}", "missing field `sha256`"},
      {R"({"sha256":null})", "invalid type: null, expected a string"},
      {R"({"sha256":"a","release_epoch":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"sha256":"a","release_epoch":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"sha256":"a","expires_at":null})", "invalid type: null, expected u64"},
      {R"(["a","1"])", "invalid length 2, expected struct CliReleaseHistoryRecord with 11 elements"},
      {R"(["","","a","","","","","","",1,2,"x"])",
       "invalid length 12, expected fewer elements in array"},
  };
  for (const auto& [text, message] : failures)
    EXPECT_EQ(read_error(cli_release_history_record_from_value(value(text))), message) << text;

  // One bad record fails the whole list; the two good ones before it are not returned.
  EXPECT_EQ(read_error(cli_release_history_list_from_value(
                value(R"([{"sha256":"a"},{"sha256":"b"},{"version":"3"}])"))),
            "missing field `sha256`");
}

}  // namespace
}  // namespace zub::release
