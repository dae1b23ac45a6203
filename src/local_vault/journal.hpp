#pragma once
// The header journal: what makes every change of a container crash-safe. Before a change touches
// the container, a journal file beside it ("vault.bin" -> "vault.bin.journal", written whole
// through the atomic writer) records how to finish or undo it:
//   rollback: cut the file back to its old length (a blob append that may be torn);
//   forward:  write this header area at byte 0, overwrite a deleted blob with the keystream of a
//             key kept here, and set this length (the change is complete everywhere except in
//             what is rewritten in place);
//   replace:  rename the finished replacement file over the container (a compaction).
// A change that is completed also brings the pending anchor of the state it leads to (signed
// before the journal was written, kept in it), so that the container and its anchor move
// together: undone, the old container keeps its old anchor; completed, the new one has its own.
// After any of them the container is flushed, the SHA-256 sidecar is rewritten from the file, the
// pending anchor is written and the journal is removed. Every opening of a vault finishes a
// journal first, so a process killed at any point leaves either the old or the new container.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "local_vault/keys.hpp"
#include "platform/files.hpp"

namespace zub::local_vault {

namespace fs = std::filesystem;

enum class JournalKind : std::uint32_t { rollback = 1, forward = 2, replace = 3 };

// A region overwritten with a keystream the key reproduces: the bytes it leaves are known before
// they are written (the anchor of the state is signed first) and a redo writes the same ones.
struct VaultWipe {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::array<std::uint8_t, 32> key{};
};

struct VaultJournal {
  JournalKind kind = JournalKind::rollback;
  Salt salt{};                     // the container's salt: a journal never applies to another vault
  std::uint64_t final_length = 0;  // rollback, forward
  SecretBytes header_area;         // forward: the whole 1 MiB area
  std::string replacement;         // replace: file name in the container's folder
  std::optional<VaultWipe> wipe;   // forward
  std::string pending_anchor;      // forward, replace: the pending anchor file's bytes, or none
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
// vault, is an error and stays untouched. The container's folder is judged first, as every writer
// judges its folder (secure_fs::refuse_foreign_folder): a refused folder is left as it is.
Status vault_recover_journal(const fs::path& container);

// The container and each file kept beside it (its checksum, its anchors, the journal, a
// compaction copy): every name a creation or a change of the vault writes.
std::vector<fs::path> vault_written_files(const fs::path& container);

// The steps after a change is in place: rewrite the sidecar (from `digest` when the caller knows
// the container's SHA-256, else from the file), write the journal's pending anchor, remove the
// journal.
Status vault_finish_change(const fs::path& container, const VaultJournal& journal,
                           std::string_view digest = {});

// Overwrites the wipe's region of `file` with its keystream.
Status vault_apply_wipe(platform::File& file, const VaultWipe& wipe);
// The container's SHA-256 as it will be once `area` (when not empty) is its header, `wipe` (when
// given) is applied and it is `length` bytes long: reads only what the change keeps.
Result<std::string> vault_digest_after(const fs::path& container, ByteView area,
                                       std::uint64_t length, const std::optional<VaultWipe>& wipe);

}  // namespace zub::local_vault
