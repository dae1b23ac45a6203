#pragma once
// The flash safe of portable (USB) mode: the gate that creates the flash vault on first use (seed
// shown once, typed back) or opens it with its seed, and the screen that keeps it open until Enter.

#include "core/error.hpp"
#include "local_vault/flash_vault.hpp"

namespace zub::local_vault {

// Asks for the seed (hidden) and opens the flash vault.
Result<FlashVaultSession> flash_vault_open(const FlashVaultPaths& paths);
// Opens the flash vault, or offers to create it first.
Result<FlashVaultSession> flash_vault_gate();
// "[ZUB Security] flash vault locked" on standard error; the key is zeroed and released.
void flash_vault_lock(FlashVaultSession session);

void flash_safe_screen(bool english);

}  // namespace zub::local_vault
