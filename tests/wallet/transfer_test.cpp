/*
 * Follows a transfer from the node's chain id and nonce through the draft and the signed JSON body
 * to the node's verdict. The fake node verifies the signatures itself, so a body that merely looks
 * right is not enough. Around this path the tests change single values of a signed body, offer
 * drafts that must be refused before signing, and make the node give unusable replies. Two kinds
 * of failure are kept apart: a call that gives no result, and a reply whose accepted flag is
 * false.
 */
#include "wallet/transfer.hpp"

#include <gtest/gtest.h>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "support/fake_zub_node.hpp"
#include "vectors.hpp"

namespace zub::wallet {
namespace {

using test::wallet_vectors;

// The test framework builds a new fixture for each test, so nonces, fixed replies and recorded
// transfers do not carry over.
struct TransferTest : ::testing::Test {
  zub::test::FakeZubNode node;
  // One signer for the whole binary: deriving it is cheap, but keep one identity.
  static ZubSigner& signer() {
    // Built at first use and then handed out by reference to all callers, so a test must not alter
    // it.
    static ZubSigner s =
        *zub_signer_from_recovery_key(wallet_vectors()["wallets"][2]["recovery_key"].get<std::string>());
    return s;
  }
  static std::string from() { return signer().zub_address; }
  static std::string to() { return wallet_vectors()["wallets"][3]["zub_address"].get<std::string>(); }
};

TEST(TransferText, JoinsTheSevenValues) {
  // The order is chain, sender, recipient, amount, fee, nonce, expiry height, as plain decimals
  // joined by a bar.
  EXPECT_EQ(wallet_transfer_signing_text("zub-mainnet-1", "zub1a", "zub1b", 1500000, 5000, 8, 0),
            "zub-mainnet-1|zub1a|zub1b|1500000|5000|8|0");
  // The largest amount, 2^128 - 1, must be written out in full and not be cut to 64 bits.
  EXPECT_EQ(wallet_transfer_signing_text("c", "f", "t", ~MicroZub(0), 1, 2, 3),
            "c|f|t|340282366920938463463374607431768211455|1|2|3");
}

TEST_F(TransferTest, FullSendVerifiedByTheNode) {
  // The account has used nonce 7, so the next one to sign with is 8.
  node.set_account(from(), 7);
  auto chain = wallet_fetch_chain_id(node.base_url());
  ASSERT_TRUE(chain) << chain.error().render();
  EXPECT_EQ(*chain, "zub-testnet-7");
  auto nonce = wallet_fetch_next_nonce(node.base_url(), from());
  ASSERT_TRUE(nonce) << nonce.error().render();
  EXPECT_EQ(*nonce, 8u);

  // Amounts are counted in millionths: "1.5" becomes 1500000.
  const TransferDraft draft{*chain, from(), to(), *wallet_parse_amount("1.5", true), *nonce};
  auto body = wallet_transfer_body(draft, signer());
  ASSERT_TRUE(body) << body.error().render();
  const std::string text = json::write_generic(*body, json::Style::compact);
  // Members in ascending order, no white space.
  const char* order[] = {"\"amount_micro\":1500000", "\"chain_id\":\"zub-testnet-7\"",
                         "\"command_id\":\"wallet_transfer_" , "\"expiry_height\":0",
                         "\"fee\":5000", "\"from\":", "\"nonce\":8", "\"pk_pq\":{\"dilithium_pk_b64\"",
                         "\"ed25519_pk_b64\"", "\"public_key_b58\"", "\"sig_pq\":{\"dilithium_sig_b64\"",
                         "\"ed25519_sig_b64\"", "\"signature_b58\"", "\"to\":", "\"use_pq\":true}"};
  // The search for a piece begins where the one before it was found, so a member that comes too
  // early in the text is missed and fails the test.
  std::size_t at = 0;
  for (const char* piece : order) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found;
  }
  EXPECT_EQ(text.find(' '), std::string::npos);
  // The id is made of sender and nonce, so building the same transfer again gives the same id.
  EXPECT_EQ((*body)["command_id"], "wallet_transfer_" + from() + "_8");
  EXPECT_EQ((*body)["public_key_b58"], signer().ed25519_pubkey_b58);
  // The Ed25519 signature travels twice, in Base64 and in Base58, and both must hold the same
  // bytes.
  EXPECT_EQ(codec::base58_encode(*codec::base64_decode((*body)["sig_pq"]["ed25519_sig_b64"].get<std::string>())),
            (*body)["signature_b58"].get<std::string>());

  auto reply = wallet_transfer_submit(node.base_url(), *body);
  ASSERT_TRUE(reply) << reply.error().render();
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->accepted);
  ASSERT_EQ(node.transfers().size(), 1u);
  EXPECT_TRUE(node.transfers()[0].accepted) << node.transfers()[0].reason;
  // Accepting the transfer moves the account from 7 to 8, which is what makes the replay below
  // fail.
  EXPECT_EQ(node.account_nonce(from()), 8u);
  const auto request = node.server().requests().back();
  EXPECT_EQ(request.header("content-type"), "application/json");

  // The same body again: the nonce is used up.
  auto replay = wallet_transfer_submit(node.base_url(), *body);
  // A refusal with status 400 is still a reply, so the call succeeds and only the accepted flag
  // says no.
  ASSERT_TRUE(replay);
  EXPECT_FALSE(replay->accepted);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(replay->status, 400);
}

TEST_F(TransferTest, TamperedTransfersAreRejectedByTheNode) {
  const TransferDraft draft{"zub-testnet-7", from(), to(), 2500000, 1};
  auto body = wallet_transfer_body(draft, signer());
  ASSERT_TRUE(body);
  // The unchanged body passes first, so the refusals below can only come from the one change made
  // in each case.
  EXPECT_EQ(node.verify_transfer(*body), "");

  // Flips one bit in the middle byte. Length and encoding stay valid, so nothing but the signature
  // check can object.
  auto flip_b64 = [](std::string b64) {
    Bytes raw = *codec::base64_decode(b64);
    raw[raw.size() / 2] ^= 0x01;
    return codec::base64_encode(raw);
  };
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    const char* reason;
  } cases[] = {
      {"ed25519 signature",
       [&](nlohmann::json& b) {
         b["sig_pq"]["ed25519_sig_b64"] = flip_b64(b["sig_pq"]["ed25519_sig_b64"].get<std::string>());
         // The Base58 copy is renewed from the changed signature; without this the node would
         // report that the two copies differ.
         b["signature_b58"] = codec::base58_encode(*codec::base64_decode(b["sig_pq"]["ed25519_sig_b64"].get<std::string>()));
       },
       "ed25519 signature does not verify"},
      {"ML-DSA signature",
       [&](nlohmann::json& b) { b["sig_pq"]["dilithium_sig_b64"] = flip_b64(b["sig_pq"]["dilithium_sig_b64"].get<std::string>()); },
       "ML-DSA-65 signature does not verify"},
      {"amount", [](nlohmann::json& b) { b["amount_micro"] = 2500001; }, "ed25519 signature does not verify"},
      {"recipient", [&](nlohmann::json& b) { b["to"] = from(); }, "ed25519 signature does not verify"},
      {"base58 copy", [](nlohmann::json& b) { b["signature_b58"] = "1111"; },
       "signature_b58 and ed25519_sig_b64 differ"},
      {"chain", [](nlohmann::json& b) { b["chain_id"] = "zub-mainnet-1"; }, "wrong chain id"},
  };
  // The expected reasons also show the node's order of checks. A changed chain id would break the
  // signatures too but is reported as a wrong chain, and a changed amount is reported by the
  // Ed25519 check.
  for (const Case& c : cases) {
    // Each case works on its own copy, so changes do not add up.
    nlohmann::json changed = *body;
    c.change(changed);
    auto reply = wallet_transfer_submit(node.base_url(), changed);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_FALSE(reply->accepted) << c.what;
    EXPECT_EQ(reply->status, 400) << c.what;
    EXPECT_EQ(node.transfers().back().reason, c.reason) << c.what;
  }
  // None of the six refused transfers may use up a nonce.
  EXPECT_EQ(node.account_nonce(from()), 0u);
}

TEST_F(TransferTest, DraftChecksBeforeSigning) {
  const char* kNotZub = "recipient is not a ZUB address: zub1 followed by 40 lower-case hex digits";
  // The bar separates the values of the signing text, so one inside a value could shift the
  // others; it is refused with its own message, ahead of the address check. The amount of 2^64
  // fits the 128-bit type but is one more than 64 bits hold, hence the overflow. Swapping sender
  // and recipient gives a sender that is not the signer's address.
  struct Case {
    TransferDraft draft;
    const char* error;
  } cases[] = {
      {{"c", from(), "", 1, 1}, "recipient is required"},
      {{"c", from(), "zub1x|9", 1, 1}, "recipient must not contain '|'"},
      {{"c|d", from(), to(), 1, 1}, "chain id must not contain '|'"},
      {{"c", from(), to(), MicroZub(1) << 64, 1}, "amount overflow"},
      {{"c", to(), from(), 1, 1}, "wallet signer/address mismatch"},
      // Malformed recipients are refused before signing.
      {{"c", from(), "zub1abc", 1, 1}, kNotZub},
      {{"c", from(), "not-an-address", 1, 1}, kNotZub},
      {{"c", from(), "zub1" + std::string(40, 'A'), 1, 1}, kNotZub},
      {{"c", from(), "zub1" + std::string(41, 'a'), 1, 1}, kNotZub},
      {{"c", from(), "zubi1" + std::string(40, 'a'), 1, 1}, kNotZub},
      {{"c", from(), " " + to(), 1, 1}, kNotZub},
  };
  for (const Case& c : cases) {
    auto body = wallet_transfer_body(c.draft, signer());
    ASSERT_FALSE(body) << c.error;
    EXPECT_EQ(body.error().render(), c.error);
  }
  // The short chain id "c" is accepted when the rest is valid, so it was not the cause of the
  // failures above.
  EXPECT_TRUE(wallet_transfer_body({"c", from(), to(), 1, 1}, signer()));
}

TEST_F(TransferTest, NoSigningWithoutTheNodesChainIdAndNonce) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  } chain_cases[] = {
      {200, R"({"chain_id":12})", "chain id unavailable: reply has no text member chain_id"},
      {200, R"({"height":1})", "chain id unavailable: reply has no text member chain_id"},
      {200, R"({"chain_id":""})", "chain id unavailable: chain_id is empty"},
      {200, "[]", "chain id unavailable: reply is not a JSON object"},
      {500, "oops", "chain id unavailable: response body is not valid JSON: "},
  };
  // Only the start of the message is compared, because the JSON parser's own detail may follow it.
  for (const Case& c : chain_cases) {
    node.fix_chain_info(zub::test::FakeZubNode::FixedReply{c.status, c.body});
    auto r = wallet_fetch_chain_id(node.base_url());
    ASSERT_FALSE(r) << c.body;
    EXPECT_TRUE(r.error().render().starts_with(c.error)) << r.error().render();
  }
  // The nonce must be a non-negative JSON integer; the text "3" and the fraction 1.5 are not
  // converted. The last case is 2^64 - 1, where adding one would wrap round to 0.
  const Case nonce_cases[] = {
      {200, "not json", "account nonce unavailable: response body is not valid JSON: "},
      {200, R"({"address":"x"})", "account nonce unavailable: reply has no non-negative integer member nonce"},
      {200, R"({"nonce":null})", "account nonce unavailable: reply has no non-negative integer member nonce"},
      {200, R"({"nonce":-1})", "account nonce unavailable: reply has no non-negative integer member nonce"},
      {200, R"({"nonce":1.5})", "account nonce unavailable: reply has no non-negative integer member nonce"},
      {200, R"({"nonce":"3"})", "account nonce unavailable: reply has no non-negative integer member nonce"},
      {200, R"({"nonce":18446744073709551615})", "nonce overflow"},
  };
  for (const Case& c : nonce_cases) {
    node.fix_account(zub::test::FakeZubNode::FixedReply{c.status, c.body});
    auto r = wallet_fetch_next_nonce(node.base_url(), from());
    ASSERT_FALSE(r) << c.body;
    EXPECT_TRUE(r.error().render().starts_with(c.error)) << r.error().render();
  }
  // One less is the highest nonce that still works: 18446744073709551614 + 1 just fits into 64
  // bits.
  node.fix_account(zub::test::FakeZubNode::FixedReply{200, R"({"nonce":18446744073709551614})"});
  EXPECT_EQ(*wallet_fetch_next_nonce(node.base_url(), from()), 18446744073709551615u);

  auto refused = wallet_fetch_chain_id("http://example.com");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().render().starts_with("chain id unavailable: insecure URL"));
}

TEST_F(TransferTest, RefusalInsideA200ReplyIsNotAccepted) {
  // The "ok":false in the body outweighs the status 200, and the text is passed on unchanged for
  // the caller to show.
  node.fix_transfer(zub::test::FakeZubNode::FixedReply{200, R"({"ok":false,"error":"insufficient funds"})"});
  auto reply = wallet_transfer_submit(node.base_url(), nlohmann::json::object());
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->accepted);
  EXPECT_EQ(reply->text, R"({"ok":false,"error":"insufficient funds"})");
  // A 2xx status with a body that is not JSON counts as accepted, since it holds no refusal.
  node.fix_transfer(zub::test::FakeZubNode::FixedReply{202, "queued"});
  reply = wallet_transfer_submit(node.base_url(), nlohmann::json::object());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->accepted);
}

}  // namespace
}  // namespace zub::wallet
