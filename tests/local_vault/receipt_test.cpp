// Node receipts against a real loopback node that signs them: the request, its refusals, the
// check with one mutation per rule, trust on first use, and the unlock's refusal of a bad receipt.
#include "local_vault/receipt.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "json/record.hpp"
#include "local_vault/digests.hpp"
#include "local_vault/journal.hpp"
#include "platform/files.hpp"
#include "support/fake_vault_node.hpp"
#include "support/http_server.hpp"
#include "vault_fixture.hpp"

namespace zub::local_vault {
namespace {

namespace fs = std::filesystem;

// The node's keys: Ed25519 and ML-DSA-65 from fixed seeds.
struct NodeKeys {
  // Public halves go into each receipt as base58 and hex text, while the secret halves sign it in
  // sign_receipt.
  crypto::Ed25519KeyPair ed;
  crypto::MldsaKeyPair ml;
};
// The pair is built on the first call and kept for the whole process, so receipts from different
// helpers and tests name the same issuer. Fixed 32-byte seeds make the keys the same on each run.
const NodeKeys& node_keys() {
  static NodeKeys keys = [] {
    NodeKeys k{*crypto::ed25519_keypair_from_seed(Bytes(32, 0x61)),
               *crypto::mldsa_keypair_from_seed(Bytes(32, 0x62))};
    return k;
  }();
  return keys;
}

// Fills the issuer's keys, builds the signing text and then signs it, in that order, so the text
// is made from the key and algorithm fields the receipt will carry. A test that changes a field
// calls this again to get a signature that matches the changed receipt.
void sign_receipt(VaultNodeReceipt& r, bool hybrid) {
  r.issuer_pubkey = codec::base58_encode(node_keys().ed.public_key);
  if (hybrid) {
    r.issuer_dilithium_pubkey_hex = codec::hex_encode(node_keys().ml.public_key);
    // Defaults go in only when the id is empty, so signing again keeps a version that a test has
    // set. In the "sig_alg_version 2" case the id is already "ed25519+mldsa65", and the 2
    // therefore survives into the new signature.
    if (r.sig_alg_id.empty()) {
      r.sig_alg_id = "ed25519+mldsa65";
      r.sig_alg_version = 1;
    }
  }
  // One text serves both algorithms: the Ed25519 and ML-DSA signatures cover the same bytes.
  const std::string text = receipt_node_signing_text(r);
  r.signature_b58 =
      codec::base58_encode(*crypto::ed25519_sign(node_keys().ed.secret_key, as_bytes(text)));
  if (hybrid)
    r.dilithium_signature_hex = codec::hex_encode(*crypto::mldsa_sign_checked(
        as_bytes(text), node_keys().ml.secret_key, node_keys().ml.public_key));
}

// Copies the values that tie a receipt to its vault from the seal, so the result matches that
// vault until a test alters it. With hybrid false the ML-DSA key, its signature, the algorithm id
// and the version keep their defaults.
VaultNodeReceipt receipt_for(const VaultSelfSeal& seal, bool hybrid = true) {
  VaultNodeReceipt r;
  r.type = "zub_vault_node_receipt_v1";
  r.chain_id = seal.chain_id;
  r.vault_id = seal.vault_id;
  r.vault_pubkey = seal.vault_pubkey;
  r.header_hash = seal.header_hash;
  r.created_at = seal.created_at;
  r.issued_at = "2026-12-13T20:00:00Z";
  r.issuer_node_id = "node-7";
  r.algorithm = "node-sig-v1";
  // Signing has to come last, because a signed field that changes afterwards no longer matches the
  // signature.
  sign_receipt(r, hybrid);
  return r;
}

// Reads the header from disk each time, so checks see what was written and not a copy in memory.
// The path must name a readable vault, since both results are dereferenced without a test.
VaultHeader header_of(const fs::path& path) {
  auto file = platform::open_read_nofollow(path);
  return *vault_read_header(*file);
}

// A node that answers receipt requests from the request's own seal members.
void serve_receipts(test::TestServer& node,
                    std::function<void(VaultNodeReceipt&, bool&)> tamper = {}) {
  node.on("POST", "/api/vault/receipt",
          [tamper](const httplib::Request& req, httplib::Response& res) {
            auto request = json::read<VaultReceiptRequest>(req.body);
            if (!request) {
              res.status = 400;
              return;
            }
            // Only the five members that receipt_for reads are set. The chain id is a constant
            // here, and the other four values are echoed from the request.
            VaultSelfSeal seal;
            seal.chain_id = "zub-mainnet-1";
            seal.vault_id = request->vault_id;
            seal.vault_pubkey = request->vault_pubkey;
            seal.header_hash = request->header_hash;
            seal.created_at = request->created_at;
            VaultReceiptResponse reply{true, receipt_for(seal)};
            // Runs after signing, so a hook that edits the receipt must call sign_receipt itself
            // if the signature is still to match. Clearing ok leaves the signed receipt untouched.
            if (tamper) tamper(reply.receipt, reply.ok);
            res.set_content(json::write_compact(reply), "application/json");
          });
}

// Follows one successful request through its effects: the answer, the request as sent, the stored
// header, the sidecar, the journal and the issuer list.
TEST(VaultReceipts, RequestAttachesTheReceiptAndTrustsTheIssuer) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = testkit::copy_vault(dir);
  auto node = test::TestServer::http();
  serve_receipts(*node);
  // The extra slash checks that the base is normalised: the request path below must not start with
  // two slashes, and the issuer must be saved under the base without it.
  test::ScopedEnv url("ZUB_NODE_URL", node->base_url() + "/");

  auto status = vault_request_node_receipt(path);
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_EQ(*status, VaultReceiptStatus::verified);
  // Asserted and not just expected, because the next line indexes the first request.
  ASSERT_EQ(node->request_count(), 1u);
  const auto sent = node->requests()[0];
  EXPECT_EQ(sent.path, "/api/vault/receipt");
  EXPECT_EQ(sent.header("content-type").value_or(""), "application/json");
  // Fixes the last two members and their order, the absence of spaces, and that the request passes
  // on the seal's hybrid algorithm.
  EXPECT_TRUE(sent.body.ends_with(R"("sig_alg_id":"ed25519+mldsa65","sig_alg_version":1})"));

  const VaultHeader h = header_of(path);
  ASSERT_TRUE(h.node_receipt);
  // Checks the stored receipt again from the file. This can only give verified because the request
  // also saved the issuer; an unknown one gives issuer_unknown, as CheckRulesOneMutationEach
  // shows.
  EXPECT_EQ(vault_verify_node_receipt_sig(h, *h.node_receipt), VaultReceiptStatus::verified);
  // Attaching the receipt rewrites the header, so the sidecar hash must have been renewed to match
  // the file.
  EXPECT_TRUE(vault_verify_sidecar_strict(path));
  // A finished request leaves no journal next to the vault.
  EXPECT_FALSE(fs::exists(vault_journal_path(path)));
  const auto issuers = trusted_issuers_load();
  ASSERT_EQ(issuers.size(), 1u);
  EXPECT_EQ(issuers[0].base_url, node->base_url());
  EXPECT_EQ(issuers[0].issuer_node_id, "node-7");
  // The vault still opens, and a second request sends nothing.
  auto session = vault_unlock(path, testkit::created_vault().master, true);
  ASSERT_TRUE(session) << session.error().render();
  // The call succeeds although a receipt is already stored, and the count of 1 shows that the node
  // was not asked again.
  ASSERT_TRUE(vault_request_node_receipt(path));
  EXPECT_EQ(node->request_count(), 1u);
}

// All cases share one vault copy and one sandbox, so a write or a saved issuer from any of them
// shows up in the checks after the loop.
TEST(VaultReceipts, RequestRefusals) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = testkit::copy_vault(dir);
  std::ifstream before_in(path, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(before_in)), {});
  struct Case {
    const char* what;
    std::function<void(test::TestServer&)> setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"refused",
       [](test::TestServer& n) {
         // The receipt is correctly signed for this vault, so the false flag alone must cause the
         // refusal.
         serve_receipts(n, [](VaultNodeReceipt&, bool& ok) { ok = false; });
       },
       "vault receipt was refused, with no reason given"},
      {"404", [](test::TestServer&) {}, "ZUB node receipt endpoint returned 404 Not Found"},
      {"other header hash",
       [](test::TestServer& n) {
         serve_receipts(n, [](VaultNodeReceipt& r, bool&) {
           // Guarantees a different first character: 'a' becomes 'b', and anything else, such as
           // '3', becomes 'a'.
           r.header_hash[0] = r.header_hash[0] == 'a' ? 'b' : 'a';
           // Signed again so that the signature fits the altered hash and the mismatch with the
           // vault is what gets refused.
           sign_receipt(r, true);
         });
       },
       "ZUB node returned invalid vault receipt"},
      {"not JSON",
       [](test::TestServer& n) { n.reply("POST", "/api/vault/receipt", 200, "<html>"); },
       "failed to parse ZUB node receipt response: response body is not valid JSON"},
      {"ok without receipt",
       [](test::TestServer& n) { n.reply("POST", "/api/vault/receipt", 200, R"({"ok":true})"); },
       "failed to parse ZUB node receipt response: response body is not valid JSON: missing field "
       "`receipt`"},
  };
  for (const Case& c : cases) {
    // Each case gets a new server, so no handler carries over. The 404 case depends on this, as it
    // registers none.
    auto node = test::TestServer::http();
    c.setup(*node);
    test::ScopedEnv url("ZUB_NODE_URL", node->base_url());
    auto status = vault_request_node_receipt(path);
    ASSERT_FALSE(status) << c.what;
    // Compares only the start, which leaves room for detail after the expected text.
    EXPECT_TRUE(status.error().render().starts_with(c.error))
        << c.what << ": " << status.error().render();
  }
  // Compares the whole file byte for byte, so a refused answer may not even rewrite the header.
  std::ifstream after_in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_in)), {}), before);
  EXPECT_TRUE(trusted_issuers_load().empty());
  // A plain-http base that is not loopback is refused by the network policy, and a base with a
  // query or a fragment (the request's path would land in it) is refused: nothing sent.
  const std::pair<const char*, const char*> bases[] = {
      {"http://node.example.org",
       "ZUB_NODE_URL 'http://node.example.org': is refused: plain http:// goes only to this machine"},
      {"http://127.0.0.1:1/?q=1", "ZUB_NODE_URL 'http://127.0.0.1:1/?q=1': is refused: a server's URL takes "
                                  "no query ('?') or fragment ('#')"},
  };
  for (const auto& [base, error] : bases) {
    test::ScopedEnv remote("ZUB_NODE_URL", base);
    auto refused = vault_request_node_receipt(path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().render().starts_with(error)) << refused.error().render();
  }
}

// Runs the check directly on a header and a receipt, without a node or a file write. The sandbox
// starts with no trusted issuer, so a receipt that meets every other rule ends as issuer_unknown,
// while invalid shows that a rule failed before trust could matter.
TEST(VaultReceipts, CheckRulesOneMutationEach) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const VaultHeader h = header_of(testkit::copy_vault(dir));
  const VaultNodeReceipt good = receipt_for(*h.self_seal);
  struct Case {
    const char* what;
    std::function<void(VaultHeader&, VaultNodeReceipt&)> change;
    VaultReceiptStatus expected;
  };
  const std::vector<Case> cases = {
      {"untrusted issuer", [](VaultHeader&, VaultNodeReceipt&) {},
       VaultReceiptStatus::issuer_unknown},
      {"no seal", [](VaultHeader& x, VaultNodeReceipt&) { x.self_seal.reset(); },
       VaultReceiptStatus::unattested},
      {"type",
       [](VaultHeader&, VaultNodeReceipt& r) {
         // Signing again after the change leaves the type as the only thing wrong; otherwise a
         // stale signature would hide whether the rule works.
         r.type = "zub_vault_node_receipt_v2";
         sign_receipt(r, true);
       },
       VaultReceiptStatus::invalid},
      {"created_at",
       [](VaultHeader&, VaultNodeReceipt& r) {
         // One trailing space is enough to fail, so the time is compared as exact text and not as
         // a parsed date.
         r.created_at += " ";
         sign_receipt(r, true);
       },
       VaultReceiptStatus::invalid},
      {"vault_pubkey",
       [](VaultHeader&, VaultNodeReceipt& r) {
         r.vault_pubkey += "1";
         sign_receipt(r, true);
       },
       VaultReceiptStatus::invalid},
      {"issued_at after signing", [](VaultHeader&, VaultNodeReceipt& r) { r.issued_at = "later"; },
       VaultReceiptStatus::invalid},
      {"ML-DSA signature dropped",
       [](VaultHeader&, VaultNodeReceipt& r) { r.dilithium_signature_hex.clear(); },
       VaultReceiptStatus::invalid},
      {"sig_alg_version 2",
       [](VaultHeader&, VaultNodeReceipt& r) {
         // The new version is kept and signed, so the refusal comes from the version itself and
         // not from a broken signature.
         r.sig_alg_version = 2;
         sign_receipt(r, true);
       },
       VaultReceiptStatus::invalid},
      {"Ed25519-only receipt",
       [&](VaultHeader& x, VaultNodeReceipt& r) { r = receipt_for(*x.self_seal, false); },
       VaultReceiptStatus::issuer_unknown},
  };
  for (const Case& c : cases) {
    // Works on copies, so one case's change cannot leak into the next.
    VaultHeader x = h;
    VaultNodeReceipt r = good;
    c.change(x, r);
    EXPECT_EQ(vault_verify_node_receipt_sig(x, r), c.expected) << c.what;
  }
  // Must stay after the loop: with the issuer saved earlier, the unchanged receipt of the first
  // case would no longer be issuer_unknown. Now the same receipt becomes verified.
  ASSERT_TRUE(trusted_issuers_save(good, "http://127.0.0.1:1"));
  EXPECT_EQ(vault_verify_node_receipt_sig(h, good), VaultReceiptStatus::verified);
}

TEST(VaultReceipts, UnlockRefusesAnInvalidStoredReceipt) {
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const fs::path path = testkit::copy_vault(dir);
  VaultHeader h = header_of(path);
  VaultNodeReceipt bad = receipt_for(*h.self_seal);
  // Changed after receipt_for has signed, so the stored signatures no longer match the text.
  bad.issued_at = "changed after signing";
  auto file = platform::open_read_write_nofollow(path);
  // Taken before the header is rewritten, so the same metadata ciphertext can be put back behind
  // the new header.
  auto cts = vault_read_metadata_ciphertext(*file, h);
  h.node_receipt = bad;
  h.stored_prefix_len = 0;
  ASSERT_TRUE(vault_write_header(*file, h, cts->first, cts->second));
  file->close();
  // Renews the hash for the altered file, so that unlock stops at the receipt and not at a sidecar
  // mismatch.
  ASSERT_TRUE(vault_write_sha256_sidecar(path));
  auto session = vault_unlock(path, testkit::created_vault().master, true);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().render(), "vault node receipt is invalid or does not match this vault");
  // The attestation check gives the same error from the header alone, without the master password.
  EXPECT_EQ(vault_check_attestations(header_of(path)).error().render(),
            "vault node receipt is invalid or does not match this vault");
}

// Against the fake node's fault switches: what reaches the file is only a receipt that checks.
TEST(VaultReceipts, NodeFaults) {
  using Fault = test::FakeVaultNode::Fault;
  struct Case {
    const char* what;
    Fault fault;
    bool hybrid;
    std::string error;  // "" when accepted
  };
  const std::vector<Case> cases = {
      {"hybrid", Fault::none, true, ""},
      {"Ed25519 only", Fault::none, false, ""},
      {"503", Fault::server_error, true, "ZUB node receipt endpoint returned 503 Service Unavailable"},
      {"redirect not followed", Fault::redirect, true, "ZUB node receipt endpoint returned 302 Found"},
      {"over 2 MiB", Fault::oversize, true, "failed to parse ZUB node receipt response"},
      {"another vault id", Fault::wrong_vault_id, true, "ZUB node returned invalid vault receipt"},
      {"another vault key", Fault::wrong_vault_key, false, "ZUB node returned invalid vault receipt"},
      {"another header", Fault::wrong_header_hash, true, "ZUB node returned invalid vault receipt"},
      {"broken signature", Fault::bad_signature, true, "ZUB node returned invalid vault receipt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sandbox, vault copy and node are new for each case. The accepted cases save an issuer and a
    // receipt, which would break the empty-list and no-receipt checks of the refusals that follow.
    test::SandboxDataDir sandbox;
    test::TempDir dir;
    const fs::path path = testkit::copy_vault(dir);
    test::FakeVaultNode node;
    node.set_fault(test::FakeVaultNode::Endpoint::receipt, c.fault);
    node.set_hybrid(c.hybrid);
    test::ScopedEnv url("ZUB_NODE_URL", node.base_url());
    auto status = vault_request_node_receipt(path);
    // Read whether or not the request succeeded, because the refused cases must show that no
    // receipt reached the file.
    const VaultHeader h = header_of(path);
    if (c.error.empty()) {
      ASSERT_TRUE(status) << status.error().render();
      ASSERT_TRUE(h.node_receipt);
      // Ties the stored receipt to the key of this very node.
      EXPECT_EQ(h.node_receipt->issuer_pubkey, node.issuer_pubkey_b58());
      EXPECT_EQ(vault_verify_node_receipt_sig(h, *h.node_receipt), VaultReceiptStatus::verified);
      EXPECT_TRUE(vault_verify_sidecar_strict(path));
    } else {
      ASSERT_FALSE(status);
      EXPECT_TRUE(status.error().render().starts_with(c.error)) << status.error().render();
      EXPECT_FALSE(h.node_receipt);
      EXPECT_TRUE(trusted_issuers_load().empty());
    }
  }
}

}  // namespace
}  // namespace zub::local_vault
