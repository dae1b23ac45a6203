// The keys that wrap the master key: combination order, challenge keys, the password verifier,
// the table and wrap hashes, the blob cipher.
#include "local_vault/keys.hpp"

#include <gtest/gtest.h>

#include "crypto/hmac.hpp"

namespace zub::local_vault {
namespace {

// Every byte differs (0xA0, 0xA1 and so on), so a salt that is reversed, shifted or cut short
// changes the results.
Salt test_salt() {
  Salt s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(0xA0 + i);
  return s;
}

// Choosing 3 of 24 positions gives 24·23·22/6 = 2024 sets, choosing 4 gives 10626; these are also
// the two table lengths the container tests use. Positions count from 0, so the last one is 23.
TEST(VaultKeys, CombinationsInLexicographicOrder) {
  const auto three = vault_word_combinations(3);
  const auto four = vault_word_combinations(4);
  ASSERT_EQ(three.size(), 2024u);
  ASSERT_EQ(four.size(), 10626u);
  EXPECT_EQ(three.front(), (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_EQ(three.back(), (std::vector<std::uint8_t>{21, 22, 23}));
  EXPECT_EQ(four[0], (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(four[1], (std::vector<std::uint8_t>{0, 1, 2, 4}));
  // With 0, 1, 2 fixed, the last position runs from 3 to 23, which is 21 sets at indexes 0 to 20.
  // Index 21 is therefore the first where the third position moves on.
  EXPECT_EQ(four[20], (std::vector<std::uint8_t>{0, 1, 2, 23}));
  EXPECT_EQ(four[21], (std::vector<std::uint8_t>{0, 1, 3, 4}));
  EXPECT_EQ(four.back(), (std::vector<std::uint8_t>{20, 21, 22, 23}));
  EXPECT_TRUE(std::is_sorted(four.begin(), four.end()));
}

TEST(VaultKeys, ChallengeKeyMessageLayout) {
  const Salt salt = test_salt();
  const Bytes password_key(32, 0x42);
  // Positions 0 and 23 are the two ends of the range. " Zoo " and "ART" check that words are
  // trimmed and lower-cased before they enter the key.
  const std::array<std::uint8_t, 4> positions = {0, 5, 9, 23};
  const std::array<std::string_view, 4> words = {"abandon", " Zoo ", "ability", "ART"};
  auto key = vault_seed_challenge_key(password_key, salt, positions, words);
  ASSERT_TRUE(key);
  // The message written out by hand: label, salt, then position byte, lower-case word, 0x00.
  std::string message = "zub-standard-vault-v5-seed-challenge";
  message.append(as_text(salt));
  // The length is given because the text contains zero bytes, the first being position 0 itself:
  // four position bytes, 20 letters and four terminators make 28. The literal is split after each
  // escape because a hex escape would otherwise swallow following letters such as the "ab" of
  // "abandon".
  message.append(
      std::string_view("\x00"
                       "abandon"
                       "\x00\x05"
                       "zoo"
                       "\x00\x09"
                       "ability"
                       "\x00\x17"
                       "art"
                       "\x00",
                       28));
  const auto expected = crypto::hmac_sha256(password_key, as_bytes(message));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), key->data()));

  // Swapping two pairs changes the key; three words work; wrong counts are refused.
  const std::array<std::uint8_t, 4> swapped_positions = {5, 0, 9, 23};
  // Positions and words are swapped together, so each word keeps its position and only the order
  // of the pairs differs. The key still changes, so pairs must be passed in the same order each
  // time.
  const std::array<std::string_view, 4> swapped_words = {"zoo", "abandon", "ability", "art"};
  auto swapped = vault_seed_challenge_key(password_key, salt, swapped_positions, swapped_words);
  ASSERT_TRUE(swapped);
  EXPECT_NE(swapped->text(), key->text());
  // Three pairs are accepted as well as four. Below, two are too few, and four positions with
  // three words fail because the two lengths must agree.
  const std::array<std::uint8_t, 3> three = {1, 2, 3};
  EXPECT_TRUE(vault_seed_challenge_key(password_key, salt, three, std::span(words.data(), 3)));
  EXPECT_EQ(vault_seed_challenge_key(password_key, salt, std::span(positions.data(), 2),
                                     std::span(words.data(), 2))
                .error()
                .render(),
            "invalid seed challenge word count");
  EXPECT_EQ(vault_seed_challenge_key(password_key, salt, positions, std::span(words.data(), 3))
                .error()
                .render(),
            "invalid seed challenge word count");
}

TEST(VaultKeys, PasswordVerifierLayoutAndCheck) {
  const Salt salt = test_salt();
  Nonce nonce{};
  nonce.fill(7);
  const Bytes key(32, 0x31);
  // Two calls with identical input, to separate the fixed part of the verifier from its random
  // part.
  auto a = vault_password_verifier(key, salt, nonce);
  auto b = vault_password_verifier(key, salt, nonce);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(as_text(ByteView(a->data(), 8)), std::string_view("ZUBPWD1\0", 8));
  std::string message = "zub-vault-password-verifier-v1";
  message.append(as_text(salt));
  message.append(as_text(nonce));
  // 30 bytes of label, 16 of salt and 12 of nonce, with no separators between them.
  ASSERT_EQ(message.size(), 58u);
  const auto tag = crypto::hmac_sha256(key, as_bytes(message));
  EXPECT_TRUE(std::equal(tag.begin(), tag.end(), a->begin() + 8));
  // Bytes 40 to 47 are filler after the 8-byte magic and the 32-byte tag. Two verifiers for the
  // same password therefore differ and cannot be compared whole.
  EXPECT_FALSE(std::equal(a->begin() + 40, a->end(), b->begin() + 40)) << "filler must be random";
  EXPECT_TRUE(vault_verifier_has_magic(*a));
  EXPECT_TRUE(vault_password_matches(key, salt, nonce, *a));

  struct Change {
    std::size_t byte;
    bool matches;
    bool magic;
  };
  // Flips one bit at both ends of each part: magic 0 to 7, tag 8 to 39, filler 40 to 47. The
  // password check looks only at the tag, so a damaged magic still matches and needs the separate
  // magic check.
  for (const Change& c :
       {Change{0, true, false}, Change{7, true, false}, Change{8, false, true},
        Change{39, false, true}, Change{40, true, true}, Change{47, true, true}}) {
    auto changed = *a;
    changed[c.byte] ^= 0x01;
    EXPECT_EQ(vault_password_matches(key, salt, nonce, changed), c.matches) << c.byte;
    EXPECT_EQ(vault_verifier_has_magic(changed), c.magic) << c.byte;
  }
  const Bytes other_key(32, 0x32);
  EXPECT_FALSE(vault_password_matches(other_key, salt, nonce, *a));
}

TEST(VaultKeys, HashesCoverEveryEntryAndItsOrder) {
  std::vector<SeedChallengeEntry> table(4);
  // Each entry gets its own nonce; with identical entries the swap below would leave the table
  // unchanged and prove nothing about order.
  for (std::size_t i = 0; i < table.size(); ++i) table[i].nonce.fill(static_cast<std::uint8_t>(i));
  const std::string base = challenge_table_hash(table);
  EXPECT_EQ(base.size(), 64u);
  auto changed = table;
  // The very last byte of the last entry, which a hash that stopped early or covered only the
  // nonces would miss.
  changed[3].wrapped_key[47] ^= 1;
  EXPECT_NE(challenge_table_hash(changed), base);
  auto swapped = table;
  std::swap(swapped[1], swapped[2]);
  EXPECT_NE(challenge_table_hash(swapped), base);

  Nonce n{};
  std::array<std::uint8_t, 48> wrap{};
  const std::string wrap_hash = recovery_wrap_hash(n, wrap);
  // The wrap stays the same, so the hash can change only if the nonce is hashed too.
  n[0] = 1;
  EXPECT_NE(recovery_wrap_hash(n, wrap), wrap_hash);
}

TEST(VaultKeys, BlobCipher) {
  const Bytes key(32, 9);
  const Bytes nonce(12, 1);
  auto empty = vault_encrypt_blob(key, nonce, {});
  ASSERT_TRUE(empty);
  // An empty plaintext still yields the 16-byte authentication tag, so ciphertext is always 16
  // bytes longer than its input.
  EXPECT_EQ(empty->size(), 16u);
  // Fifteen bytes cannot even hold the tag. This must come back as an ordinary decryption error,
  // not as a negative length.
  EXPECT_EQ(vault_decrypt_blob(key, nonce, Bytes(15, 0)).error().render(), "decryption failed");
  auto sealed = vault_encrypt_blob(key, nonce, as_bytes("file bytes"));
  ASSERT_TRUE(sealed);
  (*sealed)[0] ^= 1;
  EXPECT_EQ(vault_decrypt_blob(key, nonce, *sealed).error().render(), "decryption failed");
  // A key one byte short is reported as an error; it is neither padded nor accepted.
  EXPECT_EQ(vault_encrypt_blob(Bytes(31, 0), nonce, {}).error().render(), "encryption failed");
}

// Generated text must already be in canonical form, otherwise the same seed could exist in two
// spellings. 23 single spaces mean 24 words.
TEST(VaultKeys, GeneratedSeedIsCanonical) {
  auto seed = vault_generate_seed();
  ASSERT_TRUE(seed);
  auto canonical = vault_canonical_seed(seed->text());
  ASSERT_TRUE(canonical);
  EXPECT_EQ(canonical->text(), seed->text());
  EXPECT_EQ(std::count(seed->text().begin(), seed->text().end(), ' '), 23);
}

// The flash vault's seed parser: white space of any kind between words, exactly 24 words, the
// word list and checksum, and no folding of letter case.
TEST(VaultKeys, FlashSeedParser) {
  const std::string valid =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon art";
  // Index 7 is the first space, so the mixed white space lands between two words as well as around
  // the phrase.
  const std::string spaced = "\t " + std::string(valid).replace(7, 1, "\n\r  ") + "  \n";
  std::string upper = valid;
  // Unlike the challenge key, which lower-cases its words, this parser refuses capitals.
  upper.replace(0, 7, "ABANDON");
  // "zoo" is itself in the word list, so only the checksum can fail here.
  const std::string bad_checksum = valid.substr(0, valid.size() - 3) + "zoo";
  const std::string twenty_three = valid.substr(valid.find(' ') + 1);
  const std::string twenty_five = "abandon " + valid;

  // Wrong word counts, including the empty text, get their own message, while an unknown word and
  // a bad checksum share one.
  struct Case {
    std::string text;
    std::string expected;  // the joined seed, or the error
  } cases[] = {
      {valid, valid},
      {spaced, valid},
      {upper, "invalid BIP39 seed phrase"},
      {bad_checksum, "invalid BIP39 seed phrase"},
      {twenty_three, "seed must contain exactly 24 words"},
      {twenty_five, "seed must contain exactly 24 words"},
      {"", "seed must contain exactly 24 words"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_seed_24_words(c.text);
    EXPECT_EQ(parsed ? std::string(parsed->text()) : parsed.error().render(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace zub::local_vault
