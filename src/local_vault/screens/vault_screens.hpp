#pragma once
// Console prompts and screens of the local vault. Texts follow the interface language at the
// moment they are printed; Esc in any prompt is the "cancelled" error.

#include <filesystem>
#include <string_view>

#include "app/prompt.hpp"
#include "core/bytes.hpp"
#include "core/error.hpp"
#include "local_vault/session.hpp"

namespace zub::local_vault {

// A new vault password, asked twice, hidden; at least 10 characters after trimming. The
// accepted entry is returned as typed (not trimmed). `confirms`: its first question passes on the
// secret shown above it (app::wait_kept_run_in_view).
Result<SecretBytes> vault_prompt_password_twice(std::string_view prompt,
                                                app::ConfirmsHead confirms = app::ConfirmsHead::no);

// The 24 seed words, one per prompt (or several, or the whole phrase at the first prompt),
// hidden; the result is the checked canonical phrase.
Result<SecretBytes> vault_enter_seed_words();

// The free space of the disk the container will be created on, or a line saying it is unknown.
void vault_disk_probe(const std::filesystem::path& container);

// The compaction screen: title, progress line, the compaction, the result (the menu's sync and
// pause follow).
Status vault_compact_screen(VaultSession& session);

}  // namespace zub::local_vault
