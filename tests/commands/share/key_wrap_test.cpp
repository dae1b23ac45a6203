/*
 * Exercises the sharing of one file key through its public functions: wrapping for a receiver's
 * public key, unwrapping with the matching secret, building the payloads to sign, reading the key
 * package and parsing a share lifetime. A wrap yields JSON text that holds a one-time sender
 * public key, a nonce and the sealed key; the unwrap repeats the key agreement from the receiver's
 * side and zeroes the secret it was handed, so a test passes in a copy for each call. Refusals are
 * compared by their text, which also pins the order in which the checks run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/x25519.hpp"
#include "json/record.hpp"
#include "commands/share/fixture.hpp"
#include "commands/share/key_wrap.hpp"

namespace zub::share {
namespace {

using testing::error_of;

// Both halves of one key pair: the raw 32-byte secret for unwrapping and the matching public key
// in the text form that wrapping takes.
struct Receiver {
  Bytes secret;
  std::string pub_b58;
};

// The fill byte fixes the pair, so the same number gives the same receiver in each run. The check
// is an EXPECT because gtest's ASSERT macros need a function that returns void.
Receiver receiver_of(std::uint8_t fill) {
  Bytes secret(32, fill);
  auto pub = crypto::x25519_public_key(secret);
  EXPECT_TRUE(pub.has_value());
  return {secret, codec::base58_encode(*pub)};
}

Bytes file_key_of(std::uint8_t fill) { return Bytes(32, fill); }

// Both wraps get identical input, so a difference in text must come from what the wrap draws
// itself: the sender key pair and the nonce are new for each call.
TEST(ShareKeyWrap, WrapsFreshlyEachTimeAndOnlyTheReceiverUnwraps) {
  const Receiver bob = receiver_of(0x42);
  const Receiver eve = receiver_of(0x43);
  const Bytes key = file_key_of(0x11);
  auto first = share_wrap_file_key(key, bob.pub_b58);
  auto second = share_wrap_file_key(key, bob.pub_b58);
  ASSERT_TRUE(first && second) << error_of(first);
  EXPECT_NE(*first, *second);
  auto a = nlohmann::json::parse(*first);
  auto b = nlohmann::json::parse(*second);
  EXPECT_NE(a["sender_ephemeral_pubkey_b58"], b["sender_ephemeral_pubkey_b58"]);
  EXPECT_NE(a["nonce_hex"], b["nonce_hex"]);

  for (const std::string& text : {*first, *second}) {
    // Copied inside the loop, because the unwrap leaves zeros in its argument and the second text
    // would otherwise be opened with a zeroed secret.
    Bytes secret = bob.secret;
    auto opened = share_unwrap_file_key(text, secret);
    ASSERT_TRUE(opened) << error_of(opened);
    EXPECT_TRUE(std::equal(opened->view().begin(), opened->view().end(), key.begin(), key.end()));
    EXPECT_EQ(secret, Bytes(32, 0)) << "the receiver secret is wiped after the key agreement";
  }
  // Eve's secret leads to a different shared secret and so to a different key, and the
  // authenticated decryption fails. The wipe is checked here too, since it must happen on the
  // failing path as well.
  Bytes wrong = eve.secret;
  EXPECT_EQ(error_of(share_unwrap_file_key(*first, wrong)), "file_key unwrap failed");
  EXPECT_EQ(wrong, Bytes(32, 0));
}

TEST(ShareKeyWrap, WrittenFormHasSortedMembersAndFixedLengths) {
  auto text = share_wrap_file_key(file_key_of(1), receiver_of(2).pub_b58);
  ASSERT_TRUE(text);
  // Nothing precedes alg and no blank follows a colon or comma: the text is compact JSON, with its
  // members in alphabetical order.
  EXPECT_TRUE(text->starts_with(R"({"alg":"xchacha20poly1305","encrypted_file_key_hex":")")) << *text;
  const std::array<std::string, 6> order = {"\"alg\"", "\"encrypted_file_key_hex\"", "\"kdf\"",
                                           "\"nonce_hex\"", "\"sender_ephemeral_pubkey_b58\"",
                                           "\"version\":\"zub-share-key-package-v1\""};
  std::size_t at = 0;
  // Each search starts where the previous name was found, so a member written too early is not
  // found again and the test stops there.
  for (const auto& key : order) {
    auto found = text->find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_EQ(text->find(' '), std::string::npos);
  auto doc = nlohmann::json::parse(*text);
  // Hex doubles the byte count: the 32-byte key plus the 16-byte Poly1305 tag is 48 bytes, so 96
  // digits, and the 24-byte XChaCha20 nonce takes 48.
  EXPECT_EQ(doc["encrypted_file_key_hex"].get<std::string>().size(), 96u);
  EXPECT_EQ(doc["nonce_hex"].get<std::string>().size(), 48u);
  EXPECT_EQ(doc["kdf"], "hkdf-sha256:zub-share-key-wrap-v1");
}

TEST(ShareKeyWrap, RefusesBadReceiverKeys) {
  const std::string good = receiver_of(9).pub_b58;
  // Two kinds of refusal are told apart. The length message covers text that is too long as well
  // as text that decodes to something other than 32 bytes; the prefix ending in a colon and a
  // blank is followed by the decoder's own reason. Neither 0 nor l is in the base58 alphabet, so
  // 100000 z's and a 0 giving the length message shows that length is judged first.
  struct Case {
    std::string key;
    std::string error_prefix;
  } cases[] = {
      {codec::base58_encode(Bytes(31, 5)), "bad receiver X25519 pubkey length"},
      {codec::base58_encode(Bytes(33, 5)), "bad receiver X25519 pubkey length"},
      {std::string(100000, 'z') + "0", "bad receiver X25519 pubkey length"},
      {good.substr(0, good.size() - 1) + "0", "bad receiver X25519 pubkey: "},
      {good.substr(0, good.size() - 1) + "l", "bad receiver X25519 pubkey: "},
      // One character past the longest key: judged by its length before any character.
      {" " + good, "bad receiver X25519 pubkey length"},
      {good + " ", "bad receiver X25519 pubkey length"},
      {" " + good.substr(1), "bad receiver X25519 pubkey: "},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(error_of(share_wrap_file_key(file_key_of(1), c.key)).starts_with(c.error_prefix))
        << c.key << " -> " << error_of(share_wrap_file_key(file_key_of(1), c.key));
}

// A wrapped text built by hand from its parts, sealing `plaintext` for `receiver`.
std::string hand_wrapped(const Receiver& receiver, ByteView plaintext, std::string version,
                         std::string nonce_hex_override = "") {
  // A fixed sender secret and nonce make the text repeatable. The derivation below has to match
  // the one in the unwrap, strings included, or the cases that expect success would end in a
  // failed decryption.
  Bytes sender_secret(32, 0x77);
  auto sender_pub = crypto::x25519_public_key(sender_secret);
  auto shared = crypto::x25519(sender_secret, *codec::base58_decode(receiver.pub_b58, 64));
  auto key = crypto::hkdf_sha256(*shared, as_bytes("zub-share-key-wrap-v1"), as_bytes("file-key"), 32);
  Bytes nonce(24, 3);
  auto sealed = crypto::xchacha20poly1305_seal(*key, nonce, {}, plaintext);
  // The override changes the written nonce but not the one used for sealing, so such a text
  // reaches its intended refusal only because the nonce's length is checked before decryption.
  nlohmann::json doc = {{"version", version},
                        {"sender_ephemeral_pubkey_b58", codec::base58_encode(*sender_pub)},
                        {"nonce_hex", nonce_hex_override.empty() ? codec::hex_encode(nonce)
                                                                 : nonce_hex_override},
                        {"encrypted_file_key_hex", codec::hex_encode(*sealed)}};
  return doc.dump();
}

TEST(ShareKeyWrap, UnwrapChecksEachPart) {
  const Receiver bob = receiver_of(0x21);
  const Bytes key = file_key_of(0x33);
  // Takes a new copy of the secret for each call, since the unwrap zeroes it, and reduces the
  // result to its error text or "<ok>".
  auto unwrap = [&](const std::string& text) {
    Bytes secret = bob.secret;
    return error_of(share_unwrap_file_key(text, secret));
  };
  // A text without alg and kdf (the hand-made one) opens.
  EXPECT_EQ(unwrap(hand_wrapped(bob, key, "zub-share-key-package-v1")), "<ok>");
  // The version refused here is the one the outer key package carries; the wrapped text inside it
  // has its own, and the two are not interchangeable.
  EXPECT_EQ(unwrap(hand_wrapped(bob, key, "zub-share-key-v1")), "unsupported wrapped file key version");
  // Twenty bytes are sealed correctly, so decryption succeeds and the refusal comes from the
  // length check on the opened key.
  EXPECT_EQ(unwrap(hand_wrapped(bob, Bytes(20, 1), "zub-share-key-package-v1")),
            "bad unwrapped file key length");
  // 46 digits are 23 bytes, one short of the nonce. The next case adds a g, which is no hex digit,
  // to 100000 others and still gets the length message, so length is judged before content.
  EXPECT_EQ(unwrap(hand_wrapped(bob, key, "zub-share-key-package-v1", std::string(46, 'a'))),
            "bad wrapped file key nonce length");
  EXPECT_EQ(unwrap(hand_wrapped(bob, key, "zub-share-key-package-v1", std::string(100000, 'a') + "g")),
            "bad wrapped file key nonce length");
  // Upper-case hex is accepted.
  auto upper = nlohmann::json::parse(hand_wrapped(bob, key, "zub-share-key-package-v1"));
  for (const char* member : {"nonce_hex", "encrypted_file_key_hex"}) {
    std::string v = upper[member].get<std::string>();
    std::transform(v.begin(), v.end(), v.begin(), ::toupper);
    upper[member] = v;
  }
  EXPECT_EQ(unwrap(upper.dump()), "<ok>");
  auto odd = nlohmann::json::parse(hand_wrapped(bob, key, "zub-share-key-package-v1"));
  // Dropping the first digit leaves 95, which cannot pair up into bytes; the hex decoder's message
  // comes through without a prefix.
  odd["encrypted_file_key_hex"] = odd["encrypted_file_key_hex"].get<std::string>().substr(1);
  EXPECT_EQ(unwrap(odd.dump()), "Odd number of digits");
  // A peer's overlong key is refused by its length before a character is decoded.
  auto long_key = nlohmann::json::parse(hand_wrapped(bob, key, "zub-share-key-package-v1"));
  long_key["sender_ephemeral_pubkey_b58"] = std::string(400000, 'z') + "0";
  EXPECT_EQ(unwrap(long_key.dump()), "bad sender X25519 pubkey length");
  auto missing = nlohmann::json::parse(hand_wrapped(bob, key, "zub-share-key-package-v1"));
  missing.erase("nonce_hex");
  EXPECT_TRUE(unwrap(missing.dump()).starts_with("missing field `nonce_hex`"));
}

TEST(ShareKeyWrap, SigningPayloadsTrimAndNormalise) {
  // Capabilities are trimmed, lower-cased, stripped of duplicates and empty entries, sorted and
  // joined by commas: "write", " Read", "read" and "" become "read,write". Signer and verifier
  // must build identical bytes, so a change to these rules breaks signatures made earlier.
  EXPECT_EQ(subspace_grant_payload("share-1", "zub-local-receiver", {" Decrypt", "decrypt"}, 90),
            "zub-subspace-grant-v1share-1zub-local-receiverdecrypt90");
  EXPECT_EQ(subspace_grant_payload("s", "r", {"write", " Read", "read", ""}, 0),
            "zub-subspace-grant-v1srread,write0");
  // The ids are trimmed as well, and the largest unsigned 64-bit expiry is written out in full,
  // without turning negative.
  EXPECT_EQ(subspace_grant_payload(" s ", " r ", {}, 18446744073709551615u),
            "zub-subspace-grant-v1sr18446744073709551615");
  EXPECT_EQ(subspace_request_payload("id", "tok", "addr", "pub", 7),
            "zub-subspace-request-v1idtokaddrpub7");
  EXPECT_NE(subspace_request_payload("id", "tok", "addr", "pub", 7),
            subspace_request_payload("id", "tok2", "addr", "pub", 7));
}

TEST(ShareKeyWrap, KeyPackageReaderDefaultsAndRequiredMembers) {
  // Leaves out grant_caps and the two grant public keys, which the reader then fills with empty
  // values. The dump sorts its members, so reading does not depend on their order.
  nlohmann::json full = {{"version", "zub-share-key-v1"}, {"share_id", "s"},
                         {"receiver_zub_address", "r"}, {"receiver_ephemeral_pubkey_b58", "p"},
                         {"encrypted_file_key", "{}"}, {"expires_at", 5},
                         {"grant_signature", "sig"}, {"grant_receipt_id", "zub-cli-grant-00"}};
  auto read = json::read<KeyPackage>(full.dump());
  ASSERT_TRUE(read) << error_of(read);
  EXPECT_TRUE(read->grant_caps.empty());
  EXPECT_EQ(read->grant_signer_pubkey_b58, "");
  EXPECT_EQ(read->grant_dilithium_pubkey_hex, "");
  auto no_receipt = full;
  no_receipt.erase("grant_receipt_id");
  EXPECT_TRUE(error_of(json::read<KeyPackage>(no_receipt.dump()))
                  .starts_with("missing field `grant_receipt_id`"));
  auto text_expiry = full;
  // A number written as a string is refused, not converted.
  text_expiry["expires_at"] = "5";
  EXPECT_FALSE(json::read<KeyPackage>(text_expiry.dump()).has_value());
  // The writer keeps the declared order.
  EXPECT_TRUE(json::write_compact(*read).starts_with(R"({"version":"zub-share-key-v1","share_id":"s",)"));
}

// The share lifetime: what each text becomes.
TEST(ShareTtl, Table) {
  // A bare number counts seconds, h and d multiply by 3600 and 86400, and the result is held
  // between 3600 and 604800: "30" rises to an hour and "8d" (691200) drops to seven days. The
  // largest 64-bit count with a d also ends at the upper limit instead of wrapping round, while
  // one more than that count fails in parsing, before any limit applies. Blanks are trimmed at the
  // ends but not inside, and m and s are no units, so they are read as bad digits.
  struct Case {
    std::string text;
    std::string expected;  // seconds, or the error text
  } cases[] = {
      {"24h", "86400"},
      {"  12H  ", "43200"},
      {"2d", "172800"},
      {"+5h", "18000"},
      {"30", "3600"},
      {"3599", "3600"},
      {"3601", "3601"},
      {"7d", "604800"},
      {"8d", "604800"},
      {"18446744073709551615d", "604800"},
      {"18446744073709551615", "604800"},
      {"18446744073709551616", "number too large to fit in target type"},
      {"-1h", "a lifetime is never negative"},
      {"+", "invalid digit found in string"},
      {"1.5h", "invalid digit found in string"},
      {"24 h", "invalid digit found in string"},
      {"10m", "invalid digit found in string"},
      {"30s", "invalid digit found in string"},
      {"h", "cannot parse integer from empty string"},
      {"d", "cannot parse integer from empty string"},
      {"", "cannot parse integer from empty string"},
  };
  for (const auto& c : cases) {
    auto got = parse_share_ttl(c.text);
    EXPECT_EQ(got ? std::to_string(*got) : got.error().render(), c.expected) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace zub::share
