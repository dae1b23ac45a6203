#pragma once
// The public subnet backup: what the guard tells about its subnet (info, status, dashboard),
// gathered in one owner-only JSON file that by construction holds no private keys, session tokens
// or install tokens.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace zub::guard_client {

inline constexpr std::string_view kBackupKind = "zub_public_subnet_backup";
inline constexpr std::string_view kDefaultBackupFile = "subnet_backup.json";

// The backup record from the three replies (the dashboard may be an empty object).
nlohmann::json guard_backup_record(const nlohmann::json& info, const nlohmann::json& status,
                                   const nlohmann::json& dashboard, std::uint64_t created_at);

// Asks the guard, writes the file at the trimmed `out`, returns {backup, backup_path, ok,
// status "backup_exported"}. "--out must not be empty" before any request; a failed info or
// status request ends it; a failed dashboard request only leaves the dashboard data out.
Result<nlohmann::json> guard_export_subnet_backup(std::string_view out);

}  // namespace zub::guard_client
