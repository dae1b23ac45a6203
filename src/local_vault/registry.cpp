/*
 * Reads and rewrites the small JSON state files of the vault state folder. Registering a vault
 * loads the whole list, replaces one record and writes the list back atomically, while the
 * connected vault is only read here.
 */
#include "local_vault/registry.hpp"

#include "core/time_format.hpp"
#include "local_vault/session.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/set_aside.hpp"

namespace zub::local_vault {

namespace registry_detail {
// 1024 * 1024 bytes, for both files; a registry grown past it is treated as unreadable and set
// aside.
constexpr std::uint64_t kStateCap = 1048576;
}  // namespace registry_detail

std::optional<ConnectedVaultState> connected_vault_load() {
  auto text = secure_fs::read_text_capped(vault_state_dir() / "connected_vault.json",
                                          registry_detail::kStateCap);
  // A missing, oversized or malformed file gives the same empty result, so callers cannot tell
  // these apart.
  if (!text) return std::nullopt;
  auto state = json::read<ConnectedVaultState>(*text);
  if (!state) return std::nullopt;
  return std::move(*state);
}

void vault_registry_add(std::string_view vault_id, std::string_view vault_name,
                        std::optional<std::string_view> label, std::string_view vault_type,
                        std::uint64_t size_gb, const std::filesystem::path& path) {
  const std::filesystem::path file = vault_state_dir() / "vault_registry.json";
  std::vector<VaultRecord> list;
  // Only a path with nothing at it starts from an empty list without further checks. The lstat
  // does not follow links, so a dangling link counts as present and goes through the read.
  if (platform::lstat_path(file)) {
    auto text = secure_fs::read_text_capped(file, registry_detail::kStateCap);
    // A read error is carried over into the parse result, so both failures take the one branch
    // that sets the file aside.
    auto parsed = text ? json::read<std::vector<VaultRecord>>(*text)
                       : Result<std::vector<VaultRecord>>(std::unexpected(text.error()));
    if (parsed)
      list = std::move(*parsed);
    else if (!secure_fs::set_aside_unreadable(file))
      return;  // never replace what could not be read and could not be kept aside either
  }
  // With ids A, B, C, adding B again gives A, C, B.
  std::erase_if(list, [&](const VaultRecord& r) { return r.vault_id == vault_id; });
  VaultRecord record;
  record.vault_id = std::string(vault_id);
  record.vault_name = std::string(vault_name);
  if (label) record.label = std::string(*label);
  record.vault_type = std::string(vault_type);
  record.size_gb = size_gb;
  record.path = path.string();
  record.created_at =
      format_civil(platform::local_time(platform::wall_clock_now().secs), "%Y-%m-%d %H:%M");
  list.push_back(std::move(record));
  (void)secure_fs::ensure_parent_dir(file);
  (void)secure_fs::write_atomic_owner_only(file, as_bytes(json::write_pretty(list)));
}

}  // namespace zub::local_vault
