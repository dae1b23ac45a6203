/*
 * Checks sealing, parsing and opening of the encrypted envelope for several record kinds. The kind
 * is a template argument that selects the algorithm name, the checks made on opening and the
 * wording of errors. The tests seal a text, parse it back into a document, alter single fields and
 * open it again, comparing the exact error. This pins the order of the checks: version and
 * algorithm, then nonce, then ciphertext, then decryption.
 */
#include <gtest/gtest.h>

#include "codec/base64.hpp"
#include "fixture.hpp"
#include "profile/envelope.hpp"

namespace zub::profile {
namespace {

using testing::error_of;
using Burner = EnvelopeDoc<EnvelopeKind::burner_profile>;
using Notes = EnvelopeDoc<EnvelopeKind::notes>;

secure_mem::LockedSecret32 key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return secure_mem::locked_secret32_new(bytes);
}

// Seals and parses back, which gives the tests a valid document whose fields they can alter before
// opening it.
template <EnvelopeKind K>
EnvelopeDoc<K> sealed(const secure_mem::LockedSecret32& key, std::string_view plain) {
  auto text = envelope_seal<K>(key.view(), as_bytes(plain));
  EXPECT_TRUE(text);
  auto doc = envelope_parse<K>(*text);
  EXPECT_TRUE(doc) << error_of(doc);
  return *doc;
}

TEST(Envelope, SealsPrettyAndOpens) {
  const auto key = key_of(1);
  auto text = envelope_seal<EnvelopeKind::notes>(key.view(), as_bytes("hello"));
  ASSERT_TRUE(text);
  auto doc = envelope_parse<EnvelopeKind::notes>(*text);
  ASSERT_TRUE(doc);
  // Nonce and ciphertext differ on every run, so they are taken from the parsed document; field
  // order, indentation and the missing final newline are fixed.
  EXPECT_EQ(*text, "{\n  \"version\": 1,\n  \"alg\": \"xchacha20poly1305+mainprofile-hkdf+zub-notes-v1\",\n"
                   "  \"nonce_b64\": \"" + doc->nonce_b64 + "\",\n  \"ciphertext_b64\": \"" +
                       doc->ciphertext_b64 + "\"\n}");
  // 24 nonce bytes fill 32 base64url characters exactly (24 / 3 * 4), without padding.
  EXPECT_EQ(doc->nonce_b64.size(), 32u);
  auto plain = envelope_open(*doc, key.view());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text(), "hello");

  // A second sealing draws a new nonce.
  const Notes again = sealed<EnvelopeKind::notes>(key, "hello");
  EXPECT_NE(again.nonce_b64, doc->nonce_b64);
  EXPECT_NE(again.ciphertext_b64, doc->ciphertext_b64);
  EXPECT_EQ(envelope_open(again, key.view())->text(), "hello");

  // The tag alone for an empty plaintext.
  EXPECT_EQ(sealed<EnvelopeKind::notes>(key, "").ciphertext_b64.size(), 22u);
}

TEST(Envelope, OpeningChecksInOrder) {
  const auto key = key_of(1);
  const Burner good = sealed<EnvelopeKind::burner_profile>(key, "{}");
  const std::string nonce = good.nonce_b64;
  const Bytes raw_nonce = *codec::base64url_decode(nonce);
  std::string flipped = good.ciphertext_b64;
  // Picks a different letter that is still in the alphabet, so the text decodes and the
  // authentication tag has to catch the change.
  flipped[3] = flipped[3] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::uint8_t version;
    std::string alg, nonce, ct;
    std::string error;
  };
  const std::string alg(kBurnerAlg);
  // The first two cases carry "!" as nonce and ciphertext, which would fail to decode, so their
  // error shows that version and algorithm are checked first. Symbols 43 and 47 are '+' and '/',
  // which base64url does not use. "AAAA" decodes to 3 bytes, less than the 16-byte tag.
  const std::vector<Case> cases = {
      {"version 2", 2, alg, "!", "!", "unsupported burner profile encryption envelope"},
      {"alg of another case", 1, "XChaCha20poly1305+mainprofile-hkdf-v1", "!", "!",
       "unsupported burner profile encryption envelope"},
      {"padded nonce", 1, alg, nonce + "=", good.ciphertext_b64,
       "bad burner profile nonce: Invalid padding"},
      {"standard alphabet", 1, alg, "+" + nonce.substr(1), good.ciphertext_b64,
       "bad burner profile nonce: Invalid symbol 43, offset 0."},
      {"23-byte nonce", 1, alg, codec::base64url_encode(ByteView(raw_nonce).first(23)),
       good.ciphertext_b64, "bad burner profile nonce length"},
      {"25-byte nonce", 1, alg, codec::base64url_encode(Bytes(25, 1)), good.ciphertext_b64,
       "bad burner profile nonce length"},
      {"ciphertext not base64url", 1, alg, nonce, "a/b",
       "bad burner profile ciphertext: Invalid symbol 47, offset 1."},
      {"flipped ciphertext", 1, alg, nonce, flipped, "wrong main profile for burner profile"},
      {"short ciphertext", 1, alg, nonce, "AAAA", "wrong main profile for burner profile"},
  };
  for (const Case& c : cases) {
    Burner doc{c.version, c.alg, c.nonce, c.ct};
    EXPECT_EQ(error_of(envelope_open(doc, key.view())), c.error) << c.name;
  }
  // A wrong key and a changed ciphertext both fail the same tag check, so they share one message.
  EXPECT_EQ(error_of(envelope_open(good, key_of(2).view())), "wrong main profile for burner profile");
}

TEST(Envelope, ShareStatesCheckTheVersionOnly) {
  const auto key = key_of(1);
  auto doc = sealed<EnvelopeKind::share_state>(key, "{}");
  doc.alg = "anything";
  // Opening succeeds with a changed alg, so for this kind the field is neither compared nor bound
  // into the decryption.
  EXPECT_TRUE(envelope_open(doc, key.view()));
  doc.version = 3;
  EXPECT_EQ(error_of(envelope_open(doc, key.view())), "unsupported share state version");
  auto request = sealed<EnvelopeKind::share_request>(key, "{}");
  EXPECT_EQ(error_of(envelope_open(request, key_of(2).view())), "share request state decrypt failed");
}

TEST(Envelope, ReaderNamesItsRecord) {
  EXPECT_EQ(error_of(envelope_parse<EnvelopeKind::notes>("1")),
            "invalid type: integer `1`, expected struct EncryptedNotesFile at line 1 column 1");
  // Missing elements are noticed at the closing bracket, which is column 7 here; the object below
  // likewise ends at column 39.
  EXPECT_EQ(error_of(envelope_parse<EnvelopeKind::cloud_settings>("[1,\"a\"]")),
            "invalid length 2, expected struct EncryptedCloudSettingsFile with 4 elements at line 1 column 7");
  EXPECT_EQ(error_of(envelope_parse<EnvelopeKind::burner_profile>(R"({"version":1,"alg":"a","nonce_b64":"n"})")),
            "missing field `ciphertext_b64` at line 1 column 39");
  // Extra members are skipped.
  auto doc = envelope_parse<EnvelopeKind::share_state>(
      R"({"extra":{"x":1},"version":1,"alg":"a","nonce_b64":"n","ciphertext_b64":"c"})");
  EXPECT_TRUE(doc) << error_of(doc);
}

}  // namespace
}  // namespace zub::profile
