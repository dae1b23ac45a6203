#pragma once
// The header journal: what makes every change of a container crash-safe. Before a change touches
// the container, a journal file beside it ("vault.bin" -> "vault.bin.journal", written whole
// through the atomic writer) records how to finish or undo it:
//   rollback: cut the file back to its old length (a blob append that may be torn);
//   forward:  write this header area at byte 0 and set this length (the change is complete
//             everywhere except in the header, which is rewritten in place);
//   replace:  rename the finished replacement file over the container (a compaction).
// After any of them the container is flushed, the SHA-256 sidecar is rewritten from the file and
// the journal is removed. Opening a vault finishes a journal first, so a process killed at any
// point leaves either the old or the new container.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "local_vault/keys.hpp"

namespace zub::local_vault {

namespace fs = std::filesystem;

enum class JournalKind : std::uint32_t { rollback = 1, forward = 2, replace = 3 };

struct VaultJournal {
  JournalKind kind = JournalKind::rollback;
  Salt salt{};                     // the container's salt: a journal never applies to another vault
  std::uint64_t final_length = 0;  // rollback, forward
  SecretBytes header_area;         // forward: the whole 1 MiB area
  std::string replacement;         // replace: file name in the container's folder
};

fs::path vault_journal_path(const fs::path& container);
// The compaction's replacement file ("vault.bin" -> "vault.bin.compact").
fs::path vault_compact_path(const fs::path& container);

// Writes the journal (flushed, replaced whole).
Status vault_journal_write(const fs::path& container, const VaultJournal& journal);
// Removes it (the folder entry flushed).
Status vault_journal_clear(const fs::path& container);
// Finishes a journal left by a writer that did not finish; without a journal it only removes an
// unfinished compaction copy. A journal that does not read back whole, or that names another
// vault, is an error and stays untouched.
Status vault_recover_journal(const fs::path& container);

// The steps after a change is in place: flush, rewrite the sidecar, remove the journal.
Status vault_finish_change(const fs::path& container);

}  // namespace zub::local_vault
