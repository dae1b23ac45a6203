/*
 * Checks whether an open vault session still agrees with its file, and describes which vault is in
 * use. Two sources feed the description: the connected-vault record loaded from the registry, and
 * a path remembered in memory for this run. When vault_session_check finds a disagreement it drops
 * the session, clears both sources and returns the text to show. A stored path goes through the
 * same cleaning as a typed one before it is used.
 */
#include "local_vault/screens/vault_state.hpp"

#include <fmt/format.h>

#include "app/shell.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/receipt.hpp"
#include "local_vault/registry.hpp"
#include "local_vault/screens/vault_menu.hpp"
#include "local_vault/screens/vault_paths.hpp"
#include "local_vault/seal.hpp"
#include "platform/files.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::local_vault {

namespace vault_state_detail {

std::string_view pick(bool english, std::string_view en, std::string_view ru) {
  return english ? en : ru;
}

// The first failing check's own message, or none.
std::optional<std::string> first_failure(const VaultSession& s, bool strict) {
  // The order matters, as the first failure becomes the reason shown: a missing file is named as
  // such before the sidecar or the header is read.
  if (auto bin = vault_require_bin_path(s.path); !bin) return bin.error().message();
  if (strict) {
    if (auto sidecar = vault_verify_sidecar_strict(s.path); !sidecar)
      return sidecar.error().message();
  }
  // The header is read afresh from disk, to be compared with the copy the session has held since
  // it was opened.
  auto file = platform::open_read_nofollow(s.path);
  if (!file) return fail_with(std::move(file).error(), "failed to open {}", secure_fs::quoted_path(s.path)).error().render();
  auto header = vault_read_header(*file);
  // Closed before the result is looked at, so that the early returns below leave no open file
  // behind.
  file->close();
  if (!header) return header.error().message();
  if (vault_header_fingerprint(*header) != vault_header_fingerprint(s.header))
    return std::string("vault header fingerprint changed");
  // A header without a self signature skips this comparison; one that has it must name the vault
  // id the session holds.
  if (header->self_seal && header->self_seal->vault_id != s.metadata.vault_id)
    return std::string("vault id mismatch in self signature");
  if (strict) {
    if (auto att = vault_check_attestations(*header); !att) return att.error().message();
  }
  return std::nullopt;
}

// One value for the whole process, made on first use. It is returned by reference so that the
// functions below can set and reset it; no lock guards it.
std::optional<std::filesystem::path>& run_vault() {
  static std::optional<std::filesystem::path> path;
  return path;
}

}  // namespace vault_state_detail

void run_vault_remember(const std::filesystem::path& path) { vault_state_detail::run_vault() = path; }

void run_vault_forget() { vault_state_detail::run_vault().reset(); }

std::optional<std::filesystem::path> run_vault_path() {
  const auto& path = vault_state_detail::run_vault();
  // A path whose file can't be found is withheld but not forgotten, so it is given again if the
  // file comes back.
  if (!path || !platform::stat_path(*path)) return std::nullopt;
  return path;
}

// Returns none both when there is no session and when the session still holds. A text means the
// session has been closed and `session` is now empty, so callers must not use it afterwards.
std::optional<std::string> vault_session_check(std::optional<VaultSession>& session,
                                               bool strict) {
  using vault_state_detail::pick;
  if (!session) return std::nullopt;
  const bool en = app::ui_is_english();
  // A change of this session's own that the disk did not confirm (its flush, its sidecar) left its
  // journal: finished first, as an opening does, so that the sidecar it could not write is not
  // taken for another's hand. When it cannot be finished, that is what is said.
  std::optional<std::string> unconfirmed;
  if (strict && platform::lstat_path(vault_journal_path(session->path)))
    if (Status finished = vault_recover_journal(session->path); !finished) unconfirmed = finished.error().render();
  // An unfinished journal settles the reason, and the file checks are then skipped. Without
  // `strict` the journal isn't looked at.
  auto reason = unconfirmed ? unconfirmed : vault_state_detail::first_failure(*session, strict);
  if (!reason) return std::nullopt;
  // The name, id and path are copied out first, since the session that owns them is gone before
  // the message is built.
  const std::string who =
      fmt::format("{} ({})", session->metadata.vault_name, session->metadata.vault_id);
  const std::string where = session->path.string();
  // Dropped while the object still exists, then the optional is emptied.
  vault_session_drop(*session);
  session.reset();
  (void)connected_vault_clear();
  run_vault_forget();
  // The heading follows the cause: an unconfirmed change of our own is not reported as a file that
  // disappeared or changed.
  const std::string_view head =
      unconfirmed ? pick(en, "vault session closed: the disk did not confirm its last change",
                         "vault сессия закрыта: диск не подтвердил её последнее изменение")
                  : pick(en, "vault session closed: file disappeared or changed",
                         "vault сессия закрыта: файл исчез или изменился");
  return fmt::format("{}: {}\n{}: {}\n{}: {}", head, who, pick(en, "path", "путь"), where,
                     pick(en, "reason", "причина"), *reason);
}

std::optional<std::filesystem::path> connected_vault_path() {
  auto state = connected_vault_load();
  if (!state) return std::nullopt;
  const std::string cleaned = input_path_unquote(state->path);
  // A record whose path is blank or has a ".." step is cleaned to "" and counts as no connected
  // vault, like one whose file is gone.
  if (cleaned.empty() || !platform::stat_path(cleaned)) return std::nullopt;
  return std::filesystem::path(cleaned);
}

// Gives one of three shapes: "not opened", with this run's vault below it if there is one; the
// recorded vault and its path; or "not opened" with the last record marked as not found.
std::string vault_status_summary() {
  using vault_state_detail::pick;
  const bool en = app::ui_is_english();
  const std::string_view closed = pick(en, "not opened", "не открыт");
  auto state = connected_vault_load();
  // The vault of this run is consulted only when no record loads; a record takes precedence even
  // if its file is missing.
  if (!state) {
    if (auto run = run_vault_path())
      return fmt::format("{}\n  {}: {}", closed, pick(en, "opened in this run", "открыт в этом запуске"),
                         run->string());
    return std::string(closed);
  }
  const std::string cleaned = input_path_unquote(state->path);
  const bool exists = !cleaned.empty() && platform::stat_path(cleaned).has_value();
  std::string who;
  // Without a recorded name a plain word stands in, chosen by whether the file exists. A name
  // without an id is shown alone, and with both the form is "name (id)".
  if (!state->vault_name)
    who = pick(en, exists ? "opened" : "unknown", exists ? "открыт" : "неизвестно");
  else if (!state->vault_id)
    who = *state->vault_name;
  else
    who = fmt::format("{} ({})", *state->vault_name, *state->vault_id);
  const std::string_view path_word = pick(en, "path", "путь");
  if (exists) return fmt::format("{}\n  {}: {}", who, path_word, cleaned);
  return fmt::format("{}\n  {}: {} ({})\n  {}: {}", closed, pick(en, "last record", "последняя запись"),
                     who, pick(en, "file not found", "файл не найден"), path_word, cleaned);
}

}  // namespace zub::local_vault
