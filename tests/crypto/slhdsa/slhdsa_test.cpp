/*
 * Checks key generation, signing and verification of SLH-DSA-SHA2-128s against stored known
 * answers, then against altered and malformed input. The vectors come from one JSON file that is
 * parsed on first use and shared by the tests; its signature entries refer to their key by index.
 * Tests that need one good signature take it from the file through a suite-wide fixture, so they
 * do not depend on the signer.
 */
#include "crypto/slhdsa_sha2_128s.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace zub::crypto::slhdsa_sha2_128s {
namespace {

// Digits are lower case, high half first (0xa5 gives "a5"), because results are compared as text
// with the vector strings.
std::string hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Bytes unhex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string sha256_hex(ByteView data) {
  std::uint8_t digest[32];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  return hex(ByteView(digest, length));
}

// Parsed once, inside the initialiser of a function-local static, so the reference stays valid
// between tests. A file that cannot be read makes the parse throw.
const nlohmann::json& vectors() {
  static const nlohmann::json parsed = [] {
    std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/slhdsa_sha2_128s.json");
    return nlohmann::json::parse(in);
  }();
  return parsed;
}

// The name must be present in the entry, since operator[] on a const json object neither adds nor
// reports a missing key.
Bytes field(const nlohmann::json& j, const char* name) { return unhex(j[name].get<std::string>()); }

TEST(SlhDsa, KeyGenerationFromSeeds) {
  for (const auto& k : vectors()["keys"]) {
    const KeyPair pair = keygen(field(k, "sk_seed"), field(k, "sk_prf"), field(k, "pk_seed"));
    EXPECT_EQ(hex(pair.public_key), k["public_key"].get<std::string>());
    EXPECT_EQ(hex(pair.secret_key.view()), k["secret_key"].get<std::string>());
  }
}

// Every oracle signature verifies, is reproduced byte for byte by our signer, and fails once a
// byte is changed or the context differs.
TEST(SlhDsa, SignaturesMatchTheOracleAndVerify) {
  for (const auto& s : vectors()["signatures"]) {
    const auto& key = vectors()["keys"][s["key"].get<std::size_t>()];
    const Bytes public_key = field(key, "public_key");
    const Bytes secret_key = field(key, "secret_key");
    const Bytes message = field(s, "message");
    const std::string context_text = s["context"].get<std::string>();
    const ByteView context = as_bytes(context_text);
    SCOPED_TRACE("context '" + context_text + "' message " + s["message"].get<std::string>());

    // addrnd is the signer's random input; taking it from the vector makes the signature
    // reproducible, which the digest and byte comparisons below depend on.
    const Result<Bytes> sig = sign(secret_key, message, context, field(s, "addrnd"));
    ASSERT_TRUE(sig.has_value()) << sig.error().render();
    ASSERT_EQ(sig->size(), kSignatureSize);
    // The digest is compared for every entry, the full signature of 7856 bytes (15712 hex digits)
    // only where the file holds it.
    EXPECT_EQ(sha256_hex(*sig), s["signature_sha256"].get<std::string>());
    if (s.contains("signature")) {
      EXPECT_EQ(hex(*sig), s["signature"].get<std::string>());
    }

    EXPECT_TRUE(verify(public_key, message, *sig, context));
    Bytes tampered = *sig;
    tampered[s["tampered_byte"].get<std::size_t>()] ^= 0x10;
    EXPECT_EQ(verify(public_key, message, tampered, context), s["tampered_valid"].get<bool>());
    const std::string other_context = context_text + "x";
    EXPECT_EQ(verify(public_key, message, *sig, as_bytes(other_context)),
              s["wrong_context_valid"].get<bool>());
  }
}

class SlhDsaSigned : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The first entry must hold its full signature and have been made with kContext. Nothing here
    // checks that; the opening assertion of FlippedBitsAnywhereAreRejected does.
    const auto& s = vectors()["signatures"][0];
    const auto& key = vectors()["keys"][s["key"].get<std::size_t>()];
    public_key_ = new Bytes(field(key, "public_key"));
    message_ = new Bytes(field(s, "message"));
    signature_ = new Bytes(field(s, "signature"));
  }
  static void TearDownTestSuite() {
    delete public_key_;
    delete message_;
    delete signature_;
  }
  static inline Bytes* public_key_ = nullptr;
  static inline Bytes* message_ = nullptr;
  static inline Bytes* signature_ = nullptr;
  static constexpr std::string_view kContext = "zub-slh-dsa-v1";
};

TEST_F(SlhDsaSigned, FlippedBitsAnywhereAreRejected) {
  // Without this check the refusals below could pass for an unrelated reason, such as a signature
  // made for another context.
  ASSERT_TRUE(verify(*public_key_, *message_, *signature_, as_bytes(kContext)));
  // R, inside FORS, each hypertree layer, and the last byte.
  for (std::size_t at : {0u, 15u, 16u, 500u, 2927u, 2928u, 3500u, 5000u, 7000u, 7855u}) {
    Bytes sig = *signature_;
    // R takes bytes 0 to 15 and the FORS part 14 * 13 * 16 = 2912 bytes, so 2927 is its last byte
    // and 2928 the first of the hypertree.
    sig[at] ^= 0x01;
    EXPECT_FALSE(verify(*public_key_, *message_, sig, as_bytes(kContext))) << "byte " << at;
  }
  for (std::size_t at : {0u, 16u, 31u}) {
    // The first 16 key bytes are the public seed and the last 16 the root, so both halves are
    // touched.
    Bytes pk = *public_key_;
    pk[at] ^= 0x80;
    EXPECT_FALSE(verify(pk, *message_, *signature_, as_bytes(kContext))) << "key byte " << at;
  }
  Bytes message = *message_;
  message.push_back(0);
  EXPECT_FALSE(verify(*public_key_, message, *signature_, as_bytes(kContext)));
  EXPECT_FALSE(verify(*public_key_, *message_, *signature_, {}));
}

TEST_F(SlhDsaSigned, MalformedInputsAreRejected) {
  const ByteView sig = *signature_;
  const ByteView pk = *public_key_;
  EXPECT_FALSE(verify(pk, *message_, sig.first(kSignatureSize - 1), as_bytes(kContext)));
  Bytes longer(sig.begin(), sig.end());
  longer.push_back(0);
  EXPECT_FALSE(verify(pk, *message_, longer, as_bytes(kContext)));
  EXPECT_FALSE(verify(pk.first(31), *message_, sig, as_bytes(kContext)));
  EXPECT_FALSE(verify({}, *message_, sig, as_bytes(kContext)));
  const Bytes long_context(256, 'a');
  EXPECT_FALSE(verify(pk, *message_, sig, long_context));
}

TEST(SlhDsa, SigningRefusesBadArguments) {
  const auto& key = vectors()["keys"][0];
  const Bytes secret_key = field(key, "secret_key");
  const Bytes message = {1, 2, 3};
  // Each call has one argument just outside its limit: a key of 63 bytes instead of 64, a context
  // of 256 bytes, and addrnd of 15 or 17 bytes instead of 16.
  EXPECT_FALSE(sign(ByteView(secret_key).first(63), message, {}, {}).has_value());
  EXPECT_FALSE(sign(secret_key, message, Bytes(256, 'c'), {}).has_value());
  EXPECT_FALSE(sign(secret_key, message, {}, Bytes(15, 0)).has_value());
  EXPECT_FALSE(sign(secret_key, message, {}, Bytes(17, 0)).has_value());
}

// A context of the full 255 bytes is still valid and is bound into the signature.
TEST(SlhDsa, LongestContextRoundTrips) {
  const auto& key = vectors()["keys"][1];
  const Bytes secret_key = field(key, "secret_key");
  const Bytes public_key = field(key, "public_key");
  const Bytes context(255, 0x5a);
  const Bytes message = {'h', 'i'};
  const Bytes addrnd(16, 0x42);
  const Result<Bytes> sig = sign(secret_key, message, context, addrnd);
  ASSERT_TRUE(sig.has_value());
  EXPECT_TRUE(verify(public_key, message, *sig, context));
  // The 254 bytes left are a prefix of the signed context, so the refusal shows that the context's
  // length counts too.
  Bytes shorter = context;
  shorter.pop_back();
  EXPECT_FALSE(verify(public_key, message, *sig, shorter));
}

}  // namespace
}  // namespace zub::crypto::slhdsa_sha2_128s
