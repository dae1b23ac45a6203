/*
 * Reads release records out of JSON values that are already parsed, and holds the codec of the
 * latest-release record. The public functions pass their value on to json::read_value and return
 * its result or error unchanged. The codec runs on two tables: kKeys turns an accepted key into an
 * index, and kMembers turns that index into a member and its main name. Writing, duplicate errors
 * and the array form all follow kMembers too, so the two tables must change together.
 */
#include "release/api_records.hpp"

#include <array>
#include <string_view>

namespace zub::release {

namespace {

using R = ReleaseLatestRecord;

struct LatestMember {
  std::string_view name;
  std::string R::*member;
};
// The order matters twice: kKeys points here by index, and the array form of the record is filled
// by position. A member added anywhere but at the end shifts both.
constexpr std::array<LatestMember, 11> kMembers = {{
    {"release_id", &R::release_id},
    {"version", &R::version},
    {"platform", &R::platform},
    {"sha256", &R::sha256},
    {"manifest_url", &R::manifest_url},
    {"artifact_url", &R::artifact_url},
    {"artifact_path", &R::artifact_path},
    {"genesis_url", &R::genesis_url},
    {"genesis_signatures_url", &R::genesis_signatures_url},
    {"bootstrap_url", &R::bootstrap_url},
    {"bootstrap_manifest_url", &R::bootstrap_manifest_url},
}};

struct LatestKey {
  std::string_view key;
  std::size_t member;  // index into kMembers
};
// Each index must stay below kMembers.size(), because read() uses it unchecked.
constexpr std::array<LatestKey, 18> kKeys = {{
    {"release_id", 0},     {"version", 1},       {"platform", 2},
    {"sha256", 3},         {"manifest", 4},      {"manifest_path", 4},
    {"manifest_url", 4},   {"release_manifest_url", 4},
    {"artifact_url", 5},   {"download_url", 5},  {"url", 5},
    {"artifact_path", 6},  {"file", 6},          {"path", 6},
    {"genesis_url", 7},    {"genesis_signatures_url", 8},
    {"bootstrap_url", 9},  {"bootstrap_manifest_url", 10},
}};

template <class T>
Result<T> from_value(const nlohmann::json& value) {
  return json::read_value<T>(value);
}

}  // namespace

Result<ReleaseLatestRecord> release_latest_record_from_value(const nlohmann::json& value) {
  return from_value<ReleaseLatestRecord>(value);
}

Result<ReleaseLatestEnvelope> release_latest_envelope_from_value(const nlohmann::json& value) {
  return from_value<ReleaseLatestEnvelope>(value);
}

Result<CliReleaseHistoryRecord> cli_release_history_record_from_value(const nlohmann::json& value) {
  return from_value<CliReleaseHistoryRecord>(value);
}

Result<std::vector<CliReleaseHistoryRecord>> cli_release_history_list_from_value(
    const nlohmann::json& array) {
  std::vector<CliReleaseHistoryRecord> out;
  // Anything but an array, null included, gives an empty list and no error.
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const nlohmann::json& element : array)
    out.push_back(ZUB_TRY(cli_release_history_record_from_value(element)));
  return out;
}

}  // namespace zub::release

namespace zub::json {

void Codec<release::ReleaseLatestRecord>::write(Writer& w, const release::ReleaseLatestRecord& v) {
  w.begin_object();
  // Empty members are written as well, under their main names; the alternative keys exist for
  // reading alone.
  for (const auto& m : release::kMembers) json_entry_str(w, m.name, v.*(m.member));
  w.end_object();
}

bool Codec<release::ReleaseLatestRecord>::read(Reader& r, release::ReleaseLatestRecord& out) {
  using release::kKeys;
  using release::kMembers;
  const int c = r.peek_ws();
  if (c < 0) return r.peek_syntax(SyntaxError::eof_value);
  if (c != '[' && c != '{') {
    r.peek_invalid_type("struct ReleaseLatestRecord");
    r.fix_position();
    return false;
  }
  if (!r.enter()) return false;
  r.eat();
  // Cleared once the container is entered, so keys that are absent read as empty text; a value of
  // the wrong type leaves `out` as it was.
  out = {};
  bool ok = true;
  if (c == '{') {
    // Counted by member, not by key: "url" followed by "download_url" reaches index 5 twice, and
    // the second fails as duplicate field `artifact_url`.
    std::array<bool, kMembers.size()> seen{};
    MapAccess map(r);
    std::string key;
    for (;;) {
      const int more = map.next_key(key);
      if (more < 0) {
        ok = false;
        break;
      }
      if (more == 0) break;
      const release::LatestKey* hit = nullptr;
      for (const auto& k : kKeys)
        if (k.key == key) hit = &k;
      // An unknown key is tolerated, but its value must still be consumed before the next key can
      // be read.
      if (hit == nullptr) {
        if (!map.value() || !r.skip_value()) {
          ok = false;
          break;
        }
        continue;
      }
      if (seen[hit->member]) {
        ok = r.custom(fmt::format("duplicate field `{}`", kMembers[hit->member].name));
        break;
      }
      if (!map.value() || !read_string(r, out.*(kMembers[hit->member].member))) {
        ok = false;
        break;
      }
      seen[hit->member] = true;
    }
  } else {
    SeqAccess seq(r);
    std::size_t found = 0;
    for (;;) {
      const int more = seq.next();
      if (more < 0) {
        ok = false;
        break;
      }
      if (more == 0) break;
      // A shorter array leaves the remaining members empty; a twelfth element is handed to
      // refuse_extra_elements.
      if (found == kMembers.size()) {
        ok = refuse_extra_elements(seq, found);
        break;
      }
      if (!read_string(r, out.*(kMembers[found].member))) {
        ok = false;
        break;
      }
      ++found;
    }
  }
  // The loops break instead of returning so that a failed read also reaches this call, the
  // counterpart of enter().
  r.leave();
  return finish_container(r, ok, c == '{');
}

}  // namespace zub::json
