// The anchor files beside a vault and in the vault state folder, and the anchor exchange with a
// real loopback node that verifies every submitted update and signs its anchors.
#include "local_vault/anchor_exchange.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "json/record.hpp"
#include "local_vault/anchor_files.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/receipt.hpp"
#include "platform/files.hpp"
#include "secure_fs/owner_files.hpp"
#include "support/fake_vault_node.hpp"
#include "support/ports.hpp"
#include "vault_fixture.hpp"

namespace zub::local_vault {
namespace {

namespace fs = std::filesystem;
using Fault = test::FakeVaultNode::Fault;
using Endpoint = test::FakeVaultNode::Endpoint;
using Kind = VaultAnchorState::Kind;

// Binary mode keeps line ends as they are on each platform, since the tests compare file content
// exactly. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Turns the node's JSON into a record by way of its text. The result is dereferenced unchecked, so
// the JSON must be a complete anchor record.
VaultAnchorRecord record_of(const nlohmann::json& j) {
  return *json::read<VaultAnchorRecord>(j.dump());
}

VaultSession unlock(const fs::path& path) {
  // The check below is an EXPECT because an ASSERT returns without a value, which a function with
  // a result cannot do.
  auto s = vault_unlock(path, testkit::created_vault().master, true);
  EXPECT_TRUE(s) << s.error().render();
  return std::move(*s);
}

// The vault must carry a self seal, as it is dereferenced unchecked. The reference points into the
// session and lives no longer than it does.
const VaultSelfSeal& seal_of(const VaultSession& s) { return *s.header.self_seal; }

// An anchor the node signed for this vault, at `epoch`, for the file hash `sha`.
VaultAnchorRecord node_anchor(const test::FakeVaultNode& node, const VaultSession& s,
                              const std::string& sha, std::uint64_t epoch) {
  // The id, key and header hash come from the vault's own seal, so callers vary only the file hash
  // and the epoch.
  const auto& seal = seal_of(s);
  return record_of(node.sign_anchor(seal.vault_id, seal.vault_pubkey, seal.header_hash, sha, epoch));
}

// The steps build on each other: the files and cache entries left by one decide the epoch or the
// error that the next expects, so their order matters.
TEST(VaultAnchorFiles, LoadersStoreAndCacheRules) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  test::FakeVaultNode node;
  const fs::path path = testkit::copy_vault(dir);
  VaultSession s = unlock(path);
  const std::string sha = *vault_file_sha256_hex(path);

  // Nothing stored: empty cache, no anchor, no folder created by reading.
  EXPECT_TRUE(anchor_cache_load().empty());
  EXPECT_FALSE(anchor_file_load(path, seal_of(s).vault_id));
  pending_anchor_remove(path);  // no file: nothing happens

  // The first pending anchor starts at epoch 1 and is what a node accepts.
  auto first = pending_anchor_create(s);
  ASSERT_TRUE(first) << first.error().render();
  EXPECT_EQ(first->epoch, 1u);
  EXPECT_EQ(first->previous_epoch, 0u);
  EXPECT_EQ(first->vault_sha256, sha);
  EXPECT_TRUE(vault_verify_pending_anchor(*first, s.header.self_seal));
  // Creating the anchor also writes it to disk: the copy loaded from beside the vault has the same
  // signature as the one returned.
  EXPECT_EQ(pending_anchor_load(path)->vault_signature_b58, first->vault_signature_b58);
  {
    test::ScopedEnv url("ZUB_NODE_URL", node.base_url());
    auto accepted = vault_submit_anchor(pending_anchor_to_update(*first));
    ASSERT_TRUE(accepted) << accepted.error().render();
    EXPECT_EQ(accepted->epoch, 1u);
  }

  // Anchor file at epoch 5, cache entry at epoch 7: the cache wins, the next update is 8 after 7.
  ASSERT_TRUE(secure_fs::write_atomic_owner_only(
      vault_anchor_file_path(path), as_bytes(json::write_pretty(node_anchor(node, s, sha, 5)))));
  // The path is another one but the vault id is the same. The cache entry therefore moves to epoch
  // 7 while the anchor file beside the real vault stays at 5, which sets up the disagreement
  // checked next.
  ASSERT_TRUE(anchor_store(dir / "elsewhere.bin", node_anchor(node, s, sha, 7)));
  EXPECT_EQ(anchor_file_load(path, seal_of(s).vault_id)->epoch, 7u);
  auto next = pending_anchor_create(s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->epoch, 8u);
  EXPECT_EQ(next->previous_epoch, 7u);

  // Another vault's entry stays untouched, and the keys are written in byte order.
  VaultAnchorRecord other = node_anchor(node, s, sha, 3);
  // An id that starts with 0 sorts ahead of this vault's id, so the order of the keys in the file
  // can be tested.
  other.vault_id = "0-first-by-bytes";
  ASSERT_TRUE(anchor_store(dir / "other.bin", other));
  VaultAnchorCache cache = anchor_cache_load();
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.at(seal_of(s).vault_id).epoch, 7u);
  const std::string cache_text = slurp(vault_anchor_cache_path());
  EXPECT_LT(cache_text.find("0-first-by-bytes"), cache_text.find(seal_of(s).vault_id));

  // A cache naming a vault twice reads with the later record.
  const std::string twice = fmt::format(R"({{"{0}":{1},"{0}":{2}}})", seal_of(s).vault_id,
                                        json::write_compact(node_anchor(node, s, sha, 2)),
                                        json::write_compact(node_anchor(node, s, sha, 9)));
  ASSERT_TRUE(secure_fs::write_atomic_owner_only(vault_anchor_cache_path(), as_bytes(twice)));
  EXPECT_EQ(anchor_file_load(path, seal_of(s).vault_id)->epoch, 9u);

  // A stored anchor of another vault at this path stops the pending anchor.
  ASSERT_TRUE(fs::remove(vault_anchor_cache_path()));
  ASSERT_TRUE(secure_fs::write_atomic_owner_only(vault_anchor_file_path(path),
                                                 as_bytes(json::write_pretty(other))));
  auto refused = pending_anchor_create(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "vault anchor id does not match vault self signature");

  pending_anchor_remove(path);
  EXPECT_FALSE(fs::exists(vault_pending_anchor_path(path)));
}

TEST(VaultAnchorFiles, UnreadableCacheIsSetAsideNotDropped) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  test::FakeVaultNode node;
  const fs::path path = testkit::copy_vault(dir);
  VaultSession s = unlock(path);
  const std::string sha = *vault_file_sha256_hex(path);
  // The bad texts are written before anything is stored, and reading does not create the folder,
  // so it has to be made here.
  ASSERT_TRUE(platform::create_dirs_owner_only(vault_state_dir()));
  // Three kinds of damage: valid JSON that is not an object, an empty object behind more than 1
  // MiB of spaces, and an object that is cut off.
  const std::vector<std::string> bad = {"[]", std::string(1048577, ' ') + "{}", "{\"x\":"};
  for (const std::string& content : bad) {
    ASSERT_TRUE(secure_fs::write_atomic_owner_only(vault_anchor_cache_path(), as_bytes(content)));
    EXPECT_TRUE(anchor_cache_load().empty());
    ASSERT_TRUE(anchor_store(path, node_anchor(node, s, sha, 4)));
    // One entry in each round: the bad text written at the start of a round has replaced the entry
    // stored in the round before.
    EXPECT_EQ(anchor_cache_load().size(), 1u);
  }
  // Every damaged cache is kept under a name of its own; none replaced an earlier one.
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(vault_state_dir()))
    if (entry.path().filename().string().starts_with("vault_anchor_cache.json.unreadable-"))
      kept.push_back(slurp(entry.path()));
  std::vector<std::string> expected = bad;
  // Directory order is unspecified, so both lists are sorted before they are compared.
  std::sort(kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  // Compared inside EXPECT_TRUE so that a failure prints the number of files, not more than a
  // megabyte of spaces.
  EXPECT_TRUE(kept == expected) << kept.size();
}

// One row of the sync table: setup brings the node into a state, and the other fields are what the
// sync must report. posted says whether a submission may reach the node at all.
struct SyncCase {
  const char* what;
  // Gets the session and the file hash because an anchor held by the node has to name this vault
  // to be accepted.
  std::function<void(test::FakeVaultNode&, const VaultSession&, const std::string& sha)> setup;
  Kind kind;
  std::uint64_t epoch;
  std::string node_error;  // "" when the node anchored the file
  bool posted;
};

// Runs one sync per row against a fresh node and checks three things together: the reported state,
// what the node received, and which files are left beside the vault.
TEST(VaultAnchorSync, NodeStatesAndFaults) {
  const auto node_holds = [](std::uint64_t epoch, bool same_file) {
    return [=](test::FakeVaultNode& n, const VaultSession& s, const std::string& sha) {
      const auto& seal = *s.header.self_seal;
      // With same_file false the node holds 64 letters a, a well-formed SHA-256 text that differs
      // from the real hash and so plays the part of an older file.
      n.put_anchor(seal.vault_id, seal.vault_pubkey, seal.header_hash,
                   same_file ? sha : std::string(64, 'a'), epoch);
    };
  };
  const auto fault = [](Endpoint e, Fault f) {
    return [=](test::FakeVaultNode& n, const VaultSession&, const std::string&) {
      n.set_fault(e, f);
    };
  };
  // Runs a and then b, so a row can give the node an anchor and also a fault that spoils the
  // answer carrying it. The captures are copies because the returned lambda outlives this call.
  const auto both = [](auto a, auto b) {
    return [=](test::FakeVaultNode& n, const VaultSession& s, const std::string& sha) {
      a(n, s, sha);
      b(n, s, sha);
    };
  };
  // The epoch follows from what the node is known to hold: 7 with an older file gives 8, and 7
  // with the current file stays 7 with nothing to post. When the fetch fails or its anchor is
  // rejected, nothing is posted and the epoch is 1, even if the node holds 7, because an
  // unverified anchor does not count.
  const std::vector<SyncCase> cases = {
      {"no anchor yet", [](auto&, auto&, auto&) {}, Kind::signed_online, 1, "", true},
      {"older file at epoch 7", node_holds(7, false), Kind::signed_online, 8, "", true},
      {"current file at epoch 7", node_holds(7, true), Kind::signed_online, 7, "", false},
      {"Ed25519-only node",
       [](test::FakeVaultNode& n, auto&, auto&) { n.set_hybrid(false); }, Kind::signed_online, 1,
       "", true},
      {"fetch 503", fault(Endpoint::anchor_fetch, Fault::server_error), Kind::offline_pending, 1,
       "ZUB vault anchor endpoint returned 503 Service Unavailable", false},
      {"fetch redirect", fault(Endpoint::anchor_fetch, Fault::redirect), Kind::offline_pending, 1,
       "ZUB vault anchor endpoint returned 302 Found", false},
      {"fetch not JSON", fault(Endpoint::anchor_fetch, Fault::not_json), Kind::offline_pending, 1,
       "failed to parse ZUB vault anchor response", false},
      {"anchor of another key", both(node_holds(7, true), fault(Endpoint::anchor_fetch, Fault::wrong_vault_key)),
       Kind::offline_pending, 1, "vault anchor pubkey does not match vault self signature", false},
      {"anchor of another header", both(node_holds(7, true), fault(Endpoint::anchor_fetch, Fault::wrong_header_hash)),
       Kind::offline_pending, 1, "vault anchor header hash does not match vault self signature", false},
      {"anchor with a broken signature", both(node_holds(7, false), fault(Endpoint::anchor_fetch, Fault::bad_signature)),
       Kind::offline_pending, 1, "vault anchor node signature verification failed", false},
      {"submit 404", fault(Endpoint::anchor_submit, Fault::not_found), Kind::offline_pending, 1,
       "ZUB vault anchor endpoint returned 404 Not Found", true},
      {"submit ok=false", fault(Endpoint::anchor_submit, Fault::refuse), Kind::offline_pending, 1,
       "vault anchor was refused, with no reason given", true},
      {"submit answers another file", fault(Endpoint::anchor_submit, Fault::wrong_vault_hash),
       Kind::offline_pending, 1, "ZUB vault anchor response hash mismatch", true},
      {"submit answers another vault", fault(Endpoint::anchor_submit, Fault::wrong_vault_id),
       Kind::offline_pending, 1, "vault anchor id does not match vault self signature", true},
      {"submit over 2 MiB", fault(Endpoint::anchor_submit, Fault::oversize), Kind::offline_pending,
       1, "failed to parse ZUB vault anchor response", true},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Sandbox, vault copy and node are new for each row, so no stored anchor or epoch carries over
    // to the next.
    test::SandboxDataDir sandbox;
    test::TempDir dir;
    test::FakeVaultNode node;
    // The extra slashes check that a base address ending in slashes still leads to the right
    // endpoints.
    test::ScopedEnv url("ZUB_NODE_URL", node.base_url() + "///");
    const fs::path path = testkit::copy_vault(dir);
    VaultSession s = unlock(path);
    const std::string sha = *vault_file_sha256_hex(path);
    // Runs after the hash is known, because some rows store it in the node, and before the sync
    // that has to meet this state.
    c.setup(node, s, sha);
    // A pending anchor left from earlier: removed only by an accepted submission.
    ASSERT_TRUE(pending_anchor_create(s));

    const VaultSyncOutcome out = vault_sync_anchor(s);
    EXPECT_EQ(out.state.kind, c.kind);
    EXPECT_EQ(out.state.epoch, c.epoch);
    EXPECT_EQ(out.state.vault_sha256, sha);
    EXPECT_EQ(node.hits(Endpoint::anchor_submit) > 0, c.posted);
    EXPECT_FALSE(out.pending_error);
    const auto stored = anchor_file_load(path, seal_of(s).vault_id);
    if (c.node_error.empty()) {
      EXPECT_FALSE(out.node_error);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->epoch, c.epoch);
      EXPECT_EQ(stored->vault_sha256, sha);
      // When the node already holds the current file, its anchor is adopted without a submission,
      // so the earlier pending file stays. It goes only in the rows that posted.
      EXPECT_EQ(fs::exists(vault_pending_anchor_path(path)), !c.posted);
      if (c.posted) {
        ASSERT_EQ(node.submissions().size(), 1u);
        // An empty reason means that the node checked the update and accepted it.
        EXPECT_EQ(node.submissions()[0].refused, "");
      }
    } else {
      ASSERT_TRUE(out.node_error);
      // Only the start is compared, so a row need not spell out details that follow the message,
      // such as those of a parse error.
      EXPECT_TRUE(out.node_error->render().starts_with(c.node_error)) << out.node_error->render();
      EXPECT_FALSE(stored) << "an unaccepted anchor reached the anchor file";
      auto pending = pending_anchor_load(path);
      ASSERT_TRUE(pending);
      // Still epoch 1: the failed exchange stored no anchor to count on from.
      EXPECT_EQ(pending->epoch, 1u);
      EXPECT_TRUE(vault_verify_pending_anchor(*pending, s.header.self_seal));
    }
  }
}

// Makes both ways out fail at once: the node cannot be reached and the pending anchor cannot be
// saved. The state is then unsigned_local, and both errors are reported, neither hiding the other.
TEST(VaultAnchorSync, PendingCannotBeWrittenEither) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = testkit::copy_vault(dir);
  VaultSession s = unlock(path);
  const test::ClosedPort closed;
  test::ScopedEnv url("ZUB_NODE_URL", closed.url());
  // A folder at the path of the pending file blocks the write for every user, whereas file
  // permissions would not stop root.
  ASSERT_TRUE(platform::create_dirs_owner_only(vault_pending_anchor_path(path)));
  const VaultSyncOutcome out = vault_sync_anchor(s);
  EXPECT_EQ(out.state.kind, Kind::unsigned_local);
  ASSERT_TRUE(out.node_error);
  EXPECT_EQ(out.node_error->message(), "failed to contact ZUB vault anchor endpoint");
  EXPECT_TRUE(out.pending_error);
}

TEST(VaultAnchorExchange, UrlsAndHealth) {
  test::SandboxDataDir sandbox;
  test::FakeVaultNode node;
  {
    test::ScopedEnv url("ZUB_NODE_URL", node.base_url() + "///");
    EXPECT_TRUE(vault_node_health());
    auto none = vault_fetch_anchor("a b/c");
    ASSERT_TRUE(none) << none.error().render();
    // Two layers: the call succeeded, and the optional inside is empty. A node without an anchor
    // for this id is a normal answer, not an error.
    EXPECT_FALSE(*none);
    const auto sent = node.server().requests();
    // Stops the test here if a request is missing, since the next lines index both entries.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/health");
    // The space becomes %20 and the slash %2F; a bare slash would split the id into two path
    // segments.
    EXPECT_EQ(sent[1].target, "/api/vault/anchor/a%20b%2Fc");
    for (Fault f : {Fault::redirect, Fault::server_error}) {
      node.set_fault(Endpoint::health, f);
      EXPECT_FALSE(vault_node_health());
    }
  }
  {
    // Without ZUB_NODE_URL the address is taken from ZUB_API_BASE, and the error below names that
    // variable, so the user knows which setting to change.
    test::ScopedEnv unset("ZUB_NODE_URL", std::nullopt);
    test::ScopedEnv api("ZUB_API_BASE", "http://node.example.org/");
    // The health check returns no reason, so a refused address looks the same as a node that is
    // down; the fetch below gives the full text.
    EXPECT_FALSE(vault_node_health());
    auto refused = vault_fetch_anchor("v");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(),
              "ZUB_API_BASE 'http://node.example.org/': is refused: plain http:// goes only to this "
              "machine (localhost, 127.0.0.1, [::1]); use https://");
  }
}

}  // namespace
}  // namespace zub::local_vault
