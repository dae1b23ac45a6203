/*
 * Tests the one-shot AEAD functions and the streaming AES-256-GCM and XChaCha20-Poly1305 classes.
 * Fixed known answers pin down the one-shot functions; the streaming tests then use the one-shot
 * seal as their reference. A sealed message is the ciphertext followed by a 16-byte tag, while the
 * streams take or return the tag separately. Input that fails authentication must give one fixed
 * text, whereas a wrong key or nonce length names the algorithm and the sizes.
 */
#include <gtest/gtest.h>

#include "crypto/aead.hpp"
#include "crypto/aead_stream.hpp"
#include "crypto/wrappers/hex_helpers.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::repeat;
using testing::unhex;

// 114 bytes make one full 64-byte ChaCha20 block and a partial one of 50, so the known answers
// also cover a cut-off keystream block.
const std::string kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
    "sunscreen would be it.";

// key, nonce, aad and sealed hold hex text, while plaintext holds raw bytes and must not go
// through unhex.
struct AeadCase {
  const char* name;
  AeadAlgorithm algorithm;
  std::string key, nonce, aad;
  Bytes plaintext;
  std::string sealed;  // ciphertext || tag
};

// The two ChaCha cases share key, associated data and plaintext and differ in nonce length, 12
// against 24 bytes. Among the AES cases, number 16 has 60 bytes of plaintext, which ends in a
// partial block of 12, and number 13 has none, so its sealed form is the tag alone.
std::vector<AeadCase> known_answers() {
  const Bytes sunscreen(kSunscreen.begin(), kSunscreen.end());
  const std::string key_80_9f = "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f";
  return {
      {"ChaCha20-Poly1305 RFC 8439 2.8.2", AeadAlgorithm::chacha20_poly1305, key_80_9f,
       "070000004041424344454647", "50515253c0c1c2c3c4c5c6c7", sunscreen,
       "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92"
       "728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b"
       "4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
       "1ae10b594f09e26a7e902ecbd0600691"},
      {"XChaCha20-Poly1305 draft A.3.1", AeadAlgorithm::xchacha20_poly1305, key_80_9f,
       "404142434445464748494a4b4c4d4e4f5051525354555657", "50515253c0c1c2c3c4c5c6c7", sunscreen,
       "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda"
       "7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b23835"
       "65d3fff921f9664c97637da9768812f615c68b13b52e"
       "c0875924c1c7987947deafd8780acf49"},
      {"AES-256-GCM test case 16", AeadAlgorithm::aes256_gcm,
       "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
             "49a6b525b16aedf5aa0de657ba637b39"),
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b105682"
       "8838c5f61e6393ba7a0abcc9f662"
       "76fc6ece0f4e1768cddf8853bb2d551b"},
      {"AES-256-GCM test case 13 (empty)", AeadAlgorithm::aes256_gcm, std::string(64, '0'),
       std::string(24, '0'), "", {}, "530f8afbc74536b9a963b4f1c4cb738b"},
      {"AES-256-GCM test case 14", AeadAlgorithm::aes256_gcm, std::string(64, '0'),
       std::string(24, '0'), "", Bytes(16, 0),
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
  };
}

TEST(Aead, KnownAnswersSealAndOpen) {
  for (const auto& c : known_answers()) {
    auto sealed = aead_seal(c.algorithm, unhex(c.key), unhex(c.nonce), unhex(c.aad), c.plaintext);
    ASSERT_TRUE(sealed.has_value()) << c.name << ": " << sealed.error().render();
    EXPECT_EQ(hex(*sealed), c.sealed) << c.name;
    // Opens the vector's own bytes rather than the result above, so opening is tested
    // independently of sealing.
    auto opened = aead_open(c.algorithm, unhex(c.key), unhex(c.nonce), unhex(c.aad), unhex(c.sealed));
    ASSERT_TRUE(opened.has_value()) << c.name << ": " << opened.error().render();
    EXPECT_EQ(hex(*opened), hex(c.plaintext)) << c.name;
  }
}

TEST(Aead, EveryKindOfTamperingFailsWithTheSameText) {
  for (const auto& c : known_answers()) {
    const Bytes key = unhex(c.key), nonce = unhex(c.nonce), aad = unhex(c.aad);
    const Bytes sealed = unhex(c.sealed);
    // A failed assertion leaves only this lambda, so the remaining alterations are still tried.
    // The text is compared exactly because the error must not reveal whether key, nonce,
    // associated data or sealed bytes were at fault.
    auto expect_refused = [&](ByteView k, ByteView n, ByteView a, ByteView s, const char* what) {
      auto opened = aead_open(c.algorithm, k, n, a, s);
      ASSERT_FALSE(opened.has_value()) << c.name << ": " << what;
      EXPECT_EQ(opened.error().render(), "decryption failed") << c.name << ": " << what;
    };
    // First, middle and last byte. With 114 bytes of plaintext sealed has 130, so index 65 lies in
    // the ciphertext and 129 in the tag; with empty plaintext the three indexes 0, 8 and 15 all
    // hit the tag.
    for (std::size_t at : {std::size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
      Bytes flipped = sealed;
      flipped[at] ^= 0x01;
      expect_refused(key, nonce, aad, flipped, "flipped bit");
    }
    Bytes other_key = key;
    other_key[31] ^= 0x80;
    expect_refused(other_key, nonce, aad, sealed, "other key");
    Bytes other_nonce = nonce;
    other_nonce[0] ^= 0x01;
    expect_refused(key, other_nonce, aad, sealed, "other nonce");
    Bytes other_aad = aad;
    other_aad.push_back(0);
    expect_refused(key, nonce, other_aad, sealed, "extra associated data");
    expect_refused(key, nonce, aad, ByteView(sealed).first(sealed.size() - 1), "truncated");
    // 15 bytes leave no room for a tag, so the size has to be checked before the tag is split off;
    // the answer is still the common text, not a length error.
    expect_refused(key, nonce, aad, ByteView(sealed).first(kAeadTagSize - 1), "shorter than a tag");
  }
}

TEST(Aead, WrongKeyAndNonceLengthsNameTheAlgorithm) {
  const Bytes key(32, 1);
  // The other arguments in these calls have permitted sizes, so the named length is the only
  // possible cause. A 16-byte key would suit AES-128, but this function takes 32 bytes only.
  EXPECT_EQ(aes256gcm_seal(Bytes(16, 1), Bytes(12), {}, {}).error().render(),
            "AES-256-GCM key length: expected 32, got 16");
  EXPECT_EQ(chacha20poly1305_seal(key, Bytes(24), {}, {}).error().render(),
            "ChaCha20-Poly1305 nonce length: expected 12, got 24");
  EXPECT_EQ(xchacha20poly1305_open(key, Bytes(12), {}, Bytes(16)).error().render(),
            "XChaCha20-Poly1305 nonce length: expected 24, got 12");
}

TEST(Aead, LargeMessagesRoundTrip) {
  // 3145733 bytes, five more than a multiple of 16, so the message ends in a partial block.
  Bytes message(3 * 1024 * 1024 + 5);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
  for (auto algorithm : {AeadAlgorithm::aes256_gcm, AeadAlgorithm::chacha20_poly1305,
                         AeadAlgorithm::xchacha20_poly1305}) {
    const Bytes key(32, 9), nonce(aead_nonce_size(algorithm), 3);
    auto sealed = aead_seal(algorithm, key, nonce, as_bytes("header"), message);
    ASSERT_TRUE(sealed.has_value());
    ASSERT_EQ(sealed->size(), message.size() + kAeadTagSize);
    auto opened = aead_open(algorithm, key, nonce, as_bytes("header"), *sealed);
    ASSERT_TRUE(opened.has_value()) << aead_name(algorithm);
    EXPECT_TRUE(std::ranges::equal(opened->view(), message)) << aead_name(algorithm);
  }
}

// Pieces of any length give the one-shot seal's ciphertext and tag, and open back only with that
// tag.
TEST(Aead, AesGcmInPiecesMatchesTheWholeMessage) {
  Bytes message(2 * 1024 * 1024 + 77);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const Bytes key(32, 4), nonce(12, 6);
  // Using the same key and nonce again is deliberate: only then can the stream's output equal the
  // one-shot bytes. Outside a test, one nonce must not seal two different messages under a key.
  const Bytes whole = *aes256gcm_seal(key, nonce, {}, message);
  // 4097 is 256 blocks of 16 plus one byte, so successive pieces start one byte further into a
  // block; 15 is shorter than a block; the last choice passes everything in a single call.
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4097}, std::size_t{15}, message.size()}) {
    SCOPED_TRACE(piece);
    Bytes work = message;
    auto seal = Aes256GcmStream::seal(key, nonce);
    ASSERT_TRUE(seal);
    for (std::size_t at = 0; at < work.size(); at += piece)
      seal->update_in_place(MutableByteView(work).subspan(at, std::min(piece, work.size() - at)));
    const AeadTag tag = seal->seal_finish();
    EXPECT_TRUE(std::ranges::equal(work, ByteView(whole).first(message.size())));
    EXPECT_TRUE(std::ranges::equal(tag, ByteView(whole).last(kAeadTagSize)));

    // work holds the ciphertext at this point and is turned back into plaintext before the tag is
    // checked, so only open_finish tells whether the contents may be used.
    auto open = Aes256GcmStream::open(key, nonce);
    for (std::size_t at = 0; at < work.size(); at += piece)
      open->update_in_place(MutableByteView(work).subspan(at, std::min(piece, work.size() - at)));
    EXPECT_TRUE(open->open_finish(tag));
    EXPECT_TRUE(std::ranges::equal(work, message));
  }
  // The tag of the empty message under the same key and nonce.
  const AeadTag wrong = Aes256GcmStream::seal(key, nonce)->seal_finish();
  auto open = Aes256GcmStream::open(key, nonce);
  // Leaves off the tag. The ciphertext is right and only the tag given to open_finish is foreign,
  // so the refusal must come from the tag comparison.
  Bytes work(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(message.size()));
  open->update_in_place(work);
  EXPECT_EQ(open->open_finish(wrong).error().render(), "decryption failed");
  EXPECT_EQ(Aes256GcmStream::seal(Bytes(16, 1), nonce).error().render(),
            "AES-256-GCM key length: expected 32, got 16");
}

// XChaCha20-Poly1305 opened in pieces of any length, also pieces that end inside a keystream
// block or a Poly1305 block, gives the one-shot open's plaintext; any other tag, or a changed
// byte, fails with the one text.
TEST(Aead, XChaChaOpenedInPiecesMatchesTheWholeMessage) {
  const Bytes key(32, 7), nonce(24, 9);
  // Size 0 means that finish runs without any update, 63 to 65 surround the 64-byte keystream
  // block, and 786449 is three times 262144 plus 17, which leaves one Poly1305 block and one byte.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                 std::size_t{65}, std::size_t{262144 * 3 + 17}}) {
    Bytes message(size);
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 29 + 3);
    const Bytes sealed = *xchacha20poly1305_seal(key, nonce, {}, message);
    const ByteView tag = ByteView(sealed).last(kAeadTagSize);
    const ByteView body = ByteView(sealed).first(size);
    // max keeps the step above zero for the empty message. With size 65 and piece 7, nine pieces
    // cover 63 bytes and the tenth holds the last 2, crossing the keystream block boundary at 64.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100},
                                    std::size_t{262144}, std::max<std::size_t>(size, 1)}) {
      SCOPED_TRACE(std::to_string(size) + " in pieces of " + std::to_string(piece));
      auto opener = XChaCha20Poly1305Opener::open(key, nonce);
      ASSERT_TRUE(opener);
      Bytes plain(size);
      for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        opener->update(body.subspan(at, n), MutableByteView(plain).subspan(at, n));
      }
      EXPECT_TRUE(opener->finish(tag));
      EXPECT_TRUE(plain == message);
    }
    AeadTag other{};
    std::copy(tag.begin(), tag.end(), other.begin());
    other[5] ^= 1;
    auto opener = XChaCha20Poly1305Opener::open(key, nonce);
    Bytes work(body.begin(), body.end());
    // Input and output are the same buffer, so this also covers decrypting in place.
    opener->update(work, work);
    EXPECT_EQ(opener->finish(other).error().render(), "decryption failed");
    // An empty message has no ciphertext byte to change. For size 1 the index below is 0, for 65
    // it is 32.
    if (size > 0) {
      work.assign(body.begin(), body.end());
      work[size / 2] ^= 0x80;
      auto changed = XChaCha20Poly1305Opener::open(key, nonce);
      changed->update(work, work);
      EXPECT_EQ(changed->finish(tag).error().render(), "decryption failed");
    }
  }
  EXPECT_EQ(XChaCha20Poly1305Opener::open(key, Bytes(12, 1)).error().render(),
            "XChaCha20-Poly1305 nonce length: expected 24, got 12");
}

}  // namespace
// Sealed in pieces of any length (in place too), XChaCha20-Poly1305 gives the one-shot seal's
// bytes exactly: ciphertext and tag.
TEST(Aead, XChaChaSealedInPiecesMatchesTheWholeMessage) {
  const Bytes key(32, 7), nonce(24, 9);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                 std::size_t{65}, std::size_t{262144 * 3 + 17}}) {
    Bytes message(size);
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 29 + 3);
    const Bytes whole = *xchacha20poly1305_seal(key, nonce, {}, message);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100},
                                    std::size_t{262144}, std::max<std::size_t>(size, 1)}) {
      for (const bool in_place : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + " in pieces of " + std::to_string(piece) +
                     (in_place ? " in place" : ""));
        auto sealer = XChaCha20Poly1305Sealer::seal(key, nonce);
        ASSERT_TRUE(sealer);
        Bytes out = message;
        for (std::size_t at = 0; at < size; at += piece) {
          const std::size_t n = std::min(piece, size - at);
          // In place, each piece is read from out, where it is still plaintext because earlier
          // calls wrote only earlier bytes. Otherwise it is read from message, and out serves as
          // the destination alone.
          const ByteView in = in_place ? ByteView(out).subspan(at, n) : ByteView(message).subspan(at, n);
          sealer->update(in, MutableByteView(out).subspan(at, n));
        }
        const AeadTag tag = sealer->finish();
        // Appending the tag gives the one-shot layout, so one comparison covers ciphertext and
        // tag.
        out.insert(out.end(), tag.begin(), tag.end());
        EXPECT_TRUE(out == whole);
      }
    }
  }
  EXPECT_EQ(XChaCha20Poly1305Sealer::seal(Bytes(31, 1), nonce).error().render(),
            "XChaCha20-Poly1305 key length: expected 32, got 31");
}

}  // namespace zub::crypto
