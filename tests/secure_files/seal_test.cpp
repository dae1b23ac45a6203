/*
 * Checks how content is sealed into a bundle and opened again, once with a random key handed over
 * as text and once for a recipient's X25519 key. Most openings first pass the bundle through its
 * encoded file form, so a field lost in encoding shows up as a failed opening. Failures are
 * compared by error text, which pins the step that refused as well as the refusal itself. The
 * remaining tests cover decrypting to disk, the size limit, the accepted spellings of a key and
 * the exact key derivation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/text.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/x25519.hpp"
#include "secure_files/seal.hpp"
#include "support/env.hpp"
#include "fixture.hpp"
#include "secure_files/opened.hpp"

namespace zub::secure_files {
namespace {

using testing::error_of;

// The control bytes and 0xff, which never occurs in UTF-8, make the content binary: a step that
// treated it as text would change it.
const std::string kContent = "quarterly figures\n\x01\x02\xff the end";

// Uses EXPECT because gtest's ASSERT macros return without a value and so don't compile in a
// function that returns one. The path's folders should not reach the bundle: the round trip
// expects only "figures.csv".
SymmetricSeal seal_text(std::string_view text, bool one_time = false) {
  auto s = secure_file_seal_symmetric(as_bytes(text), "/tmp/in/figures.csv", std::nullopt, one_time);
  EXPECT_TRUE(s) << error_of(s);
  return std::move(*s);
}

// The bundle as it comes back from disk, so every opening below goes through the file form.
SecureFileBundle through_file(const SecureFileBundle& b) {
  auto file = secure_file_bundle_encode(b);
  EXPECT_TRUE(file);
  auto back = secure_file_bundle_decode(*file);
  EXPECT_TRUE(back) << error_of(back);
  return std::move(*back);
}

using test::opened;

TEST(SecureFileSymmetric, RoundTripWithEveryAcceptedKeyText) {
  SymmetricSeal s = seal_text(kContent);
  const SecureFileBundle b = through_file(s.bundle);
  EXPECT_TRUE(std::holds_alternative<SymmetricMode>(b.mode));
  EXPECT_EQ(b.file_name, "figures.csv");
  EXPECT_EQ(b.file_size, kContent.size());
  EXPECT_FALSE(b.self_destruct_after_failed_attempts.has_value());
  // A 32-byte key in unpadded base64: 30 bytes give 40 characters and the last 2 give 3 more, 43
  // in all.
  EXPECT_EQ(s.key_text.size(), 43u);
  EXPECT_EQ(b.ciphertext_b64.find(kContent), std::string::npos);

  const std::string key(s.key_text.text());
  // Blanks around the key are dropped, and so is everything up to the last '#', so a whole pasted
  // link works. The base64url alphabet has no '#', so the cut can't fall inside a key.
  for (const std::string& typed : {key, "  " + key + "\t", "https://relay.example/r/abc#" + key,
                                   "x#y#" + key + " "})
    EXPECT_EQ(opened(secure_file_open_symmetric(b, typed)), kContent) << typed;

  // A one-time seal carries a limit of 3 failed attempts; the ordinary seal above carries none.
  EXPECT_EQ(*seal_text("x", true).bundle.self_destruct_after_failed_attempts, 3);
}

TEST(SecureFileSymmetric, WrongKeysAndTamperingAreRefused) {
  SymmetricSeal s = seal_text(kContent);
  const std::string key(s.key_text.text());
  SymmetricSeal other = seal_text(kContent);

  struct Case {
    std::string name;
    SecureFileBundle bundle;
    std::string key;
    std::string expect;
  };
  // Each call changes a fresh copy, so one case's damage never reaches the next.
  auto tamper = [&](auto change) {
    SecureFileBundle b = through_file(s.bundle);
    change(b);
    return b;
  };
  // Decoded once and copied inside each lambda. Flipping bits in the raw bytes and encoding again
  // keeps the base64 valid, so the refusal comes from decryption and not from decoding.
  Bytes ct = *codec::base64_decode(s.bundle.ciphertext_b64);
  // The two hash cases keep the right key and an intact ciphertext, so decryption succeeds and
  // only the later hash comparison can refuse. The upper-case one shows that the hash is compared
  // as exact text. The 31-byte key is well-formed base64url, so it gets as far as the length
  // check.
  const std::vector<Case> cases = {
      {"padded key", through_file(s.bundle), key + "=", "bad base64url file key: "},
      {"31-byte key", through_file(s.bundle), codec::base64url_encode(Bytes(31, 1)), "bad symmetric file key length"},
      {"another bundle's key", through_file(s.bundle), std::string(other.key_text.text()), "symmetric decrypt failed"},
      {"flipped ciphertext byte", tamper([&](auto& b) { Bytes c = ct; c[3] ^= 1; b.ciphertext_b64 = codec::base64_encode(c); }),
       key, "symmetric decrypt failed"},
      {"flipped tag byte", tamper([&](auto& b) { Bytes c = ct; c.back() ^= 0x80; b.ciphertext_b64 = codec::base64_encode(c); }),
       key, "symmetric decrypt failed"},
      {"other nonce", tamper([&](auto& b) { b.nonce_b64 = codec::base64_encode(Bytes(24, 0)); }), key, "symmetric decrypt failed"},
      {"upper-case hash", tamper([&](auto& b) { for (char& c : b.content_hash_hex) c = static_cast<char>(std::toupper(c)); }),
       key, "content hash mismatch: file corrupted or tampered"},
      {"other content hash", tamper([&](auto& b) { b.content_hash_hex = std::string(64, '0'); }), key,
       "content hash mismatch: file corrupted or tampered"},
  };
  for (const Case& c : cases) {
    std::string got = opened(secure_file_open_symmetric(c.bundle, c.key));
    // Only the start is compared, since the decoder's own detail follows "bad base64url file key:
    // ".
    EXPECT_TRUE(got.starts_with("ERR " + c.expect)) << c.name << ": " << got;
  }
  // file_size is informational: a wrong one still opens.
  EXPECT_EQ(opened(secure_file_open_symmetric(tamper([](auto& b) { b.file_size = 1; }), key)), kContent);
}

TEST(SecureFileSymmetric, DecryptWritesOnlyANewFile) {
  zub::test::TempDir dir;
  SymmetricSeal s = seal_text(kContent);
  const std::string key(s.key_text.text());
  ASSERT_TRUE(secure_file_decrypt(s.bundle, nullptr, dir / "out.csv", key));
  EXPECT_EQ(testing::read_text(dir / "out.csv"), kContent);

  const auto existing = dir.write("keep.csv", "mine");
  Status again = secure_file_decrypt(s.bundle, nullptr, existing, key);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().render().starts_with("failed to write decrypted file: " + existing.string()))
      << again.error().render();
  EXPECT_EQ(testing::read_text(existing), "mine");

  // A valid key from another seal: decryption has to fail before the output is created, so not
  // even an empty file may appear.
  Status wrong = secure_file_decrypt(s.bundle, nullptr, dir / "never.csv", std::string(seal_text("y").key_text.text()));
  EXPECT_FALSE(wrong);
  EXPECT_FALSE(std::filesystem::exists(dir / "never.csv"));
}

TEST(SecureFileSymmetric, ContentTheReaderWouldRefuseIsNotSealed) {
  // Base64 inside the JSON grows the text by a third: 48 MiB of content is past the 64 MiB the
  // reader accepts, so sealing refuses it rather than writing a bundle nobody can open.
  std::string big(48u << 20, 'z');
  // 50331648 bytes become exactly 67108864 base64 characters, which is 64 MiB already, so the JSON
  // around them tips it over.
  auto refused = secure_file_seal_symmetric(as_bytes(big), "big.bin", std::nullopt, false);
  EXPECT_EQ(error_of(refused), "file too large for a secure file bundle: 50331648 bytes");
  // The limit is the reader's: a record whose JSON is exactly 64 MiB passes, one byte more not.
  SecureFileBundle b = seal_text("x").bundle;
  // The bytes of JSON around the ciphertext. 'A' needs no escaping, so each one adds exactly one
  // byte and the total can be set to the limit precisely.
  const std::size_t shell = json::write_compact(b).size() - b.ciphertext_b64.size();
  b.ciphertext_b64.assign(kBundleReadCap - shell, 'A');
  EXPECT_TRUE(secure_file_check_sealable(b));
  b.ciphertext_b64.push_back('A');
  EXPECT_FALSE(secure_file_check_sealable(b));
}

TEST(SecureFileRecipient, RoundTripForEveryKeyTextForm) {
  const profile::MainProfile alice = testing::profile_of(21);
  const profile::MainProfile mallory = testing::profile_of(22);
  Bytes pub = *codec::base64_decode(alice.node_id);
  ASSERT_EQ(pub.size(), 32u);
  const std::vector<std::string> forms = {
      secure_file_encryption_key_text(pub), " " + codec::base58_encode(pub) + " ", codec::base64_encode(pub),
      codec::base64url_encode(pub)};
  for (const std::string& typed : forms) {
    auto b = secure_file_seal_for_recipient(as_bytes(kContent), "a/b/notes.txt", typed, std::nullopt);
    ASSERT_TRUE(b) << typed << ": " << error_of(b);
    SecureFileBundle back = through_file(*b);
    const auto& mode = std::get<RecipientMode>(back.mode);
    std::string trimmed(codec::trim(typed));
    // The hint is cut from the text as typed, after trimming, so the same key gives a different
    // hint for each spelling.
    EXPECT_EQ(mode.recipient_zub_hint, trimmed.substr(0, 12));
    EXPECT_EQ(opened(secure_file_open_for_recipient(back, alice)), kContent) << typed;
    EXPECT_EQ(opened(secure_file_open_for_recipient(back, mallory)), "ERR recipient decrypt failed");
    // A new folder for each pass, because decrypting refuses an existing file. The key text is
    // empty since the profile supplies the secret.
    zub::test::TempDir dir;
    EXPECT_TRUE(secure_file_decrypt(back, &alice, dir / "n.txt", ""));
  }
  // The hint of the "zubfile1" form is the prefix and four base58 characters.
  EXPECT_EQ(forms[0].substr(0, 12), "zubfile1" + codec::base58_encode(pub).substr(0, 4));
}

TEST(SecureFileRecipient, KeyTextDecoding) {
  Bytes k32(32, 0x42);
  struct Case {
    std::string text;
    std::string expect;  // "" = decodes to k32
  };
  // The 31-byte case is valid base58 behind the prefix, so it fails on length, while text that is
  // no encoding at all gets the other error.
  const std::vector<Case> cases = {
      {"zubfile1" + codec::base58_encode(k32), ""},
      {codec::base58_encode(k32), ""},
      {codec::base64_encode(k32), ""},
      {"zubfile1" + codec::base58_encode(Bytes(31, 1)), "bad X25519 key length"},
      {"!!not a key!!", "bad X25519 key encoding: "},
      {"", "bad X25519 key length"},
  };
  for (const Case& c : cases) {
    auto r = secure_file_decode_x25519_key(c.text);
    if (c.expect.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << error_of(r);
      EXPECT_EQ(Bytes(r->view().begin(), r->view().end()), k32);
    } else {
      EXPECT_TRUE(error_of(r).starts_with(c.expect)) << c.text << ": " << error_of(r);
    }
  }
  // The recipient flow refuses an unusable key before sealing anything.
  auto bad = secure_file_seal_for_recipient(as_bytes(kContent), "x", "zubfile1", std::nullopt);
  // The prefix alone, with no key behind it.
  EXPECT_FALSE(bad);
}

TEST(SecureFileRecipient, FileKeyIsHkdfOfTheX25519SharedSecret) {
  // Reopen the bundle by hand from the recipient's secret: X25519, HKDF-SHA-256 without salt and
  // with info "zub-secure-file-v1", XChaCha20-Poly1305 without associated data.
  const profile::MainProfile alice = testing::profile_of(23);
  auto b = secure_file_seal_for_recipient(as_bytes(kContent), "f", alice.node_id, std::nullopt);
  ASSERT_TRUE(b);
  Bytes eph = *codec::base58_decode(std::get<RecipientMode>(b->mode).ephemeral_pub_b58, 64);
  auto secret = codec::base64_decode_secret(alice.node_privkey.text());
  ASSERT_TRUE(secret);
  // The recipient's secret with the ephemeral public key gives the same value as the sealer's
  // ephemeral secret with the recipient's public key.
  auto shared = crypto::x25519(*secret, eph);
  ASSERT_TRUE(shared);
  // HKDF defines a missing salt as a hash length of zeros, 32 for SHA-256. A round trip would
  // still pass if sealing and opening both changed the info text; this derivation would not, so it
  // guards bundles already written.
  auto key = crypto::hkdf_sha256(*shared, Bytes(32, 0), as_bytes("zub-secure-file-v1"), 32);
  ASSERT_TRUE(key);
  auto plain = crypto::xchacha20poly1305_open(*key, *codec::base64_decode(b->nonce_b64), {},
                                              *codec::base64_decode(b->ciphertext_b64));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text(), kContent);
}

}  // namespace
}  // namespace zub::secure_files
