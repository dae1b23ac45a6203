// The connect screen's network check as one table: what the node holds × the pending anchor
// beside the container × the locally stored anchor, against a real loopback node that verifies
// submitted updates. Also the session check that closes a vault whose file went away or changed.
#include "local_vault/screens/vault_network.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "local_vault/anchor_exchange.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "local_vault/keys.hpp"
#include "local_vault/registry.hpp"
#include "local_vault/screens/vault_menu.hpp"
#include "local_vault/screens/vault_open.hpp"
#include "local_vault/screens/vault_state.hpp"
#include "local_vault/seal.hpp"
#include "platform/files.hpp"
#include "secure_fs/owner_files.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "support/fake_vault_node.hpp"
#include "support/looping_child.hpp"
#include "support/ports.hpp"

namespace zub::local_vault {
namespace vault_network_test_detail {

namespace fs = std::filesystem;
using Kind = VaultAnchorState::Kind;
using Fault = test::FakeVaultNode::Fault;
using Endpoint = test::FakeVaultNode::Endpoint;

// The last word of a BIP39 phrase carries the checksum, so "art" can't be swapped for another
// "abandon". Tests below also type this whole phrase wherever a seed word is asked.
std::string network_test_phrase() {
  std::string p;
  for (int i = 0; i < 23; ++i) p += "abandon ";
  return p + "art";
}

// One vault per test binary (creation runs Argon2id three times), copied for each case.
const fs::path& network_test_vault() {
  // Function statics are built in order on the first call, so the directory exists before the path
  // inside it is made, and both last until the test binary ends. Tests must not change this vault
  // themselves: later cases copy from it, so they work on what copy_network_vault returns.
  static test::TempDir dir;
  static const fs::path path = [] {
    const fs::path p = dir / "n_vault.bin";
    const Status made = vault_create(p, "ledger", 1, "long enough password", network_test_phrase());
    // A fatal ASSERT needs a function that returns void, and this lambda returns a path. The
    // failure is recorded instead and the later copy or open then fails on its own.
    if (!made) ADD_FAILURE() << made.error().render();
    return p;
  }();
  return path;
}

// Gives a case its own container together with the .sha256 file beside it. The strict checks need
// both, and a container copied alone would look like one whose sidecar was removed.
fs::path copy_network_vault(const test::TempDir& dir) {
  const fs::path to = dir / "n_vault.bin";
  fs::copy_file(network_test_vault(), to);
  fs::copy_file(vault_sidecar_path(network_test_vault()), vault_sidecar_path(to));
  return to;
}

// The fixture's master key, recovered once (the recovery key is an Argon2id run).
const SecretBytes& network_test_master() {
  // Takes the recovery route, from header to 24 words to master key, and keeps the result for the
  // rest of the run. The opened file and the header are dereferenced unchecked, so a broken
  // fixture stops the test here rather than in a case.
  static const SecretBytes master = [] {
    auto file = platform::open_read_nofollow(network_test_vault());
    auto header = vault_read_header(*file);
    auto key = vault_unwrap_recovery(*header, network_test_phrase());
    EXPECT_TRUE(key) << key.error().render();
    return std::move(*key);
  }();
  return master;
}

// Unlocks a copy straight from the cached master key, so a case gets a session without scripting
// the password and seed word prompts. The copy must come from network_test_vault, since the key
// belongs to that vault.
VaultSession open_copy(const fs::path& path) {
  auto s = vault_unlock(path, Key32(network_test_master().data(), 32), true);
  EXPECT_TRUE(s) << s.error().render();
  return std::move(*s);
}

// A pending anchor signed by the vault itself for `sha` at `epoch` after `previous`.
void write_pending(const VaultSession& s, const std::string& sha, std::uint64_t epoch,
                   std::uint64_t previous) {
  // The digest is passed in rather than computed from the session's file, so a case can have the
  // vault sign for a file it doesn't hold. Signature and keys stay genuine; what varies is the
  // digest and the two epochs.
  const VaultAnchorUpdate u = *vault_sign_anchor_update(s, sha, epoch, previous);
  // The fields are filled by position, so this list must follow the order in which
  // PendingVaultAnchor declares them. Most are strings, and two swapped by mistake would still
  // compile and yield an anchor that fails its check.
  PendingVaultAnchor p{"zub_vault_anchor_pending_v1", s.header.self_seal->chain_id, u.vault_id,
                       u.vault_pubkey, u.header_hash, u.vault_sha256, u.epoch, u.previous_epoch,
                       "2026-12-14T00:00:00Z", u.vault_signature_b58, u.vault_dilithium_pubkey_hex,
                       u.vault_dilithium_signature_hex, u.sig_alg_id, u.sig_alg_version};
  // A fatal assertion leaves only this helper. The calling test goes on, so a failed write shows
  // up there as a row without its pending anchor.
  ASSERT_TRUE(secure_fs::write_atomic_owner_only(vault_pending_anchor_path(s.path),
                                                 as_bytes(json::write_pretty(p))));
}

// What the node answers with. The two this_file kinds register the copy's real digest at epoch 7,
// older_file_epoch7 registers another digest at 7, nothing leaves the node running without an
// anchor, and unreachable points the client at a closed port. The other_key kind keeps the same
// anchor but makes the fetch return a wrong vault key.
enum class NodeHolds { this_file, older_file_epoch7, nothing, unreachable, this_file_other_key };
// The pending anchors as epoch after previous epoch: bridging is 8 after 7, skips_an_epoch is 9
// after 8, first is 1 after 0, all three for the copy's real digest. other_file is 8 after 7 too
// but names another digest, so its epochs fit and its file does not.
enum class Pending { none, bridging, skips_an_epoch, other_file, first };
// Stored anchors are signed at epoch 5, below the node's 7 and the pending 8 or 9, so the epoch in
// a result tells which source was used. The untrusted kind is the same record as this_file, with
// its issuer left out of the trusted list.
enum class Stored { none, this_file, other_file, this_file_untrusted_issuer };

// One combination and its outcome. A set kind means a trusted state; without it the result is a
// warning, or an error when the error flag is set.
struct Row {
  NodeHolds node;
  Pending pending;
  Stored stored;
  bool sidecar_ok;
  Fault submit_fault;
  // Expected: a trusted state, a warning starting with `text`, or an error `text`.
  std::optional<Kind> kind;
  // Compared only for trusted rows; the 0 in the other rows is a filler.
  std::uint64_t epoch;
  // For a trusted row this is looked for anywhere in the terminal output. For a warning or an
  // error it is compared with the whole message.
  std::string text;
  // Has a default so that just the rows expecting an error need to spell it out.
  bool error = false;
};

// Each row builds its own sandbox, node and vault copy, lays out the anchors, then runs
// vault_network_check once. For example, with the node at epoch 7 for another digest and a pending
// anchor saying 8 after 7 for this file, the check submits the pending one and ends trusted at 8.
// With 9 after 8 there is a gap, nothing is submitted and the rollback warning comes back.
TEST(VaultConnectNetworkCheck, DecisionTable) {
  const std::string rollback =
      "ZUB network check does not match the local vault; rollback or tampering is possible";
  const std::vector<Row> rows = {
      // The node anchors this very file.
      {NodeHolds::this_file, Pending::none, Stored::none, true, Fault::none, Kind::signed_online, 7, "ZUB network check: successful"},
      {NodeHolds::this_file, Pending::skips_an_epoch, Stored::other_file, false, Fault::none, Kind::signed_online, 7, "ZUB network check: successful"},
      {NodeHolds::this_file_other_key, Pending::none, Stored::none, true, Fault::none, std::nullopt, 0,
       "node anchor does not match vault: vault anchor pubkey does not match vault self signature"},
      // The node anchors an older file: only the direct successor's pending anchor bridges it.
      {NodeHolds::older_file_epoch7, Pending::bridging, Stored::none, true, Fault::none, Kind::signed_online, 8, "vault sync: successful"},
      {NodeHolds::older_file_epoch7, Pending::skips_an_epoch, Stored::none, true, Fault::none, std::nullopt, 0, rollback},
      {NodeHolds::older_file_epoch7, Pending::other_file, Stored::this_file, true, Fault::none, std::nullopt, 0, rollback},
      {NodeHolds::older_file_epoch7, Pending::none, Stored::this_file, true, Fault::none, std::nullopt, 0, rollback},
      {NodeHolds::older_file_epoch7, Pending::bridging, Stored::none, true, Fault::server_error, std::nullopt, 0,
       "ZUB vault anchor endpoint returned 503 Service Unavailable", true},
      {NodeHolds::older_file_epoch7, Pending::bridging, Stored::none, true, Fault::wrong_vault_hash, std::nullopt, 0,
       "ZUB vault anchor response hash mismatch", true},
      // The node has never anchored the vault.
      {NodeHolds::nothing, Pending::first, Stored::none, true, Fault::none, Kind::signed_online, 1, "vault sync: successful"},
      {NodeHolds::nothing, Pending::bridging, Stored::none, true, Fault::none, std::nullopt, 0,
       "node anchor was not found for this vault"},
      {NodeHolds::nothing, Pending::none, Stored::this_file, false, Fault::none, std::nullopt, 0,
       ".sha256 is missing/mismatched and node anchor was not found"},
      // The node cannot be reached: a verified pending anchor, else the stored anchor, covers it.
      {NodeHolds::unreachable, Pending::skips_an_epoch, Stored::none, true, Fault::none, Kind::offline_pending, 9,
       "ZUB network check: waiting for sync"},
      {NodeHolds::unreachable, Pending::none, Stored::this_file, false, Fault::none, Kind::offline_cached, 5,
       "ZUB network check: opened from local cache; node unavailable"},
      {NodeHolds::unreachable, Pending::other_file, Stored::this_file, true, Fault::none, Kind::offline_cached, 5,
       "ZUB network check: opened from local cache; node unavailable"},
      {NodeHolds::unreachable, Pending::none, Stored::this_file_untrusted_issuer, true, Fault::none, std::nullopt, 0,
       "node anchor is unavailable: failed to contact ZUB vault anchor endpoint"},
      {NodeHolds::unreachable, Pending::none, Stored::other_file, true, Fault::none, std::nullopt, 0,
       "node anchor is unavailable: failed to contact ZUB vault anchor endpoint"},
      {NodeHolds::unreachable, Pending::none, Stored::none, true, Fault::none, std::nullopt, 0,
       "node anchor is unavailable: failed to contact ZUB vault anchor endpoint"},
  };
  int index = 0;
  for (const Row& r : rows) {
    // The index is advanced here, at the top, because error rows leave the loop body early with
    // continue. Rows are numbered from 0 in table order.
    SCOPED_TRACE(::testing::Message() << "row " << index++);
    test::SandboxDataDir sandbox;
    test::TempDir dir;
    test::FakeVaultNode node;
    const fs::path path = copy_network_vault(dir);
    VaultSession s = open_copy(path);
    // A reference into the session's header, so the session must outlive it and its self seal must
    // stay in place for the whole row.
    const VaultSelfSeal& seal = *s.header.self_seal;
    // Taken once, before the anchors are laid out. Those go into files beside the container, so
    // the digest still describes it when the check runs.
    const std::string sha = *vault_file_sha256_hex(path);
    // Has the length and alphabet of a SHA-256 in hex, so it passes as a digest and is refused for
    // not matching the file, not for its form.
    const std::string other_sha(64, 'c');

    const test::ClosedPort closed;
    // The optional lets either branch set the variable while its lifetime runs to the end of the
    // row. Built inside the if, it would be undone before the check read it.
    std::optional<test::ScopedEnv> url;
    if (r.node == NodeHolds::unreachable)
      url.emplace("ZUB_NODE_URL", closed.url());
    else
      url.emplace("ZUB_NODE_URL", node.base_url());
    if (r.node == NodeHolds::this_file || r.node == NodeHolds::this_file_other_key)
      node.put_anchor(seal.vault_id, seal.vault_pubkey, seal.header_hash, sha, 7);
    // The anchor itself was registered correctly above. The fault changes just the answer to the
    // fetch, which isolates the comparison of the vault key with the self signature.
    if (r.node == NodeHolds::this_file_other_key)
      node.set_fault(Endpoint::anchor_fetch, Fault::wrong_vault_key);
    if (r.node == NodeHolds::older_file_epoch7)
      node.put_anchor(seal.vault_id, seal.vault_pubkey, seal.header_hash, other_sha, 7);
    node.set_fault(Endpoint::anchor_submit, r.submit_fault);
    switch (r.pending) {
      case Pending::none: break;
      case Pending::bridging: write_pending(s, sha, 8, 7); break;
      case Pending::skips_an_epoch: write_pending(s, sha, 9, 8); break;
      case Pending::other_file: write_pending(s, other_sha, 8, 7); break;
      case Pending::first: write_pending(s, sha, 1, 0); break;
    }
    // The fake node signs this record directly, without a request, so it can do so even in rows
    // where the client is sent to the closed port. That gives the offline rows a genuine signature
    // from an earlier time.
    if (r.stored != Stored::none) {
      const auto a = node.sign_anchor(seal.vault_id, seal.vault_pubkey, seal.header_hash,
                                      r.stored == Stored::other_file ? other_sha : sha, 5);
      ASSERT_TRUE(anchor_store(path, *json::read<VaultAnchorRecord>(a.dump())));
      // An anchor read from disk counts only if its issuer is already known. With this step left
      // out, the row that stores the right digest still ends in "node anchor is unavailable".
      if (r.stored != Stored::this_file_untrusted_issuer) {
        VaultNodeReceipt from_node;
        from_node.issuer_node_id = "node-test-1";
        from_node.issuer_pubkey = node.issuer_pubkey_b58();
        ASSERT_TRUE(trusted_issuers_save(from_node, node.base_url()));
      }
    }
    // Done after the session was opened from the intact copy, and kept in step with the sidecar_ok
    // flag passed to the check below, so that the flag and the disk tell the same story.
    if (!r.sidecar_ok) fs::remove(vault_sidecar_path(path));
    // Recorded before the check, because a check that ends online removes the pending anchor.
    const bool had_pending = fs::exists(vault_pending_anchor_path(path));

    test::FakeTerminal term;
    auto check = vault_network_check(path, s.header, sha, r.sidecar_ok);
    if (r.error) {
      ASSERT_FALSE(check);
      EXPECT_EQ(check.error().render(), r.text);
      // A failed submission must leave the pending anchor on disk, or the vault would lose its
      // proof of the step from 7 to 8 and could not submit it later. The first half of the
      // condition guards against an error row that never had one.
      EXPECT_TRUE(had_pending && fs::exists(vault_pending_anchor_path(path)));
      continue;
    }
    ASSERT_TRUE(check) << check.error().render();
    if (r.kind) {
      ASSERT_TRUE(check->trusted) << check->warning;
      EXPECT_EQ(check->trusted->kind, *r.kind);
      EXPECT_EQ(check->trusted->epoch, r.epoch);
      EXPECT_EQ(check->trusted->vault_sha256, sha);
      EXPECT_NE(term.plain().find(r.text), std::string::npos) << term.plain();
      // Every trusted outcome leaves a sidecar that matches the file.
      EXPECT_TRUE(vault_verify_sidecar_strict(path));
      const bool online = *r.kind == Kind::signed_online;
      // Once the node's own anchor covers the file, a pending one is spent, even one that was not
      // submitted: the second row starts with 9 after 8 pending, ends online at 7 and keeps no
      // pending file. In the offline outcomes it stays for the next sync.
      EXPECT_EQ(fs::exists(vault_pending_anchor_path(path)), had_pending && !online);
      if (online) {
        // The local copy must follow the node. In the second row it starts at epoch 5 for another
        // file and has to read 7 afterwards.
        EXPECT_EQ(anchor_file_load(path, seal.vault_id)->epoch, r.epoch);
        EXPECT_EQ(node.anchor(seal.vault_id)->value("epoch", 0u), r.epoch);
      }
    } else {
      EXPECT_FALSE(check->trusted);
      EXPECT_EQ(check->warning, r.text);
      // A warning leaves the decision to the user, so the check must not have moved the node's
      // anchor on its own, whatever pending file it found.
      EXPECT_EQ(node.hits(Endpoint::anchor_submit), 0u);
    }
  }
}

// Nothing but "1" counts as consent; both "0" and another number refuse. The same session serves
// all three answers.
TEST(VaultConnectNetworkCheck, UnsignedWarningNeedsAnExplicitOne) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_network_vault(dir);
  VaultSession s = open_copy(path);
  for (const auto& [answer, trusted] :
       std::vector<std::pair<std::string, bool>>{{"1", true}, {"0", false}, {"2", false}}) {
    test::FakeTerminal term;
    term.pause().line(answer);
    const Status decided = vault_unsigned_warning(path, s.header, "node anchor was not found for this vault");
    EXPECT_EQ(decided.has_value(), trusted) << answer;
    // The fingerprint has to be on screen whatever the answer, since it is what the user can
    // compare before trusting a vault no node vouches for.
    EXPECT_NE(term.plain().find("fingerprint: " + vault_header_fingerprint(s.header)),
              std::string::npos);
  }
}

// Each case saves the vault as the connected one, changes something on disk and runs the session
// check. Closing must do three things together: empty the session, forget the connected vault and
// return a notice with the reason. When the session stays open, none of them may happen.
TEST(VaultSessionCheck, ClosesOnMissingOrChangedFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& path, const test::TempDir& dir)> change;
    // The strict check also demands the sidecar; the light one doesn't look for it. The two
    // "sidecar removed" cases make the same change and differ only in this flag.
    bool strict;
    std::string reason;  // "" when the session stays open
  };
  const std::vector<Case> cases = {
      {"untouched, strict", [](auto&, auto&) {}, true, ""},
      {"deleted", [](const fs::path& p, auto&) { fs::remove(p); }, false, "vault file not found"},
      {"renamed", [](const fs::path& p, auto&) { fs::rename(p, p.string() + ".old"); }, true,
       "vault file not found"},
      {"sidecar removed, light", [](const fs::path& p, auto&) { fs::remove(vault_sidecar_path(p)); },
       false, ""},
      {"sidecar removed, strict", [](const fs::path& p, auto&) { fs::remove(vault_sidecar_path(p)); },
       true, "vault sha256 sidecar missing; manual trust/import required before opening: '{}.sha256'"},
      // Another state of the same vault (a newer table) written over the path.
      {"replaced, light",
       [](const fs::path& p, const test::TempDir& dir) {
         // The newer state is made on a second copy, because saving through the path itself would
         // be a normal change and not a replacement. The copy needs its own sidecar first, and its
         // session is dropped before the file is copied back over the path.
         const fs::path other = dir / "other.bin";
         fs::copy_file(p, other);
         ASSERT_TRUE(vault_write_sha256_sidecar(other));
         VaultSession o = open_copy(other);
         ASSERT_TRUE(vault_save_metadata(o));
         vault_session_drop(o);
         fs::copy_file(other, p, fs::copy_options::overwrite_existing);
       },
       false, "vault header fingerprint changed"},
      // A link in the vault's place is followed by no opening: its refusal says why, the path quoted.
      {"replaced by a link, light",
       [](const fs::path& p, auto&) {
         // The real container stays within reach under the .old name, so the link resolves to a
         // good vault. The refusal is therefore about the link itself and not about an absent
         // target.
         fs::rename(p, p.string() + ".old");
         fs::create_symlink(p.string() + ".old", p);
       },
       false, "failed to open '{}': Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SandboxDataDir sandbox;
    test::TempDir dir;
    const fs::path path = copy_network_vault(dir);
    std::optional<VaultSession> session(open_copy(path));
    // Copied out now, because the check empties the session and the expected notice still needs
    // the id.
    const std::string id = session->metadata.vault_id;
    ASSERT_TRUE(connected_vault_save(path, id, session->metadata.vault_name));
    c.change(path, dir);
    test::FakeTerminal term;
    const auto notice = vault_session_check(session, c.strict);
    if (c.reason.empty()) {
      EXPECT_FALSE(notice) << *notice;
      EXPECT_TRUE(session);
      EXPECT_TRUE(connected_vault_load());
      continue;
    }
    ASSERT_TRUE(notice);
    EXPECT_FALSE(session);
    EXPECT_FALSE(connected_vault_load());
    // The reason is itself a format string: a '{}' in it takes the vault's path, and a reason
    // without one ignores the argument. It is not a compile-time constant, so fmt needs the
    // runtime wrapper. "ledger" is the name the fixture was created with.
    EXPECT_EQ(*notice, fmt::format("vault session closed: file disappeared or changed: ledger ({})\n"
                                   "path: {}\nreason: {}",
                                   id, path.string(), fmt::format(fmt::runtime(c.reason), path.string())));
  }
  // With no vault open there is nothing to close, and the check gives no notice.
  std::optional<VaultSession> none;
  EXPECT_FALSE(vault_session_check(none, true));
}

// Three runs of the verify screen on one session: all good, one digest wrong, then a bad receipt.
// The second run restores what it changed, so the third fails for the receipt alone.
TEST(VaultMenuScreens, VerifyListsEachFileAndRefusesABadReceipt) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_network_vault(dir);
  VaultSession s = open_copy(path);
  ASSERT_TRUE(vault_add_blob(s, "a.txt", as_bytes(std::string_view("alpha"))));
  ASSERT_TRUE(vault_add_blob(s, "b.txt", as_bytes(std::string_view("beta"))));
  {
    test::FakeTerminal term;
    term.pause().line("");
    ASSERT_TRUE(vault_verify_screen(s));
    // Pins the order as well as the lines: the header checks come first, then the files in table
    // order.
    EXPECT_NE(term.plain().find("OK vault header / self-signature / tamper sidecar\nOK a.txt\nOK b.txt"),
              std::string::npos)
        << term.plain();
  }
  {  // a table entry whose digest no longer matches: the checked read refuses it, nothing shown
    VaultSession& t = s;
    // Only the table in memory is altered; the stored blob stays as written. The first file is
    // still good, yet its OK line must not appear, so a failed run can't be mistaken for a partly
    // passed one.
    const std::string kept = t.metadata.files[1].sha256;
    t.metadata.files[1].sha256 = std::string(64, '0');
    test::FakeTerminal term;
    const Status verified = vault_verify_screen(t);
    ASSERT_FALSE(verified);
    EXPECT_EQ(term.plain().find("OK a.txt"), std::string::npos) << term.plain();
    t.metadata.files[1].sha256 = kept;
  }
  {  // a stored receipt that does not verify: refused before anything is printed
    // The identity fields are copied from the vault's own seal, so the receipt names the right
    // vault, key and header. What is left to fail is the signature, which is far too short to be
    // one.
    VaultNodeReceipt bad;
    bad.type = "zub_vault_node_receipt_v1";
    bad.chain_id = s.header.self_seal->chain_id;
    bad.vault_id = s.header.self_seal->vault_id;
    bad.vault_pubkey = s.header.self_seal->vault_pubkey;
    bad.header_hash = s.header.self_seal->header_hash;
    bad.created_at = s.header.self_seal->created_at;
    bad.issuer_pubkey = s.header.self_seal->vault_pubkey;
    bad.signature_b58 = "1111";
    s.header.node_receipt = bad;
    test::FakeTerminal term;
    const Status verified = vault_verify_screen(s);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().render(), "vault node receipt is invalid or does not match this vault");
    // Without its title the screen has printed nothing, so the receipt is judged before any file
    // is read out as OK.
    EXPECT_EQ(term.plain().find("VERIFY VAULT"), std::string::npos);
  }
}

// A new password must replace the verifier without touching the master key. Two reads prove it: a
// file stored before the change still decrypts, and the same 24 words still open the container.
TEST(VaultMenuScreens, RekeyKeepsFilesSeedAndMaster) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_network_vault(dir);
  VaultSession s = open_copy(path);
  ASSERT_TRUE(vault_add_blob(s, "a.txt", as_bytes(std::string_view("alpha"))));
  {  // Esc at the prompt changes nothing
    // The digest covers the whole container, so equality after Esc shows that not even a nonce or
    // a salt was rewritten.
    const std::string before = *vault_file_sha256_hex(path);
    test::FakeTerminal term;
    term.pause().esc();
    auto cancelled = vault_rekey_password(s);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(), "cancelled");
    EXPECT_EQ(*vault_file_sha256_hex(path), before);
  }
  // Copied before the rekey for the comparison afterwards. The later checks use the session the
  // rekey returns, not the old one.
  const std::string old_verifier(s.header.password_verifier.begin(), s.header.password_verifier.end());
  test::FakeTerminal term;
  term.pause().line("a brand new password").pause().line("a brand new password").pause().line("");
  auto rekeyed = vault_rekey_password(s);
  ASSERT_TRUE(rekeyed) << rekeyed.error().render();
  EXPECT_NE(term.plain().find("vault password rekeyed"), std::string::npos) << term.plain();
  EXPECT_NE(std::string(rekeyed->header.password_verifier.begin(), rekeyed->header.password_verifier.end()),
            old_verifier);
  EXPECT_FALSE(rekeyed->header.node_receipt);
  EXPECT_TRUE(vault_verify_sidecar_strict(path));
  EXPECT_EQ(as_text(vault_read_file_verified(*rekeyed, rekeyed->metadata.files[0])->view()), "alpha");
  // The 24 words still open it.
  auto by_seed = vault_open_with_seed(path, network_test_phrase());
  ASSERT_TRUE(by_seed) << by_seed.error().render();
}

// A vault file that cannot be opened (a link in its place, which no opening follows) is named
// quoted, with the reason, by every way of opening it; the way that asks a password judges the
// file before it asks.
TEST(VaultOpenInteractive, AVaultThatCannotBeOpenedIsNamedQuotedWithWhy) {
  // The link points at a complete, valid vault, so only the rule against following links can
  // refuse it. The two openers stop at different stages and so give different texts: one reports
  // the failed open, the other an earlier check of who owns the path.
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_network_vault(dir);
  fs::rename(path, path.string() + ".real");
  fs::create_symlink(path.string() + ".real", path);
  const std::string quoted = "'" + path.string() + "'";
  const struct {
    const char* way;
    std::function<Result<VaultSession>()> open;
    std::string said;
  } ways[] = {
      {"with the seed", [&] { return vault_open_with_seed(path, network_test_phrase()); },
       "failed to open " + quoted + ": Too many levels of symbolic links"},
      {"interactive, light", [&] { return vault_open_interactive(path, false); },
       quoted + " is another user's file, or a link, where the client writes its own: it is neither "
                "followed nor replaced; remove it, or choose another name"},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    test::FakeTerminal term;
    auto opened = w.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().render(), w.said);
    // The first letter is left off so that both "Password" and "password" in a prompt would be
    // caught.
    EXPECT_EQ(term.plain().find("assword"), std::string::npos);
  }
}

// The blocks share one container and their order matters. The first three must leave the password
// as it was, the fourth replaces it through recovery, and the final open relies on that
// replacement.
TEST(VaultOpenInteractive, ChallengeAttemptsThenFullSeedRecovery) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_network_vault(dir);
  const std::string phrase = network_test_phrase();
  {  // a wrong password first, then the right one with the whole phrase pasted at each word
    test::FakeTerminal term;
    term.pause().line("not the password").pause().line("long enough password");
    // The test doesn't know which four word positions will be asked. Answering each prompt with
    // the whole phrase works for whichever they are, because the dialogue picks the word it needs.
    for (int i = 0; i < 4; ++i) term.pause().line(phrase);
    auto opened = vault_open_interactive(path, true);
    ASSERT_TRUE(opened) << opened.error().render() << term.plain();
    EXPECT_NE(term.plain().find("wrong password (1/3)"), std::string::npos) << term.plain();
    EXPECT_NE(term.plain().find("local vault check: OK"), std::string::npos);
    EXPECT_NE(term.plain().find("network confirmation is missing"), std::string::npos);
  }
  {  // the right password, an invalid word (asked again), then wrong words; Esc ends it
    test::FakeTerminal term;
    // "notaword" is outside the BIP39 list, so it is asked again and costs no attempt. "zoo" is in
    // the list but nowhere in this vault's phrase, so the four of them make one failed attempt,
    // shown as 1/3.
    term.pause().line("long enough password").pause().line("notaword");
    for (int i = 0; i < 4; ++i) term.pause().line("zoo");
    term.pause().esc();
    auto opened = vault_open_interactive(path, true);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "cancelled");
    EXPECT_NE(term.plain().find(": invalid BIP39 word"), std::string::npos) << term.plain();
    EXPECT_NE(term.plain().find("wrong seed words (1/3)"), std::string::npos) << term.plain();
  }
  // The baseline for the next block: a recovery that fails must not have written a new password or
  // anything else to the container.
  const std::string before = *vault_file_sha256_hex(path);
  {  // three wrong passwords, then the 24 words of another vault: nothing written
    test::FakeTerminal term;
    for (int i = 0; i < 3; ++i) term.pause().line("wrong password " + std::to_string(i));
    // Twenty-three "zoo" and "vote" form a phrase with a correct BIP39 checksum. It gets past the
    // check of its form and is refused because it doesn't open this vault.
    std::string other;
    for (int i = 0; i < 23; ++i) other += "zoo ";
    term.pause().line(other + "vote");
    auto opened = vault_open_interactive(path, true);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().render(), "seed recovery failed");
    EXPECT_NE(term.plain().find("3 failures. Full 24-word recovery is required."), std::string::npos);
    EXPECT_EQ(*vault_file_sha256_hex(path), before);
  }
  {  // three wrong passwords, then the right 24 words and a new password
    test::FakeTerminal term;
    for (int i = 0; i < 3; ++i) term.pause().line("wrong password " + std::to_string(i));
    // Recovery takes all 24 words on one line, then the new password twice. This is the step that
    // changes the container for the open at the end of the test.
    term.pause().line(phrase).pause().line("recovered password").pause().line("recovered password");
    auto opened = vault_open_interactive(path, true);
    ASSERT_TRUE(opened) << opened.error().render() << term.plain();
    EXPECT_NE(term.plain().find("ZUB — VAULT RECOVERY"), std::string::npos);
    EXPECT_FALSE(opened->header.node_receipt);
    EXPECT_TRUE(vault_verify_sidecar_strict(path));
  }
  // The new password now passes the verifier and the old one does not.
  test::FakeTerminal term;
  // The old password goes first and must cost an attempt, which shows that recovery replaced it
  // instead of adding a second one. The seed words are unchanged.
  term.pause().line("long enough password").pause().line("recovered password");
  for (int i = 0; i < 4; ++i) term.pause().line(phrase);
  auto reopened = vault_open_interactive(path, true);
  ASSERT_TRUE(reopened) << reopened.error().render() << term.plain();
  EXPECT_NE(term.plain().find("wrong password (1/3)"), std::string::npos) << term.plain();
}

// A container from before the seed challenge: format 4, the master key sealed under the password.
void make_format4(const fs::path& path, std::string_view password) {
  // Rewrites a current container in place as an older one: seal, receipt and challenge table are
  // taken out, and the verifier field holds the encrypted master key. The recovery wrap is left
  // alone, which is what lets the 24 words upgrade the vault later.
  auto file = platform::open_read_write_nofollow(path);
  VaultHeader h = *vault_read_header(*file);
  // Both metadata ciphertexts are read while the header is still unchanged and are handed back to
  // the header write below. The file table thus survives the downgrade without being decrypted.
  auto cts = vault_read_metadata_ciphertext(*file, h);
  ASSERT_TRUE(cts);
  h.format_version = 4;
  h.self_seal.reset();
  h.node_receipt.reset();
  h.challenge_table.clear();
  // Derived with the salt already in the header, which the rewritten header keeps, so that an open
  // can derive the same key from the typed password.
  const SecretBytes key = *vault_password_kdf(as_bytes(password), h.salt);
  const Bytes sealed = *vault_encrypt_blob(key, h.verifier_nonce, network_test_master().view());
  // The 32-byte master key grows by 16 bytes when sealed. The check comes before the copy because
  // the verifier field is filled from this buffer without a further bound.
  ASSERT_EQ(sealed.size(), 48u);
  std::copy(sealed.begin(), sealed.end(), h.password_verifier.begin());
  h.stored_prefix_len = 0;
  ASSERT_TRUE(vault_write_header(*file, h, cts->first, cts->second));
  // Closed before hashing, so the sidecar is computed from the finished file. The old sidecar
  // describes the container before the change and would make a strict open fail.
  file->close();
  ASSERT_TRUE(vault_write_sha256_sidecar(path));
}

// The upgrade needs both secrets: the password opens the old container and the full phrase proves
// the seed once. A wrong phrase must leave the file byte for byte as it was, still in the old
// format, which the second block then upgrades.
TEST(VaultOpenInteractive, LegacyContainerIsUpgradedOnceWithItsSeed) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_network_vault(dir);
  make_format4(path, "old style password");
  const std::string before = *vault_file_sha256_hex(path);
  {  // the 24 words of another vault do not open its recovery wrap: nothing written
    test::FakeTerminal term;
    std::string zoo;
    for (int i = 0; i < 23; ++i) zoo += "zoo ";
    term.pause().line("old style password").pause().line(zoo + "vote");
    auto opened = vault_open_interactive(path, true);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().render(), "seed recovery failed");
    EXPECT_NE(term.plain().find("legacy vault: one-time full vault seed upgrade is required"),
              std::string::npos);
    EXPECT_EQ(*vault_file_sha256_hex(path), before);
  }
  {
    test::FakeTerminal term;
    // A wrong password is counted here just as in the current format. The phrase is then asked
    // once as a whole, not as four single words, since the old container has no challenge table to
    // check single words against.
    term.pause().line("wrong").pause().line("old style password").pause().line(network_test_phrase());
    auto opened = vault_open_interactive(path, true);
    ASSERT_TRUE(opened) << opened.error().render() << term.plain();
    EXPECT_NE(term.plain().find("wrong password (1/3)"), std::string::npos);
    EXPECT_NE(term.plain().find("legacy vault upgraded: password + seed challenge is now required"),
              std::string::npos);
    EXPECT_EQ(opened->header.format_version, 6u);
    EXPECT_EQ(opened->header.challenge_table.size(), kChallengeEntries4);
    EXPECT_TRUE(vault_verifier_has_magic(opened->header.password_verifier));
  }
  // The upgrade also leaves a trace in the audit log, which lives in the state directory and not
  // beside the vault.
  std::ifstream log(vault_state_dir() / "vault_audit.log");
  const std::string audit((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(audit.find("VAULT_UPGRADED_TO_SEED_CHALLENGE"), std::string::npos);
  // From now on: the same password and four of the words.
  test::FakeTerminal term;
  term.pause().line("old style password");
  // The same password still holds after the upgrade, but now the dialogue asks for four words in
  // place of the full phrase.
  for (int i = 0; i < 4; ++i) term.pause().line(network_test_phrase());
  auto reopened = vault_open_interactive(path, true);
  ASSERT_TRUE(reopened) << reopened.error().render() << term.plain();
  EXPECT_NE(term.plain().find("Enter the requested vault seed words"), std::string::npos);
}

// Follows one vault from creation without a node to its first sync. Creation signs a pending
// anchor at epoch 1, a later connect submits it, and attaching the node's receipt changes the
// file, which needs a second anchor at epoch 2.
TEST(VaultCreateScreen, OfflineCreationLeavesAPendingAnchor) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const test::ClosedPort closed;
  test::ScopedEnv url("ZUB_NODE_URL", closed.url());
  test::FakeTerminal term(100, 40);
  term.pause().line(dir.path().string()).pause().line("offline").pause().line("1").pause().line("");
  term.pause().line("2");  // retry: the node is still away
  term.pause().line("1");  // create offline
  term.look().line("offline password 1").pause().line("offline password 1");  // the seed seen first
  term.pause().line("").pause().line("");  // the sync's pause, then the screen's
  auto created = vault_create_screen();
  ASSERT_TRUE(created) << created.error().render() << term.plain();
  const std::string shown = term.plain();
  // Counts how often the offline question was drawn by searching on from one character past each
  // match. Two are expected: the first showing and the one after the retry.
  std::size_t offline_screens = 0;
  for (auto at = shown.find("ZUB — OFFLINE VAULT CREATE"); at != std::string::npos;
       at = shown.find("ZUB — OFFLINE VAULT CREATE", at + 1))
    ++offline_screens;
  EXPECT_EQ(offline_screens, 2u) << shown;
  EXPECT_NE(shown.find("node is unreachable; vault remains offline-unlockable by self-signature"),
            std::string::npos);
  EXPECT_NE(shown.find("ZUB network check: waiting for sync (failed to contact ZUB vault anchor endpoint)"),
            std::string::npos)
      << shown;
  EXPECT_EQ(created->anchor_status.kind, Kind::offline_pending);
  EXPECT_EQ(created->anchor_status.epoch, 1u);
  const fs::path path = dir / "offline_vault.bin";
  auto pending = pending_anchor_load(path);
  ASSERT_TRUE(pending);
  // Checked against the vault's own self seal, so a pending anchor can be verified with no node at
  // all. This is what allows the offline open.
  EXPECT_TRUE(vault_verify_pending_anchor(*pending, created->header.self_seal));
  EXPECT_EQ(pending->vault_sha256, *vault_file_sha256_hex(path));
  EXPECT_TRUE(connected_vault_load());

  // Later, with the node back, the connect screen submits that first anchor; the receipt then
  // rewrites the header, and the anchor is moved on to the file as it is now.
  const std::string phrase(vault_legacy_seed(*created)->text());
  // The phrase was copied into its own string first, because it is needed after the session is
  // gone, to answer the word prompts of the reconnect.
  vault_session_drop(*created);
  test::FakeVaultNode node;
  // Overrides the closed port set above for the rest of the test. The two settings are undone in
  // reverse order.
  test::ScopedEnv back("ZUB_NODE_URL", node.base_url());
  test::FakeTerminal later(100, 40);
  later.pause().line(path.string()).pause().line("offline password 1");
  for (int i = 0; i < 4; ++i) later.pause().line(phrase);
  later.pause().line("");
  auto connected = vault_open_screen();
  ASSERT_TRUE(connected) << connected.error().render() << later.plain();
  EXPECT_NE(later.plain().find("vault sync: successful"), std::string::npos) << later.plain();
  EXPECT_NE(later.plain().find("node receipt attached: OK"), std::string::npos) << later.plain();
  EXPECT_TRUE(connected->header.node_receipt);
  EXPECT_EQ(connected->anchor_status.kind, Kind::signed_online);
  // Epoch 1 covered the file as created. The receipt is stored in the header, so the file's digest
  // changed, and the anchor for the new digest takes the next number.
  EXPECT_EQ(connected->anchor_status.epoch, 2u);
  const std::string now = *vault_file_sha256_hex(path);
  // The node must hold the digest of the file as it is now, receipt included. Had the sync stopped
  // at epoch 1, the node would describe an older file and the next connect would warn of a
  // rollback.
  EXPECT_EQ(node.anchor(connected->header.self_seal->vault_id)->value("vault_sha256", ""), now);
  // So the next connect of the untouched file finds the node's anchor current.
  test::FakeTerminal again;
  auto check = vault_network_check(path, connected->header, now, true);
  ASSERT_TRUE(check) << check.error().render();
  ASSERT_TRUE(check->trusted) << check->warning;
  // Still 2: an untouched file that matches the node's anchor leads to no new submission.
  EXPECT_EQ(check->trusted->epoch, 2u);
  EXPECT_FALSE(fs::exists(vault_pending_anchor_path(path)));
}

TEST(VaultMenuScreens, ShowSeedOnlyAfterConfirmation) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = copy_network_vault(dir);
  VaultSession s = open_copy(path);
  {
    test::FakeTerminal term;
    term.look().line("no");
    // Declining is an ordinary way out and returns success, so the test looks for the words on the
    // screen and not for an error.
    ASSERT_TRUE(vault_show_seed(s));
    EXPECT_EQ(term.plain().find("abandon"), std::string::npos) << term.plain();
  }
  test::FakeTerminal term(100, 40);
  term.look().line("1");
  ASSERT_TRUE(vault_show_seed(s));
  EXPECT_NE(term.plain().find(" 1. abandon     "), std::string::npos) << term.plain();
  EXPECT_NE(term.transcript().find("24. art"), std::string::npos) << term.plain();
  EXPECT_NE(term.plain().find("Seed will hide in 10 seconds. Enter — clear now."), std::string::npos);
  EXPECT_NE(term.plain().find("Seed cleared."), std::string::npos);
}

// A vault left by a writer killed (SIGKILL) while it stored a large file: its journal on disk and
// the container no longer the one its sidecar records. The pending anchor covers the vault as it
// was before the add.
void leave_killed_add(const fs::path& path) {
  // Where a kill lands is a matter of timing, so up to eight attempts are made. An attempt counts
  // only if the disk afterwards shows a half-done add.
  for (int attempt = 0; attempt < 8; ++attempt) {
    VaultSession s = open_copy(path);  // finishes what an earlier attempt left
    // Made before the writer starts, so it names the digest of the container without the new file.
    // That is the state an opener has to bring back for this anchor to match again.
    ASSERT_TRUE(pending_anchor_create(s));
    const auto before = fs::file_size(path);
    // 48 MiB, or 50331648 bytes, keeps the writer busy long enough for a poll each 100
    // microseconds to catch it in the middle.
    const Bytes content(std::size_t{48} << 20, 0x5c);
    // The child goes on adding files under new names until it is killed, so a poll that misses one
    // add can still catch a later one.
    const pid_t child = test::start_looping_child([&](unsigned i) {
      return static_cast<bool>(vault_add_blob(s, "big-" + std::to_string(i), content));
    });
    ASSERT_GT(child, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for both signs: a journal alone may mean that no content has been written yet, and a
    // larger file alone may be an add that has already finished. The deadline keeps a stuck writer
    // from hanging the test.
    while (!(fs::exists(vault_journal_path(path)) && fs::file_size(path) > before) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_TRUE(test::kill_child(child)) << "the writer failed on its own";
    vault_session_drop(s);
    // The kill may still have come after the journal was settled, so the result is judged from the
    // disk. A sidecar check that itself fails counts as matching, which leads to another attempt
    // rather than a doubtful success.
    if (fs::exists(vault_journal_path(path)) && !vault_verify_sidecar(path).value_or(true)) return;
  }
  FAIL() << "no kill landed inside the add";
}

// Every way a vault is opened finishes a killed change before it checks the file against its
// sidecar or its anchors: the connect screen (with the vault service away), the dialogue the
// storage hub opens vaults with, and the unlock behind creation and every reload. Each opens the
// old container, without a journal, with the sidecar and the pending anchor of that container.
TEST(VaultOpeners, EachFinishesAKilledChangeFirst) {
  // Keeps the node out of reach for all openers, so the pending anchor is the one thing that can
  // vouch for the vault on the connect screen.
  const test::ClosedPort node;
  test::ScopedEnv url("ZUB_NODE_URL", node.url());
  const std::string phrase = network_test_phrase();
  struct Opener {
    const char* what;
    // The terminal is passed in so that each opener can script the keys it needs. The plain unlock
    // asks nothing and ignores it.
    std::function<Result<VaultSession>(const fs::path&, test::FakeTerminal&)> open;
  };
  const Opener openers[] = {
      {"connect screen",
       [&](const fs::path& path, test::FakeTerminal& term) {
         term.pause().line(path.string()).pause().line("long enough password");
         for (int i = 0; i < 4; ++i) term.pause().line(phrase);
         term.pause().line("");
         return vault_open_screen();
       }},
      {"interactive open (storage hub)",
       [&](const fs::path& path, test::FakeTerminal& term) {
         term.pause().line("long enough password");
         for (int i = 0; i < 4; ++i) term.pause().line(phrase);
         return vault_open_interactive(path, true);
       }},
      {"unlock",
       [](const fs::path& path, test::FakeTerminal&) {
         return vault_unlock(path, Key32(network_test_master().data(), 32), true);
       }},
  };
  for (const Opener& opener : openers) {
    SCOPED_TRACE(opener.what);
    test::SandboxDataDir sandbox;
    test::TempDir dir;
    const fs::path path = copy_network_vault(dir);
    // Taken before the killed add, so that the equality after opening shows the bytes of the
    // unfinished file were cut off again.
    const auto before = fs::file_size(path);
    // A fatal failure inside the helper ends only the helper. This wrapper ends the test as well,
    // so no opener runs on a vault that was not left half written.
    ASSERT_NO_FATAL_FAILURE(leave_killed_add(path));
    test::FakeTerminal term(100, 40);
    auto opened = opener.open(path, term);
    ASSERT_TRUE(opened) << opened.error().render() << "\n" << term.plain();
    // The unsigned warning would mean that the anchors were compared with the half-written file.
    // With the change undone first, the pending anchor matches and no such question is asked.
    EXPECT_EQ(term.plain().find("UNSIGNED LOCAL VAULT"), std::string::npos) << term.plain();
    EXPECT_FALSE(fs::exists(vault_journal_path(path)));
    EXPECT_EQ(fs::file_size(path), before);
    EXPECT_TRUE(vault_verify_sidecar_strict(path));
    const auto pending = pending_anchor_load(path);
    ASSERT_TRUE(pending);
    // The pending anchor was signed before the add, so this equality shows that the container is
    // back to its earlier bytes, not merely to its earlier size.
    EXPECT_EQ(pending->vault_sha256, *vault_file_sha256_hex(path));
    vault_session_drop(*opened);
  }
}

}  // namespace vault_network_test_detail
}  // namespace zub::local_vault
