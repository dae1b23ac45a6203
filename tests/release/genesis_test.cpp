/*
 * Tests the check of a genesis file against a signature bundle and the public keys a build pins
 * for Ed25519, ML-DSA-65 and SLH-DSA-128s. The committed vectors supply one good set of inputs,
 * and the table test spoils copies of it and compares the rendered error, which also fixes the
 * order in which the checks run. The remaining tests go below and above that level: to the strict
 * hex decoder, and to the entry point that reads both files from disk under a size cap.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "crypto/ed25519.hpp"
#include "release/genesis.hpp"
#include "support/env.hpp"

namespace zub::release {
namespace {

// Binary mode keeps the bytes as committed, which matters because the genesis hash is taken over
// them. A file that can't be opened gives an empty string here; for the JSON vectors the parse
// that follows then throws.
std::string read_vector(std::string_view name) {
  std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/genesis/" + std::string(name),
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

GenesisAnchor fixture_anchor() {
  // `at` throws on an absent member, so an incomplete vector stops the test instead of turning
  // into an empty pin.
  const auto doc = nlohmann::json::parse(read_vector("anchor.json"));
  return {doc.at("ed25519_pubkey_hex").get<std::string>(), doc.at("mldsa65_pubkey_hex").get<std::string>(),
          doc.at("slhdsa128s_pubkey_hex").get<std::string>()};
}

// Flips the lowest bit of the hex digit at `index`.
std::string flip_digit(std::string hex, std::size_t index) {
  const std::string digits = "0123456789abcdef";
  // For example 'a' is at position 10, and 10 ^ 1 = 11 gives 'b'; '0' and '1' swap in the same
  // way. The digit must be lower-case hex and `index` inside the text. The result keeps its length
  // and stays canonical hex, so form checks still pass and the damage shows only where the value
  // is used.
  hex[index] = digits[digits.find(hex[index]) ^ 1];
  return hex;
}

// GoogleTest builds a new object for each test, so the vectors are read again every time and no
// test sees another's changes.
class GenesisVerifyTest : public ::testing::Test {
 protected:
  const std::string genesis = read_vector("genesis.json");
  const nlohmann::ordered_json bundle =
      nlohmann::ordered_json::parse(read_vector("genesis_signatures.json"));
  const GenesisAnchor anchor = fixture_anchor();

  // Folds success and failure into one text. An edit that goes unnoticed then shows up as "ok "
  // plus the hash in the failure output, instead of as a bare false.
  std::string verify(const std::string& g, const nlohmann::ordered_json& b, const GenesisAnchor& a) {
    auto r = genesis_signatures_verify_bytes(as_bytes(g), b.dump(2), a);
    return r ? "ok " + r->genesis_hash : r.error().render();
  }
};

TEST_F(GenesisVerifyTest, TheCommittedFixtureVerifies) {
  // The bundle goes in compact here and indented in `verify`, so its layout must not matter,
  // unlike that of the genesis bytes.
  auto r = genesis_signatures_verify_bytes(as_bytes(genesis), bundle.dump(), anchor);
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_TRUE(r->verified);
  EXPECT_EQ(r->domain, "zub-genesis-anchor-v1");
  EXPECT_EQ(r->genesis_hash, bundle["genesis_hash_hex"].get<std::string>());
  // The exact length would reveal a separator or line break slipping into the signed message.
  EXPECT_EQ(genesis_signed_message(r->genesis_hash).size(), 86u);
}

TEST_F(GenesisVerifyTest, EachFaultGivesItsCode) {
  using Edit = std::function<void(std::string&, nlohmann::ordered_json&, GenesisAnchor&)>;
  const auto other_ed = crypto::ed25519_keypair_from_seed(Bytes(32, 7)).value();
  const std::string other_ed_hex = codec::hex_encode(other_ed.public_key);
  // Signs the genuine message, so this signature is valid under its own key and the case that uses
  // it can fail only on the pin.
  const std::string other_ed_sig = codec::hex_encode(
      crypto::ed25519_sign(other_ed.secret_key,
                           as_bytes(genesis_signed_message(bundle["genesis_hash_hex"].get<std::string>())))
          .value());
  struct Case {
    const char* name;
    Edit edit;
    // A text ending in ": " is compared as a prefix, any other one in full.
    std::string expected;
  };
  // The first case adds only white space at the end of the genesis text and still expects a hash
  // mismatch: the raw bytes are hashed, not the parsed JSON.
  const std::vector<Case> cases = {
      {"one more line break", [](auto& g, auto&, auto&) { g += "\n"; }, "GENESIS_SIG_HASH_MISMATCH"},
      {"upper-case hash",
       [](auto&, auto& b, auto&) {
         std::string h = b["genesis_hash_hex"].template get<std::string>();
         // The cast is needed because `toupper` is undefined for negative `char` values. The hash
         // keeps its numeric value, so the refusal concerns spelling and comes before any
         // comparison with the computed hash.
         for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         b["genesis_hash_hex"] = h;
       },
       "GENESIS_SIG_NON_CANONICAL_HASH: genesis_hash_hex"},
      {"schema and domain wrong",
       [](auto&, auto& b, auto&) {
         // Two faults at once: the schema error has to win, which puts that check ahead of the
         // domain check.
         b["schema"] = "zub_genesis_signatures_v2";
         b["domain"] = "other";
       },
       "GENESIS_SIG_SCHEMA_UNSUPPORTED"},
      {"domain", [](auto&, auto& b, auto&) { b["domain"] = "zub-genesis-anchor-v2"; },
       "GENESIS_SIG_DOMAIN_MISMATCH"},
      {"hash alg", [](auto&, auto& b, auto&) { b["hash_alg"] = "sha256"; },
       "GENESIS_SIG_HASH_ALG_UNSUPPORTED"},
      {"message format", [](auto&, auto& b, auto&) { b["message_format"] = "raw"; },
       "GENESIS_SIG_MESSAGE_FORMAT_UNSUPPORTED"},
      {"alg version 2 fails before any key",
       [](auto&, auto& b, auto&) {
         b["signatures"]["mldsa65"]["alg_version"] = 2;
         // "zz" is not hex, yet the expected error is about mldsa65's version. Algorithm ids and
         // versions must therefore be checked before the Ed25519 key is decoded.
         b["signatures"]["ed25519"]["pubkey_hex"] = "zz";
       },
       "GENESIS_SIG_ALG_UNSUPPORTED: mldsa65 got mldsa65/2"},
      {"slh alg id", [](auto&, auto& b, auto&) { b["signatures"]["slhdsa128s"]["alg_id"] = "slhdsa"; },
       "GENESIS_SIG_ALG_UNSUPPORTED: slhdsa128s got slhdsa/1"},
      {"upper-case ed25519 key",
       [](auto&, auto& b, auto&) {
         std::string k = b["signatures"]["ed25519"]["pubkey_hex"].template get<std::string>();
         for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         // These are still the pinned key's bytes, so the refusal must come from the spelling and
         // not from the pin.
         b["signatures"]["ed25519"]["pubkey_hex"] = k;
       },
       "GENESIS_SIG_NON_CANONICAL_HEX: ed25519 pubkey"},
      {"empty ML-DSA signature",
       [](auto&, auto& b, auto&) { b["signatures"]["mldsa65"]["signature_hex"] = ""; },
       "GENESIS_SIG_FIELD_MISSING: ML-DSA-65 signature"},
      {"no SLH-DSA member",
       [](auto&, auto& b, auto&) { b["signatures"].erase("slhdsa128s"); },
       "GENESIS_SIG_BUNDLE_MALFORMED: "},
      {"a valid signature by an unpinned key",
       [&](auto&, auto& b, auto&) {
         b["signatures"]["ed25519"]["pubkey_hex"] = other_ed_hex;
         b["signatures"]["ed25519"]["signature_hex"] = other_ed_sig;
       },
       "GENESIS_SIG_PUBKEY_NOT_PINNED: ed25519"},
      {"damaged Ed25519 signature",
       [](auto&, auto& b, auto&) {
         // Digit 10 is the upper half of byte 5, so that byte changes by 0x10 while length and
         // spelling stay valid. The two cases below do the same to the other signatures.
         b["signatures"]["ed25519"]["signature_hex"] =
             flip_digit(b["signatures"]["ed25519"]["signature_hex"].template get<std::string>(), 10);
       },
       "GENESIS_SIG_ED25519_INVALID: "},
      {"damaged ML-DSA signature",
       [](auto&, auto& b, auto&) {
         b["signatures"]["mldsa65"]["signature_hex"] =
             flip_digit(b["signatures"]["mldsa65"]["signature_hex"].template get<std::string>(), 100);
       },
       "GENESIS_SIG_MLDSA_INVALID"},
      {"damaged SLH-DSA signature",
       [](auto&, auto& b, auto&) {
         b["signatures"]["slhdsa128s"]["signature_hex"] =
             flip_digit(b["signatures"]["slhdsa128s"]["signature_hex"].template get<std::string>(), 5000);
       },
       "GENESIS_SIG_SLHDSA_INVALID"},
      {"anchor pins another SLH-DSA key",
       [](auto&, auto&, auto& a) { a.slhdsa128s_hex = flip_digit(a.slhdsa128s_hex, 0); },
       "GENESIS_SIG_PUBKEY_NOT_PINNED: slhdsa128s"},
      {"a build that pins nothing",
       [](auto&, auto&, auto& a) { a = GenesisAnchor{}; },
       "GENESIS_SIG_FIELD_MISSING: trusted ed25519 pubkey"},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case, so that no edit carries over into the next one.
    std::string g = genesis;
    nlohmann::ordered_json b = bundle;
    GenesisAnchor a = anchor;
    c.edit(g, b, a);
    const std::string got = verify(g, b, a);
    if (c.expected.ends_with(": "))
      EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(GenesisHexDecodeTest, OnlyExactLowerCaseHex) {
  // The last argument counts bytes, so 2 asks for four digits. Empty text is reported as missing,
  // not as bad hex. "0xab" has the right length and fails only because of its 'x'.
  EXPECT_EQ(genesis_hex_decode("k", "", 2).error().render(), "GENESIS_SIG_FIELD_MISSING: k");
  EXPECT_EQ(genesis_hex_decode("k", "abc", 2).error().render(), "GENESIS_SIG_NON_CANONICAL_HEX: k");
  EXPECT_EQ(genesis_hex_decode("k", "ABCD", 2).error().render(), "GENESIS_SIG_NON_CANONICAL_HEX: k");
  EXPECT_EQ(genesis_hex_decode("k", "0xab", 2).error().render(), "GENESIS_SIG_NON_CANONICAL_HEX: k");
  EXPECT_EQ(genesis_hex_decode("k", "abcd", 2).value(), (Bytes{0xab, 0xcd}));
}

TEST(GenesisFilesTest, ReadsWithCapsAndNamesTheFile) {
  zub::test::TempDir dir;
  const auto g = dir.write("genesis.json", read_vector("genesis.json"));
  const auto s = dir.write("sigs.json", read_vector("genesis_signatures.json"));
  EXPECT_TRUE(genesis_signatures_verify(g, s, fixture_anchor()));
  EXPECT_TRUE(genesis_signatures_verify(g, dir / "none.json", fixture_anchor())
                  .error()
                  .render()
                  .starts_with("cannot read signatures " + (dir / "none.json").string() + ": "));
  // One byte over the cap, and only spaces: the error has to be about size, not about JSON.
  const auto big = dir.write("big.json", std::string(kGenesisSignaturesCap + 1, ' '));
  const std::string err = genesis_signatures_verify(g, big, fixture_anchor()).error().render();
  EXPECT_TRUE(err.starts_with("cannot read signatures ")) << err;
  EXPECT_NE(err.find("too large"), std::string::npos) << err;
  // The signature file is good and only the genesis path doesn't exist, so the message must name
  // the genesis side.
  EXPECT_TRUE(genesis_signatures_verify(dir / "g", s, fixture_anchor())
                  .error()
                  .render()
                  .starts_with("cannot read genesis "));
}

}  // namespace
}  // namespace zub::release
