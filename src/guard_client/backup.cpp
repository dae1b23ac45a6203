/*
 * Collects what the guard reports about its subnet into one JSON record and writes it to a file
 * for its owner. Three guard replies are fetched first, then merged into the record, and only a
 * fully serialized text reaches the disk. The caller gets the same record back together with the
 * path.
 */
#include "guard_client/backup.hpp"

#include "codec/text.hpp"
#include "guard_client/requests.hpp"
#include "json/writer.hpp"
#include "platform/clock.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::guard_client {

namespace guard_backup_detail {

// The member of `source` as sent (any JSON type), or `fallback` when it has no such member.
nlohmann::json member_or(const nlohmann::json& source, std::string_view name,
                         const nlohmann::json& fallback) {
  // Only a missing member, or a source that is not an object, leads to the fallback; a member sent
  // as null is returned as null.
  if (source.is_object()) {
    auto at = source.find(name);
    if (at != source.end()) return *at;
  }
  return fallback;
}

}  // namespace guard_backup_detail

nlohmann::json guard_backup_record(const nlohmann::json& info, const nlohmann::json& status,
                                   const nlohmann::json& dashboard, std::uint64_t created_at) {
  using guard_backup_detail::member_or;
  const nlohmann::json null_value;
  const nlohmann::json empty_array = nlohmann::json::array();
  nlohmann::json record = nlohmann::json::object();
  record["contains_install_tokens"] = false;
  record["contains_private_keys"] = false;
  record["contains_session_tokens"] = false;
  record["created_at"] = created_at;
  record["genesis_hash"] = member_or(info, "genesis_hash", null_value);
  record["kind"] = kBackupKind;
  record["last_epoch_root"] = member_or(dashboard, "epoch_root", null_value);
  record["last_known_node_url"] = member_or(info, "node_url", null_value);
  // Looked up in info first, then in status, and null when neither has it; reward_wallet below
  // follows the same order.
  record["last_recovery_trust_level"] =
      member_or(info, "network_profile", member_or(status, "network_profile", null_value));
  record["members"] = member_or(dashboard, "members", empty_array);
  record["miners"] = member_or(dashboard, "miners", empty_array);
  record["owner_qip"] = member_or(info, "owner_qip", null_value);
  record["profile_hash"] = member_or(info, "profile_hash", null_value);
  record["reward_wallet"] =
      member_or(info, "reward_wallet", member_or(status, "reward_wallet", null_value));
  record["schema"] = 1;
  record["subnet_id"] = member_or(info, "subnet_id", null_value);
  return record;
}

Result<nlohmann::json> guard_export_subnet_backup(std::string_view out) {
  const std::string path(codec::trim(out));
  if (path.empty()) return fail("--out must not be empty");
  nlohmann::json info = ZUB_TRY(guard_session_get("/guard/info"));
  nlohmann::json status = ZUB_TRY(guard_session_get("/guard/status"));
  // The dashboard is optional: on failure an empty object stands in, so the record gets a null
  // last_epoch_root and empty members and miners arrays.
  nlohmann::json dashboard = guard_session_get("/guard/subnet/dashboard")
                                 .value_or(nlohmann::json::object());
  nlohmann::json record = guard_backup_record(info, status, dashboard, platform::unix_now_secs());

  std::string text;
  // An exception from the writer becomes an ordinary error here, before the file is touched.
  try {
    text = json::write_generic(record, json::Style::pretty);
  } catch (const std::exception& e) {
    return fail("write backup JSON: {}", e.what());
  }
  ZUB_TRY(secure_fs::write_atomic_owner_only(path, as_bytes(text)));

  nlohmann::json result = nlohmann::json::object();
  // The record may be moved only now, after its text has been produced.
  result["backup"] = std::move(record);
  result["backup_path"] = path;
  result["ok"] = true;
  result["status"] = "backup_exported";
  return result;
}

}  // namespace zub::guard_client
