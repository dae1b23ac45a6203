#pragma once
// The vault registry (vault_registry.json: every vault created or opened here, advisory) and the
// reader of the connected vault (connected_vault.json), both in the vault state folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "local_vault/records.hpp"

namespace zub::local_vault {

// Present when connected_vault.json reads (1 MiB, UTF-8) and parses.
std::optional<ConnectedVaultState> connected_vault_load();

// Replaces the vault id's entry (moved to the end) with the given values and the local time as
// "%Y-%m-%d %H:%M". A registry that cannot be read is set aside first (set_aside.hpp), never
// silently replaced; every error is dropped.
void vault_registry_add(std::string_view vault_id, std::string_view vault_name,
                        std::optional<std::string_view> label, std::string_view vault_type,
                        std::uint64_t size_gb, const std::filesystem::path& path);

}  // namespace zub::local_vault
