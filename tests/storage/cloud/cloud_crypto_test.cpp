// The cloud ciphertext, the key texts and the two master-key wraps, checked against independent
// computations of the same agreement (X25519 / ML-KEM) and of the BLAKE3 wrap key.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "crypto/aead.hpp"
#include "crypto/blake3.hpp"
#include "crypto/mlkem768.hpp"
#include "crypto/x25519.hpp"
#include "storage/cloud/cloud_crypto.hpp"
#include "support/env.hpp"

namespace zub::storage {
namespace {

// Checks the cloud encryption layer from the outside: sealed data, recovery key texts, and the
// "classic" and "pq" wraps of a master key. Round trips alone would miss a format change made on
// both the sealing and the opening side, so the ciphertext layout and the classic wrap are also
// opened here with the raw primitives. Deterministic master keys from fixed_key feed the seal and
// wrap calls, and the opened result is compared with the same key. Failures are compared as
// rendered text through crypto_err, which makes the exact error wording part of what these tests
// hold fixed.
template <class T>
std::string crypto_err(const Result<T>& r) {
  return r ? std::string("ok") : r.error().render();
}

// Fills the key with consecutive bytes starting at fill, so fixed_key(1) is 1, 2, ... 32 and
// fixed_key(9) is 9 ... 40. Different fills therefore give different keys, and a failure repeats
// exactly.
secure_mem::LockedSecret32 fixed_key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(fill + i);
  return secure_mem::locked_secret32_new(k);
}

// For calls that must take their secret from a file: being asked at all fails the test, and the
// returned error ends the call instead of supplying a key.
SecretPrompt no_prompt() {
  return [](std::string_view) -> Result<SecretBytes> {
    ADD_FAILURE() << "unexpected prompt";
    return fail("cancelled");
  };
}

TEST(CloudCiphertext, SealsOpensAndRefusesAnyChangedByte) {
  auto key = fixed_key(1);
  auto empty = cloud_ciphertext_seal(key.view(), {});
  ASSERT_TRUE(empty);
  // With no plaintext only the fixed parts remain: 8 bytes of magic, 24 of nonce and the 16-byte
  // Poly1305 tag, 48 in all.
  EXPECT_EQ(empty->size(), 48u);
  EXPECT_EQ(cloud_ciphertext_open(key.view(), *empty)->size(), 0u);

  const std::string text = "archive bytes";
  auto a = *cloud_ciphertext_seal(key.view(), as_bytes(text));
  auto b = *cloud_ciphertext_seal(key.view(), as_bytes(text));
  EXPECT_NE(a, b);  // fresh nonce each time
  EXPECT_EQ(cloud_ciphertext_open(key.view(), a)->text(), text);
  // Independent check of the layout: magic, 24-byte nonce, XChaCha20-Poly1305 of the rest.
  auto direct = crypto::xchacha20poly1305_open(key.view(), ByteView(a).subspan(8, 24), {}, ByteView(a).subspan(32));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->text(), text);

  // One bit is flipped at each position in turn. The first 8 bytes are the magic, so damage there
  // is reported as a foreign format; from byte 8 on, nonce, ciphertext and tag all end in the same
  // authentication failure.
  for (std::size_t i = 0; i < a.size(); ++i) {
    Bytes changed = a;
    changed[i] ^= 0x40;
    EXPECT_EQ(crypto_err(cloud_ciphertext_open(key.view(), changed)),
              i < 8 ? "downloaded object is not ZUB cloud ciphertext"
                    : "cloud archive decrypt failed: wrong recovery key or corrupted data")
        << i;
  }
  // One byte below the 48-byte minimum, with the magic intact, so only the length can cause the
  // refusal.
  EXPECT_EQ(crypto_err(cloud_ciphertext_open(key.view(), ByteView(*empty).first(47))),
            "downloaded object is not ZUB cloud ciphertext");
  EXPECT_EQ(crypto_err(cloud_ciphertext_open(fixed_key(9).view(), a)),
            "cloud archive decrypt failed: wrong recovery key or corrupted data");
}

TEST(CloudKeyText, AcceptsBase58AndHexFormsOfTheSameKey) {
  Bytes key(32);
  // Byte 0 is 0, which makes the hex text begin with "00". The digit 0 is not in the Base58
  // alphabet, so this text can only be read as hex.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7);
  const std::string b58 = codec::base58_encode(key);
  const std::string hex = codec::hex_encode(key);  // starts with "00": not Base58
  for (const std::string& text : {b58, hex, "0x" + hex, "  " + b58 + "\n", "\t0x" + hex + " "}) {
    auto decoded = decode_key_text(text, 32, "recovery key");
    ASSERT_TRUE(decoded) << text << ": " << crypto_err(decoded);
    EXPECT_EQ(Bytes(decoded->view().begin(), decoded->view().end()), key) << text;
  }
  // 64 hex digits without any "0" are valid Base58 and are read as Base58.
  const std::string zero_free(64, 'a');
  // Sixty-four Base58 digits "a" decode to 47 bytes, not 32, so the text is refused even though as
  // hex it would be a full 32-byte key.
  auto as_b58 = codec::base58_decode(zero_free, 64);
  ASSERT_TRUE(as_b58);
  EXPECT_EQ(crypto_err(decode_key_text(zero_free, 32, "recovery key")),
            "recovery key must decode to 32 bytes, got " + std::to_string(as_b58->size()));
}

TEST(CloudKeyWrap, ClassicWrapOpensWithTheRecipientsAgreement) {
  auto recipient = crypto::x25519_generate();
  ASSERT_TRUE(recipient);
  auto master = fixed_key(3);
  const std::string pub_hex = codec::hex_encode(recipient->public_key);
  auto wrapped = cloud_wrap_master_key("classic", master.view(), "  0x" + pub_hex + " ");
  // Two layers are tested: the call succeeded, and it produced a wrapper. The "local" scheme
  // succeeds without one.
  ASSERT_TRUE(wrapped && *wrapped) << crypto_err(wrapped);
  const auto record = nlohmann::json::parse(**wrapped);
  EXPECT_EQ(record["version"], 1);
  EXPECT_EQ(record["scheme"], "x25519");
  EXPECT_TRUE(record["kem_ciphertext_b64"].is_null());
  ASSERT_EQ(record["ephemeral_public_hex"].get<std::string>().size(), 64u);
  // Base64 turns 3 bytes into 4 characters: the 24-byte nonce gives 32, and the 32-byte key plus
  // its 16-byte tag gives 64.
  EXPECT_EQ(record["nonce_b64"].get<std::string>().size(), 32u);
  EXPECT_EQ(record["ciphertext_b64"].get<std::string>().size(), 64u);
  // Members in the fixed order, no white space.
  EXPECT_TRUE((*wrapped)->starts_with(R"({"version":1,"scheme":"x25519","nonce_b64":")"));

  // The recipient side, computed here from the primitives.
  auto eph = codec::hex_decode(record["ephemeral_public_hex"].get<std::string>());
  // The recipient's secret with the ephemeral public key yields the same shared secret as the
  // ephemeral secret with the recipient's public key, so the record needs to carry only the public
  // half.
  auto shared = crypto::x25519(recipient->secret_key, *eph);
  ASSERT_TRUE(shared);
  crypto::Blake3 h = crypto::Blake3::hasher();
  // The label, including both newlines, is hashed before the shared secret. Changing the text or
  // the order gives another wrap key, and wrappers already written would no longer open.
  h.update(as_bytes("zub-cloud-storage-key-wrap-v1\nx25519\n"));
  h.update(*shared);
  std::array<std::uint8_t, 32> wrap_key{};
  h.finalize(wrap_key);
  auto nonce = codec::base64_decode(record["nonce_b64"].get<std::string>());
  auto sealed = codec::base64_decode(record["ciphertext_b64"].get<std::string>());
  auto opened = crypto::xchacha20poly1305_open(wrap_key, *nonce, {}, *sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(equal_constant_time(opened->view(), master.view()));

}

// A recipient key that cannot be used is reported under the name it was given by: the option,
// else the environment variable.
TEST(CloudKeyWrap, BadRecipientKeysNameWhereTheyCameFrom) {
  auto master = fixed_key(7);
  // 62 hex digits spell 31 bytes, one short of an X25519 key.
  const std::string short_hex(62, 'a');
  struct Case {
    const char* what;
    std::optional<std::string> option;
    std::optional<std::string> env;
    std::string error_start;
  } cases[] = {
      {"short, from the option", short_hex, std::nullopt, "--recipient must decode to 32 bytes"},
      {"not hex, from the option", "zz", "0x" + std::string(64, 'a'), "--recipient: "},
      {"short, from the variable", std::nullopt, short_hex,
       "ZUB_STORAGE_X25519_PUB_HEX must decode to 32 bytes"},
      {"not hex, from the variable", std::nullopt, "zz", "ZUB_STORAGE_X25519_PUB_HEX: "},
  };
  // The second case pairs a bad option with a usable variable: the option still wins and its error
  // is reported, with no fallback to the variable.
  for (const Case& c : cases) {
    test::ScopedEnv x25519("ZUB_STORAGE_X25519_PUB_HEX", c.env);
    const std::string error = crypto_err(cloud_wrap_master_key("classic", master.view(), c.option));
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.what << ": " << error;
  }
}

TEST(CloudKeyWrap, PqWrapUnwrapsOnlyWithTheMatchingSeed) {
  test::TempDir dir;
  Bytes seed(64), other(64);
  for (std::size_t i = 0; i < 64; ++i) {
    seed[i] = static_cast<std::uint8_t>(i);
    other[i] = static_cast<std::uint8_t>(i + 1);
  }
  const auto pair = crypto::mlkem768::keygen(seed);
  auto master = fixed_key(5);
  auto wrapped = cloud_wrap_master_key("pq", master.view(), codec::hex_encode(pair.encaps_key));
  ASSERT_TRUE(wrapped && *wrapped) << crypto_err(wrapped);
  const auto record = nlohmann::json::parse(**wrapped);
  // An ML-KEM-768 ciphertext is 1088 bytes, which Base64 pads to 363 groups of 4, or 1452
  // characters.
  EXPECT_EQ(record["kem_ciphertext_b64"].get<std::string>().size(), 1452u);
  EXPECT_TRUE(record["ephemeral_public_hex"].is_null());

  const auto seed_file = dir.write("seed", codec::hex_encode(seed) + "\n");
  auto back = cloud_unwrap_master_key_pq(**wrapped, seed_file.string(), no_prompt());
  ASSERT_TRUE(back) << crypto_err(back);
  EXPECT_TRUE(equal_constant_time(back->view(), master.view()));

  // Through the prompt, as typed (untrimmed).
  auto typed = cloud_unwrap_master_key_pq(**wrapped, std::nullopt, [&](std::string_view prompt) {
    EXPECT_EQ(prompt, "Recovery key: ");
    return Result<SecretBytes>(SecretBytes(as_bytes(" " + codec::base58_encode(seed))));
  });
  ASSERT_TRUE(typed) << crypto_err(typed);

  const auto other_file = dir.write("other", codec::hex_encode(other));
  // ML-KEM decapsulation with the wrong key yields a different secret rather than an error, so a
  // wrong seed and a damaged wrapper share one message.
  EXPECT_EQ(crypto_err(cloud_unwrap_master_key_pq(**wrapped, other_file.string(), no_prompt())),
            "PQ unwrap failed: wrong ML-KEM key or corrupted wrapper");

  // Each pass changes one member of a good record and keeps the right seed, so the refusal comes
  // from that member alone.
  for (auto [member, value] : {std::pair<std::string, nlohmann::json>{"version", 2}, {"scheme", "x25519"}}) {
    auto changed = record;
    changed[member] = value;
    EXPECT_EQ(crypto_err(cloud_unwrap_master_key_pq(changed.dump(), seed_file.string(), no_prompt())),
              "wrapped master key is not mlkem768/v1");
  }
  auto no_kem = record;
  no_kem.erase("kem_ciphertext_b64");
  EXPECT_EQ(crypto_err(cloud_unwrap_master_key_pq(no_kem.dump(), seed_file.string(), no_prompt())),
            "wrapped master key has no ML-KEM ciphertext");
}

TEST(CloudKeyWrap, SchemeAndRecipientErrors) {
  // Both variables are cleared, since a recipient set in the developer's environment would stand
  // in for the missing option and hide the errors expected below.
  test::ScopedEnv kyber("ZUB_STORAGE_KYBER_PUB_HEX", std::nullopt);
  test::ScopedEnv x25519("ZUB_STORAGE_X25519_PUB_HEX", std::nullopt);
  auto master = fixed_key(7);
  // The outer result is a success and the optional inside is empty: "local" makes no wrapper.
  EXPECT_FALSE(*cloud_wrap_master_key("local", master.view(), std::nullopt));
  EXPECT_EQ(crypto_err(cloud_wrap_master_key("LOCAL", master.view(), std::nullopt)),
            "unsupported cloud key scheme: LOCAL");
  EXPECT_TRUE(crypto_err(cloud_wrap_master_key("pq", master.view(), std::nullopt))
                  .starts_with("--key-scheme pq needs a recipient"));
  EXPECT_TRUE(crypto_err(cloud_wrap_master_key("classic", master.view(), std::nullopt))
                  .starts_with("--key-scheme classic needs a recipient"));
}

}  // namespace
}  // namespace zub::storage
