/*
 * Checks how chat messages are sealed and opened, how duplicate messages are dropped, and how a
 * partner's key gets pinned by a typed code. The cipher and dedupe tests call the functions
 * directly, with no relay. The pin tests run on the two-session fixture and need connect_both
 * first, because it fills the tokens and the snapshots that the codes are computed from. From
 * there peer_pin_trust compares the typed code and stores the pin in the session, and
 * peer_pin_verify, the status line and chat_send_message are checked against that pin. A snapshot
 * is a stored copy, so a change at the relay shows only after refresh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/cipher.hpp"
#include "client/pins.hpp"
#include "chat_fixture.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "crypto/aead.hpp"
#include "crypto/blake2b.hpp"
#include "crypto/sha2.hpp"
#include "crypto/x25519.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::chat::chat_test {
namespace {

// RFC 7748 section 6.1: Alice's and Bob's keys and their shared secret.
constexpr const char* kAliceSecret = "7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb";
constexpr const char* kBobPublic = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
constexpr const char* kShared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

// The key functions take base64 text while the vectors are hex. The decode result is dereferenced
// unchecked, so pass only valid hex literals.
std::string b64_of_hex(const char* hex) { return codec::base64_encode(*codec::hex_decode(hex)); }

TEST(ChatCipher, SessionKeyIsBlake2b256OfTheSharedSecret) {
  auto key = session_shared_key(b64_of_hex(kAliceSecret), b64_of_hex(kBobPublic));
  ASSERT_TRUE(key) << key.error().render();
  // BLAKE2b with a 32-byte digest (parameter block), not a cut 64-byte one.
  auto expected = crypto::blake2b(*codec::hex_decode(kShared), 32);
  ASSERT_TRUE(expected);
  EXPECT_EQ(codec::hex_encode(key->view()), codec::hex_encode(*expected));
  // BLAKE2b mixes the digest length into its starting state, so the first 32 bytes of a 64-byte
  // digest are unrelated to the 32-byte digest. A round trip between two sides would not notice
  // the wrong choice, as both would derive the same wrong key.
  auto cut = crypto::blake2b(*codec::hex_decode(kShared), 64);
  EXPECT_NE(codec::hex_encode(key->view()), codec::hex_encode(ByteView(cut->data(), 32)));
}

TEST(ChatCipher, KeyTextsRefused) {
  const std::string k32 = codec::base64_encode(Bytes(32, 7));
  // 32 bytes encode to 44 characters ending in one '=', so keeping 43 removes just the padding.
  std::string unpadded = k32.substr(0, 43);
  struct Case {
    std::string text;
    bool ok;
    std::string error;
  };
  // 31, 32 and 33 bytes all encode to 44 characters, so the length of the text cannot tell them
  // apart; the decoded size has to be checked.
  const Case cases[] = {
      {k32, true, ""},
      {unpadded, false, ""},
      {codec::base64_encode(Bytes(31, 7)), false, "expected 32-byte key"},
      {codec::base64_encode(Bytes(33, 7)), false, "expected 32-byte key"},
  };
  for (const auto& c : cases) {
    auto key = session_key_b64(c.text);
    EXPECT_EQ(key.has_value(), c.ok) << c.text;
    // An empty error means that the refusal matters but its wording is not pinned down, as for the
    // unpadded text.
    if (!key && !c.error.empty()) {
      EXPECT_EQ(key.error().render(), c.error);
    }
  }
}

TEST(ChatCipher, BothSidesOpenEachOthersTexts) {
  auto a = profile::anon_identity_generate();
  auto b = profile::anon_identity_generate();
  ASSERT_TRUE(a && b);
  auto ka = session_shared_key(a->identity_private_key.text(), b->identity_public_key);
  auto kb = session_shared_key(b->identity_private_key.text(), a->identity_public_key);
  ASSERT_TRUE(ka && kb);
  // X25519 gives the same secret from either private key with the other public key, so the derived
  // keys must match too.
  EXPECT_EQ(codec::hex_encode(ka->view()), codec::hex_encode(kb->view()));
  auto sealed = chat_encrypt(ka->view(), "hello Привет");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(chat_decrypt(kb->view(), sealed->ciphertext, sealed->nonce), "hello Привет");
  auto empty = chat_encrypt(ka->view(), "");
  // With no plaintext only the 16-byte Poly1305 tag remains, and 16 bytes make 24 base64
  // characters.
  EXPECT_EQ(empty->ciphertext.size(), 24u);
  EXPECT_EQ(chat_decrypt(kb->view(), empty->ciphertext, empty->nonce), "");
}

TEST(ChatCipher, EveryBrokenMessageOpensAsPlaceholder) {
  auto key = secure_mem::locked_secret32_new(std::array<std::uint8_t, 32>{1, 2, 3});
  auto good = chat_encrypt(key.view(), "some text");
  ASSERT_TRUE(good);
  Bytes ct = *codec::base64_decode(good->ciphertext);
  Bytes nonce = *codec::base64_decode(good->nonce);
  // Takes the bytes by value, so each case damages its own copy and ct stays intact for the next
  // one.
  auto flipped = [](Bytes b, std::size_t i) {
    b[i] ^= 1;
    return codec::base64_encode(b);
  };
  // Not UTF-8 inside a valid seal.
  std::array<std::uint8_t, 24> n{};
  // This seal authenticates under the right key and nonce, so only a check of the decrypted text
  // can turn it into the placeholder.
  auto bad_utf8 = crypto::xchacha20poly1305_seal(key.view(), n, {}, Bytes{0xff, 0xfe});
  struct Case {
    std::string ciphertext, nonce;
  };
  // In order: nonces of 23 and 25 bytes, a ciphertext one byte shorter than the tag, a flipped bit
  // in the encrypted text, one in the tag at the end, text that is not base64, and the sealed
  // invalid UTF-8.
  const Case cases[] = {
      {good->ciphertext, codec::base64_encode(Bytes(nonce.begin(), nonce.end() - 1))},
      {good->ciphertext, codec::base64_encode([&] { Bytes x = nonce; x.push_back(0); return x; }())},
      {codec::base64_encode(Bytes(15, 0)), good->nonce},
      {flipped(ct, 0), good->nonce},
      {flipped(ct, ct.size() - 1), good->nonce},
      {"not base64!", good->nonce},
      {codec::base64_encode(*bad_utf8), codec::base64_encode(n)},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_decrypt(key.view(), c.ciphertext, c.nonce), "[encrypted]");
  // The undamaged message still opens, so the placeholders above come from the damage and not from
  // a wrong key.
  EXPECT_EQ(chat_decrypt(key.view(), good->ciphertext, good->nonce), "some text");
}

TEST(ChatCipher, Dedupe) {
  auto msg = [](std::string id, std::string sender, std::string name, std::uint64_t ts) {
    return ChatMessage{std::move(id), std::move(sender), codec::PeerText(std::move(name)), codec::PeerText("b"),
                       "c", "n", ts};
  };
  // The second "7" goes although its sender differs, while " 7 " stays because ids are compared
  // untrimmed. Blank ids do not identify a message: "  " at time 5 is dropped against "" at time 5
  // despite another name, but the one at time 6 stays. That leaves four of six, the first of each
  // group.
  std::vector<ChatMessage> list = {msg("7", "u1", "x", 1), msg("7", "u2", "y", 2),
                                   msg(" 7 ", "u1", "x", 1), msg("", "u1", "a", 5),
                                   msg("  ", "u1", "b", 5), msg("", "u1", "a", 6)};
  auto out = chat_dedupe(list);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].sender_id, "u1");
  EXPECT_EQ(out[1].id, " 7 ");
  EXPECT_EQ(out[2].sender_name.received_bytes(), "a");
  EXPECT_EQ(out[3].ts, 6u);
  // The caller's list must keep its six entries; the result is separate.
  EXPECT_EQ(list.size(), 6u);
}

TEST_F(TwoSessions, BothSidesSeeTheSameVerificationCode) {
  connect_both();
  const std::string ca = code_of(a), cb = code_of(b);
  ASSERT_EQ(ca.size(), 16u);
  EXPECT_EQ(ca, cb);
  // The line asks for the comparison over another channel and never offers the command ready to
  // copy, in either language.
  EXPECT_EQ(peer_pin_status_line(a.snapshot, a.session, true),
            "not verified: code " + ca +
                "; compare it with your partner over another channel (a call, in person) and only "
                "if it matches type /trust and the code");
  EXPECT_EQ(peer_pin_status_line(a.snapshot, a.session, false),
            "не проверено: код " + ca +
                "; сверьте его с собеседником по другому каналу (звонок, лично) и только при "
                "совпадении введите /trust и код");
  for (bool english : {true, false})
    EXPECT_EQ(peer_pin_status_line(a.snapshot, a.session, english).find("/trust " + ca),
              std::string::npos);
  // Typed in upper case, with the same code the partner reads out.
  std::string upper = ca;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  auto trusted = peer_pin_trust(a.session, a.snapshot, upper);
  ASSERT_TRUE(trusted) << trusted.error().render();
  // The code was typed in upper case, yet the line shows it in the form the session computes.
  EXPECT_EQ(peer_pin_status_line(a.snapshot, a.session, true), "pinned " + ca);
  auto verified = peer_pin_verify(a.session, a.snapshot);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->public_key, b.session.identity.identity_public_key);
  EXPECT_EQ(verified->fingerprint, key_fingerprint(b.session.identity.identity_public_key));
  // The session keeps the partner's seat, key and the compared code; trusting again keeps it.
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, ca));
  ASSERT_TRUE(a.session.pinned);
  EXPECT_EQ(a.session.pinned->public_key, b.session.identity.identity_public_key);
  EXPECT_EQ(a.session.pinned->code, ca);
  EXPECT_EQ(a.session.pinned->user_id, peer_fingerprint(a.snapshot)->user_id);
}

TEST_F(TwoSessions, WrongCodesAreRefused) {
  connect_both();
  const std::string code = code_of(a);
  std::string changed = code;
  // Picks a character that differs from the current one, so the code is wrong whatever it held.
  changed[3] = changed[3] == '0' ? '1' : '0';
  // The third case puts a space in place of the ninth character, so its length is still 16. The
  // last is the fingerprint of the partner's key alone, which is not the code for the pair.
  const std::string cases[] = {changed, code.substr(0, 15), code.substr(0, 8) + " " + code.substr(9),
                               key_fingerprint(b.session.identity.identity_public_key)};
  for (const auto& typed : cases) {
    auto r = peer_pin_trust(a.session, a.snapshot, typed);
    ASSERT_FALSE(r) << typed;
    EXPECT_EQ(r.error().render(), "fingerprint mismatch; expected " + code);
  }
  // The refused attempts must leave no pin behind, so verification still reports an untrusted key.
  auto v = peer_pin_verify(a.session, a.snapshot);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().render(),
            "peer key untrusted; compare the verification code with your partner over another "
            "channel, then type /trust and the code");
}

// The chat shows these refusals on the console, in the language the user chose there.
TEST_F(TwoSessions, KeyRefusalsSpeakTheChosenLanguage) {
  connect_both();
  const std::string code = code_of(a);
  std::string changed = code;
  changed[3] = changed[3] == '0' ? '1' : '0';
  // Opening an ofstream does not create missing directories.
  std::filesystem::create_directories(secure_fs::ui_lang_file().parent_path());
  // The temporary stream closes at the end of the statement, so the setting is on disk before the
  // next call.
  std::ofstream(secure_fs::ui_lang_file()) << "ru";
  auto r = peer_pin_trust(a.session, a.snapshot, changed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "код не совпадает; ожидался " + code);
  auto v = peer_pin_verify(a.session, a.snapshot);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().render(),
            "ключ собеседника не проверен; сверьте код проверки с собеседником по другому каналу, затем "
            "введите /trust и код");
}

TEST_F(TwoSessions, RelayThatSwapsKeysMakesTheCodesDiffer) {
  auto mallory = profile::anon_identity_generate();
  ASSERT_TRUE(mallory);
  // Set before connect_both, whose closing refresh takes the snapshots. A then computes its code
  // over its own key and the substitute, B over its own key and the same substitute.
  relay.swap_key_seen_by(a.session.identity.hx_key, mallory->identity_public_key);
  relay.swap_key_seen_by(b.session.identity.hx_key, mallory->identity_public_key);
  connect_both();
  // Each side computes over the key it received: the out-of-band comparison fails, and typing
  // the partner's code is refused.
  EXPECT_NE(code_of(a), code_of(b));
  auto r = peer_pin_trust(a.session, a.snapshot, code_of(b));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "fingerprint mismatch; expected " + code_of(a));
}

TEST_F(TwoSessions, KeyChangedAfterPinning) {
  connect_both();
  const std::string verified = code_of(a);
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, verified));
  auto mallory = profile::anon_identity_generate();
  relay.swap_key_seen_by(a.session.identity.hx_key, mallory->identity_public_key);
  // Without this the snapshot would still hold the old key and the code would not change.
  refresh();
  const std::string now = code_of(a);
  ASSERT_NE(now, verified);
  // Told in the codes the user compares, not in single-key fingerprints.
  EXPECT_EQ(peer_pin_status_line(a.snapshot, a.session, true),
            "PARTNER KEY CHANGED: you verified code " + verified + ", the relay now shows code " + now +
                "; nothing is sent or opened until you compare the new code with your partner over "
                "another channel and type /retrust and the code");
  const std::string expected =
      "the partner's key changed since you verified code " + verified + "; nothing is sent or opened";
  auto v = peer_pin_verify(a.session, a.snapshot);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().render(), expected);
  // Even the correct new code is refused here: an existing pin for another key is not replaced by
  // a plain trust.
  auto t = peer_pin_trust(a.session, a.snapshot, now);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().render(),
            "the partner's key changed since you verified code " + verified +
                "; compare the new code with your partner over another channel, then type /retrust "
                "and the code");
  const std::size_t before = relay.messages().size();
  auto sent = chat_send_message(*node, *a.session.token, a.session, a.snapshot, "hi");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().render(), expected);
  // An unchanged count shows that the send was refused before anything reached the relay.
  EXPECT_EQ(relay.messages().size(), before);
}

}  // namespace
}  // namespace zub::chat::chat_test
