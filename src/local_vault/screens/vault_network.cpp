/*
 * Decides how far a container file can be trusted by holding its SHA-256 against the node's
 * anchor, a pending anchor or a stored one. vault_network_check asks the node first and falls back
 * on the local records when the fetch fails; it ends in a trusted state, a warning to show before
 * manual trust, or an error. Accepting a node anchor also refreshes the local records, and the
 * order of those writes matters. vault_sync_pending_anchor reports a sync made from an open
 * session, and vault_verify_screen reads an open vault back to check it.
 */
#include "local_vault/screens/vault_network.hpp"

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "local_vault/anchor_exchange.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/screens/vault_menu.hpp"
#include "local_vault/seal.hpp"

namespace zub::local_vault {

namespace vault_network_detail {

namespace color = app::color;

// Returns a view of the chosen argument without copying it, so the text must outlive the result;
// the callers here pass string literals.
std::string_view pick(bool english, std::string_view en, std::string_view ru) {
  return english ? en : ru;
}

// The colour is reset before the line break, so it cannot run on into whatever is printed next.
void line(std::string_view tint, std::string_view label, std::string_view value) {
  app::outf("{}{}: {}{}\n", tint, label, value, color::kReset);
  app::flush_quietly();
}

std::string_view network_label(bool en) { return pick(en, "ZUB network check", "проверка ZUB-сети"); }

// The epoch that must follow `epoch`: 4 gives 5. The largest value stays as it is, because adding
// one would wrap round to 0.
std::uint64_t after(std::uint64_t epoch) { return epoch == UINT64_MAX ? epoch : epoch + 1; }

VaultAnchorState state_of(VaultAnchorState::Kind kind, std::uint64_t epoch, std::string sha) {
  return VaultAnchorState{kind, epoch, std::move(sha)};
}

// Stores an anchor the node holds for the current file, rewrites the sidecar, drops the pending
// anchor.
Status accept_anchor(const std::filesystem::path& path, const VaultAnchorRecord& anchor) {
  // The pending anchor goes last. If storing the anchor or writing the sidecar fails, the function
  // returns first and the pending anchor is still there for another try.
  ZUB_TRY(anchor_store(path, anchor));
  ZUB_TRY(vault_write_sha256_sidecar(path));
  pending_anchor_remove(path);
  return {};
}

// Sends a pending anchor to the node and adopts the record that comes back. The caller has already
// checked that the pending anchor covers the current file and follows the node's epoch.
Result<VaultAnchorState> submit_pending(const std::filesystem::path& path,
                                        const VaultHeader& header,
                                        const PendingVaultAnchor& pending, bool en) {
  const VaultAnchorRecord returned =
      ZUB_TRY(vault_submit_anchor(pending_anchor_to_update(pending)));
  // The node's answer is held against this vault's seal and the digest that was submitted before
  // anything is written, so an answer for another vault or file state cannot replace the local
  // records.
  ZUB_TRY(vault_check_returned_anchor(returned, header.self_seal, pending.vault_sha256));
  ZUB_TRY(accept_anchor(path, returned));
  line(color::kGreen, pick(en, "vault sync", "синхронизация vault"), pick(en, "successful", "успешна"));
  return state_of(VaultAnchorState::Kind::signed_online, returned.epoch, returned.vault_sha256);
}

}  // namespace vault_network_detail

// A failed request is shown in amber with its message and is not treated as an error, since the
// vault can still be unlocked offline. A status other than the three tested here prints no line.
void vault_receipt_status_line(const Result<VaultReceiptStatus>& outcome) {
  using namespace vault_network_detail;
  const bool en = app::ui_is_english();
  if (!outcome) {
    line(color::kGold,
         pick(en, "node is unreachable; vault remains offline-unlockable by self-signature",
              "нет связи с нодой; vault откроется offline по self-signature"),
         outcome.error().message());
  } else if (*outcome == VaultReceiptStatus::verified) {
    line(color::kGreen, pick(en, "node receipt attached", "receipt ноды добавлен"), "OK");
  } else if (*outcome == VaultReceiptStatus::issuer_unknown) {
    line(color::kGold, pick(en, "node receipt", "receipt ноды"),
         pick(en, "issuer is not in trust cache", "issuer не в trust-cache"));
  } else if (*outcome == VaultReceiptStatus::invalid) {
    line(color::kRed, pick(en, "node receipt", "receipt ноды"), pick(en, "invalid", "некорректен"));
  }
  app::flush_quietly();
}

// Gives back a state on each path and no error: a failed sync reaches the caller only through that
// state and the printed lines.
VaultAnchorState vault_sync_pending_anchor(const VaultSession& session) {
  using namespace vault_network_detail;
  const bool en = app::ui_is_english();
  if (!session.header.self_seal) {  // an older format: nothing the vault could sign an anchor with
    line(color::kGold, network_label(en),
         pick(en, "no self signature in this vault format; it opens on manual trust",
              "в этом формате vault нет self-signature; открывается по ручному доверию"));
    // No sync is attempted without a seal; the caller gets a default-constructed state.
    return {};
  }
  // Two optional errors give three outcomes. No node_error means the node took the anchor;
  // node_error alone means it did not, but a pending anchor was saved; both together mean neither
  // worked. That is why pending_error is looked at only after node_error.
  VaultSyncOutcome out = vault_sync_anchor(session);
  if (!out.node_error) {
    line(color::kGreen, network_label(en), pick(en, "successful", "успешна"));
    app::flush_quietly();
    return out.state;
  }
  if (!out.pending_error) {
    app::outf("{}{}: {} ({}){}\n", color::kGold, network_label(en),
              pick(en, "waiting for sync", "ожидает синхронизации"), out.node_error->message(),
              color::kReset);
    app::outf("{}{}{}\n", color::kGrey,
              pick(en, "on the next online open the CLI will sync it with the node",
                   "при следующем online-open CLI синхронизирует его с нодой"),
              color::kReset);
    app::flush_quietly();
    return out.state;
  }
  // Both errors are printed in full here, since nothing was saved that a later open could send to
  // the node.
  line(color::kGold,
       pick(en, "node anchor was not updated; next strict open can block the vault",
            "node anchor не обновлён; следующий strict open может заблокировать vault"),
       fmt::format("node anchor update failed: {}; pending anchor save failed: {}",
                   out.node_error->render(), out.pending_error->render()));
  app::flush_quietly();
  return out.state;
}

// Answers in three ways: `trusted` set, `warning` set with `trusted` empty, or an error. A
// mismatch or a missing anchor is a warning, which leaves the choice to the user; a failed write
// or submission is an error.
Result<VaultNetworkCheck> vault_network_check(const std::filesystem::path& path,
                                              const VaultHeader& header,
                                              std::string_view file_sha256, bool sidecar_matches) {
  using namespace vault_network_detail;
  using Kind = VaultAnchorState::Kind;
  const bool en = app::ui_is_english();
  // An error rather than a warning: the vault id used for the lookup comes from the seal, and the
  // next line dereferences it.
  if (!header.self_seal) return fail("vault self signature is missing");
  const VaultSelfSeal& seal = *header.self_seal;
  VaultNetworkCheck check;

  // A pending anchor counts only when its signatures verify against this vault's seal and it
  // covers the file as it is now.
  const auto usable_pending = [&]() -> std::optional<PendingVaultAnchor> {
    // The load is tested first because the other two conditions dereference `p`.
    auto p = pending_anchor_load(path);
    if (!p || !vault_verify_pending_anchor(*p, header.self_seal) ||
        p->vault_sha256 != file_sha256)
      return std::nullopt;
    return p;
  };

  // The result has two layers: an error means the node gave no answer, an empty optional means it
  // answered that it holds no anchor. The two must stay apart, because the local records further
  // down count only in the first case.
  auto fetched = vault_fetch_anchor(seal.vault_id);
  if (fetched && *fetched) {
    const VaultAnchorRecord& a = **fetched;
    if (a.vault_sha256 == file_sha256) {
      // An equal digest is not enough. The anchor must also match this vault's seal, otherwise
      // nothing is stored and the user gets the warning.
      if (auto matches = vault_anchor_matches_seal(a, header.self_seal); !matches) {
        check.warning = fmt::format("{}: {}",
                                    pick(en, "node anchor does not match vault",
                                         "node anchor не совпадает с vault"),
                                    matches.error().message());
        return check;
      }
      ZUB_TRY(accept_anchor(path, a));
      line(color::kGreen, network_label(en), pick(en, "successful", "успешна"));
      check.trusted = state_of(Kind::signed_online, a.epoch, a.vault_sha256);
      return check;
    }
    auto p = usable_pending();
    // A digest that differs from the node's is expected after a change made offline. With the node
    // at epoch 4, a pending anchor with previous_epoch 4 and epoch 5 is submitted; one built on
    // epoch 3 is not, because the node has moved on since, and the check ends in the warning
    // below.
    if (p && p->previous_epoch == a.epoch && p->epoch == after(a.epoch)) {
      check.trusted = ZUB_TRY(submit_pending(path, header, *p, en));
      return check;
    }
    check.warning = std::string(
        pick(en, "ZUB network check does not match the local vault; rollback or tampering is possible",
             "проверка ZUB-сети не совпала с локальным vault; возможен откат или подмена"));
    return check;
  }
  if (fetched) {  // the node holds no anchor for this vault
    auto p = usable_pending();
    // With no anchor on the node, only a pending anchor with previous_epoch 0 can be the first.
    // One that names an earlier epoch has nothing on the node to follow and is passed over.
    if (p && p->previous_epoch == 0) {
      check.trusted = ZUB_TRY(submit_pending(path, header, *p, en));
      return check;
    }
    line(color::kGold, "node vault anchor",
         pick(en, "not found; first anchor will be created after unlock",
              "не найден; после unlock будет создан первый anchor"));
    // The sidecar result changes only the wording here; a matching sidecar does not make the file
    // trusted.
    check.warning = std::string(
        sidecar_matches
            ? pick(en, "node anchor was not found for this vault", "node anchor для vault не найден")
            : pick(en, ".sha256 is missing/mismatched and node anchor was not found",
                   ".sha256 отсутствует/не совпадает и node anchor не найден"));
    return check;
  }
  // The node cannot be reached. A stored anchor counts only when a node this client trusts
  // signed it: anyone can sign an anchor file with a key of their own.
  if (auto p = usable_pending()) {
    // Unlike accept_anchor, this keeps the pending anchor, so that a later check that reaches the
    // node can still submit it. The sidecar is rewritten because a strict open compares the
    // container with it.
    ZUB_TRY(vault_write_sha256_sidecar(path));
    line(color::kGold, network_label(en), pick(en, "waiting for sync", "ожидает синхронизации"));
    check.trusted = state_of(Kind::offline_pending, p->epoch, p->vault_sha256);
    return check;
  }
  // The conditions run from left to right and `c` must come first, as the rest dereference it. If
  // one fails, the stored anchor is ignored and the check ends in the warning, not in an error.
  if (auto c = anchor_file_load(path, seal.vault_id);
      c && vault_verify_anchor(*c) && vault_anchor_matches_seal(*c, header.self_seal) &&
      c->vault_sha256 == file_sha256 && is_trusted_issuer(c->issuer_pubkey)) {
    ZUB_TRY(vault_write_sha256_sidecar(path));
    line(color::kGold, network_label(en),
         pick(en, "opened from local cache; node unavailable",
              "открыто по локальному кешу; нода недоступна"));
    check.trusted = state_of(Kind::offline_cached, c->epoch, c->vault_sha256);
    return check;
  }
  // Reading the error is valid only here, after both branches for a successful fetch have
  // returned.
  check.warning = fmt::format("{}: {}", pick(en, "node anchor is unavailable", "node anchor недоступен"),
                              fetched.error().message());
  return check;
}

// Each way out other than choosing "1" is an error, so a caller that passes errors on cannot open
// the file by accident.
Status vault_unsigned_warning(const std::filesystem::path& path, const VaultHeader& header,
                              std::string_view reason) {
  using namespace vault_network_detail;
  const bool en = app::ui_is_english();
  app::clear_screen();
  app::outf("{}ZUB — UNSIGNED LOCAL VAULT{}\n", color::kGrey, color::kReset);
  app::outf("{}{}{}\n", color::kGrey, app::rule_of("-", 40), color::kReset);
  // An empty reason leaves its line out instead of printing a blank one.
  if (!reason.empty()) app::outf("{}{}{}\n", color::kGold, reason, color::kReset);
  app::outf("{}{}{}\n", color::kRed,
            pick(en, "Vault has no node anchor / pending signature.",
                 "Vault не имеет node anchor / pending signature."),
            color::kReset);
  app::outf("{}{}{}\n", color::kRed,
            pick(en, "Node rollback protection: NO. Open only if you trust the file source.",
                 "Rollback-защита через ноду: НЕТ. Открывайте только если доверяете источнику файла."),
            color::kReset);
  app::outf("{}file: {}{}\n", color::kGrey, app::value_rows(path.string()), color::kReset);
  app::outf("{}fingerprint: {}{}\n", color::kGrey, app::value_rows(vault_header_fingerprint(header)), color::kReset);
  app::outf("{}{}{}\n", color::kGrey, app::rule_of("-", 40), color::kReset);
  const std::vector<app::MenuItem> items = {
      {"1", std::string(pick(en, "Open as trusted local", "Открыть как trusted local")),
       std::string(pick(en, "manual trust", "ручное доверие"))},
      {"0", std::string(pick(en, "Cancel", "Отмена")),
       std::string(pick(en, "do not open", "не открывать"))},
  };
  app::menu_render(items, app::back_mode(en), true, 0);
  const std::string choice = ZUB_TRY(app::menu_select(items, "0"));
  // Any other choice, "0" included, becomes the cancelled error, which vault_print_error does not
  // print.
  if (codec::trim(choice) == "1") return {};
  return std::unexpected(app::cancelled_error());
}

// Stops at the first failed check and returns its error. The screen is cleared and the OK lines
// are printed only once everything has passed, so a partial list of good files is not shown.
Status vault_verify_screen(const VaultSession& session) {
  using namespace vault_network_detail;
  ZUB_TRY(vault_verify_sidecar_strict(session.path));
  ZUB_TRY(vault_verify_self_seal(session.header));
  // A missing receipt or one from an unknown issuer does not fail the check; only an invalid one
  // does.
  if (session.header.node_receipt &&
      vault_verify_node_receipt_sig(session.header, *session.header.node_receipt) ==
          VaultReceiptStatus::invalid)
    return fail("vault node receipt is invalid or does not match this vault");
  std::vector<std::string> lines;
  for (const VaultFileEntry& entry : session.metadata.files) {
    // Deleted entries stay in the metadata, so they have to be skipped here.
    if (entry.deleted) continue;
    ZUB_TRY(vault_verify_entry(session, entry));  // streamed: tag and digest, nothing kept
    lines.push_back(fmt::format("{}OK{} {}", color::kGreen, color::kReset, entry.name));
  }
  app::clear_screen();
  app::outf("{}ZUB — VERIFY VAULT{}\n", color::kGrey, color::kReset);
  app::outf("{}{}{}\n", color::kGrey, app::rule_of("-", 40), color::kReset);
  // Formats before 6 carry no self signature: the line says so rather than claim a check.
  const std::uint32_t format = session.header.format_version;
  if (format >= 6) {
    app::outf("{}OK{} vault header / self-signature / tamper sidecar\n", color::kGreen, color::kReset);
  } else {
    const bool en = app::ui_is_english();
    app::outf("{}OK{} vault header / tamper sidecar\n", color::kGreen, color::kReset);
    app::outf("{}{} ({} {}){}\n", color::kGrey,
              pick(en, "self signature: none", "самоподпись: нет"), pick(en, "format", "формат"),
              format, color::kReset);
  }
  for (const std::string& l : lines) app::outf("{}\n", l);
  vault_pause();
  return {};
}

}  // namespace zub::local_vault
