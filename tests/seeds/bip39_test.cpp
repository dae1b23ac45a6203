/*
 * Follows a seed phrase from raw text to seed: text is split into lowercase words, the words are
 * checked against the list, a whole phrase is checked for count and checksum, and entropy, phrase
 * and seed are converted and compared with stored vectors. Weakness is a separate check that
 * parsing does not make. The last tests draw fresh phrases from the random source, and one
 * replaces that source with a failing one, which has to be undone before other tests run.
 */
#include "seeds/bip39.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codec/hex.hpp"
#include "crypto/sha2.hpp"
#include "platform/random.hpp"
#include "seeds/vectors.hpp"
#include "seeds/wordlist.hpp"

namespace zub::seeds {
namespace {

using test::multi_wallet_vectors;

// Joins with commas so that a table row can hold a whole word list as one string; no words gives
// an empty string.
std::string words_text(const Words& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ",") + w;
  return out;
}

// Success gives an empty string, so a row that expects an error also fails when the call
// unexpectedly succeeds.
std::string error_of(const Status& s) { return s ? "" : s.error().render(); }
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? "" : r.error().render();
}

constexpr std::string_view kLegal =
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage "
    "worth useful legal winner thank year wave sausage worth title";
constexpr std::string_view kAllZero =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon art";

TEST(Bip39WordList, MatchesTheOracleListAndIsSorted) {
  std::string joined;
  // The digest covers the words joined by single newlines with none at the end, so a changed word,
  // a changed order or a trailing newline would all alter it.
  for (auto w : bip39_english_words()) joined += (joined.empty() ? "" : "\n") + std::string(w);
  EXPECT_EQ(codec::hex_encode(crypto::sha256(as_bytes(joined))),
            multi_wallet_vectors()["wordlist_sha256"].get<std::string>());
  EXPECT_EQ(bip39_word_index("abandon"), 0);
  EXPECT_EQ(bip39_word_index("zoo"), 2047);
  // The lookup is case-sensitive; lowercasing happens in the splitter, so text from a user has to
  // pass through that first.
  EXPECT_EQ(bip39_word_index("Zoo"), std::nullopt);
  EXPECT_EQ(bip39_word_index(""), std::nullopt);
}

TEST(Bip39Split, LettersFormWordsEverythingElseSeparates) {
  struct Case {
    std::string_view text;
    std::string_view words;
  };
  // The Cyrillic literal is cut in two because a hex escape takes every hex digit that follows:
  // the b and a of bandon would otherwise become part of the escape.
  const Case cases[] = {
      {"Abandon  ABOUT\n1zoo", "abandon,about,zoo"},
      {"zoo!", "zoo"},
      {"abandon1about", "abandon,about"},
      {"  ,;  ", ""},
      {"", ""},
      {"\xd0\xb0"
       "bandon",
       "bandon"},                       // a Cyrillic letter is a separator to the splitter
      {"caf\xc3\xa9 \xff x", "caf,x"},  // invalid UTF-8 separates too
  };
  for (const auto& c : cases) EXPECT_EQ(words_text(bip39_split_words(c.text)), c.words) << c.text;
}

TEST(Bip39Words, CheckedWordsAndTheirErrors) {
  // Repeated words are kept and in order, and this call accepts several words where
  // bip39_check_one_word insists on one.
  auto three = bip39_check_word("Abandon ABANDON abandon");
  ASSERT_TRUE(three);
  EXPECT_EQ(words_text(*three), "abandon,abandon,abandon");
  EXPECT_EQ(*bip39_check_one_word(" zoo! "), "zoo");

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The rows also fix which error wins when two apply. "abandon zzz" is two words but reports the
  // invalid word, so the list is consulted before the count. The Cyrillic row would split to
  // "bandon", which is not in the list, yet it reports the alphabet, so that check comes earlier
  // still.
  const Case cases[] = {
      {"zoo zoo", "expected one BIP39 word"},
      {" ,; ;", "expected BIP39 word"},
      {"abandon zzz", "invalid BIP39 word"},
      {"\xd0\xb0"
       "bandon",
       "seed words must use latin BIP39 letters only"},
      {"abandon caf\xc3\xa9", "seed words must use latin BIP39 letters only"},
      {"\xe6\x97\xa5", "seed words must use latin BIP39 letters only"},  // CJK is alphabetic
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(bip39_check_one_word(c.text)), c.error) << c.text;
  // Digits, symbols and emoji are not letters: they only separate.
  EXPECT_TRUE(seed_words_latin_check("1 2 3 \xe2\x82\xac \xf0\x9f\x99\x82 -_"));
}

TEST(Bip39Phrase, NormalisesMessyInputToTheCleanForm) {
  std::string messy;
  bool upper = false;
  // Every second word is put in capitals and followed by a comma and a newline, the others by two
  // blanks: "legal  WINNER,\nthank  YEAR,\n" and so on.
  for (auto w : bip39_split_words(kLegal)) {
    std::string word = w;
    // The subtraction is right only for a to z, which the splitter's output guarantees.
    if (upper)
      for (auto& ch : word) ch = static_cast<char>(ch - 'a' + 'A');
    messy += word + (upper ? ",\n" : "  ");
    upper = !upper;
  }
  auto phrase = parse_bip39_phrase(messy);
  ASSERT_TRUE(phrase) << phrase.error().render();
  EXPECT_EQ(phrase->text(), kLegal);
}

TEST(Bip39Phrase, RefusesWrongCountsChecksumsAndWords) {
  std::string twelve =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon abandon about";
  // Swaps the last word, title, for another word of the list: the count and every word stay valid
  // and only the checksum breaks.
  std::string bad_checksum(kLegal.substr(0, kLegal.rfind(' ')));
  bad_checksum += " zoo";
  std::string unknown(kLegal.substr(0, kLegal.rfind(' ')));
  unknown += " qwerty";
  std::string twenty_five = std::string(kLegal) + " zoo";
  struct Case {
    std::string text;
    std::string_view error;
  };
  // A bad checksum and an unknown word share one message. In the last row the splitter would drop
  // the Cyrillic letter and leave 24 good words, so it is the latin check that keeps the phrase
  // from being accepted.
  const Case cases[] = {
      {twelve, "seed phrase must contain 24 words, got 12"},
      {"", "seed phrase must contain 24 words, got 0"},
      {twenty_five, "seed phrase must contain 24 words, got 25"},
      {bad_checksum, "invalid 24-word seed phrase"},
      {unknown, "invalid 24-word seed phrase"},
      {std::string(kLegal) + " \xd0\xb6", "seed words must use latin BIP39 letters only"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_bip39_phrase(c.text)), c.error) << c.text;
}

// Abandon has index 0, so the entropy is all zero bits, and the last word, art, carries the
// checksum that makes the phrase well formed.
TEST(Bip39Phrase, AllZeroEntropyParsesButIsRefusedAsWeak) {
  auto phrase = parse_bip39_phrase(kAllZero);
  ASSERT_TRUE(phrase);
  EXPECT_EQ(error_of(seed_weak_check(phrase->text())),
            "WEAK_SEED: seed phrase has only 2 unique words; generate a fresh 24-word seed");
  EXPECT_TRUE(seed_weak_check(kLegal));  // 9 distinct words
  // Exactly at the threshold: 7 distinct words fail, 8 pass.
  EXPECT_FALSE(seed_weak_check("a b c d e f g a b c"));
  // Only distinct words are counted here: neither the length of the phrase nor membership in the
  // list matters to this check.
  EXPECT_TRUE(seed_weak_check("a b c d e f g h"));
}

TEST(Bip39Vectors, EntropyToPhraseToSeed) {
  // Each vector runs both ways, entropy to phrase and back, then to the seed with and without a
  // passphrase, so a passphrase that is ignored would show.
  for (const auto& v : multi_wallet_vectors()["bip39"]) {
    const auto entropy = *codec::hex_decode(v["entropy"].get<std::string>());
    const auto phrase_text = v["phrase"].get<std::string>();
    auto phrase = bip39_phrase_from_entropy(entropy);
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->text(), phrase_text);
    auto back = bip39_entropy_from_phrase(phrase_text);
    ASSERT_TRUE(back);
    EXPECT_EQ(codec::hex_encode(*back), v["entropy"].get<std::string>());
    EXPECT_EQ(codec::hex_encode(*bip39_seed(phrase_text, "TREZOR")),
              v["seed_trezor"].get<std::string>());
    EXPECT_EQ(codec::hex_encode(*bip39_seed(phrase_text)), v["seed"].get<std::string>());
    // The wallets take only 24-word phrases.
    EXPECT_EQ(static_cast<bool>(parse_bip39_phrase(phrase_text)), entropy.size() == 32)
        << phrase_text;
  }
  // BIP-39 entropy is 16 to 32 bytes in steps of 4, so 15 falls just below the shortest.
  EXPECT_EQ(error_of(bip39_phrase_from_entropy(Bytes(15))), "invalid entropy length 15");
  // BIP-39 asks for NFKD text, which ASCII already is; the accented letter would need normalising
  // first, and is refused instead.
  EXPECT_EQ(error_of(bip39_seed("abandon", "pässword")), "phrase and passphrase must be ASCII");
}

TEST(Bip39Generate, FreshPhrasesParseUnchangedAndDiffer) {
  auto a = bip_wallet_new_mnemonic();
  auto b = bip_wallet_new_mnemonic();
  ASSERT_TRUE(a && b);
  auto parsed = parse_bip39_phrase(a->text());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text(), a->text());
  // The wallets take 24 words, so a generator that gave a shorter phrase would make one they
  // refuse.
  EXPECT_EQ(bip39_split_words(a->text()).size(), 24u);
  EXPECT_NE(a->text(), b->text());
}

TEST(Bip39Generate, AFailingRandomSourceGivesNoPhrase) {
  platform::set_random_source_for_tests(
      [](MutableByteView) -> Status { return fail("no entropy"); });
  auto phrase = bip_wallet_new_mnemonic();
  // The replacement outlives the call, so it is cleared straight after its one use; later tests
  // would otherwise draw from the failing source.
  platform::set_random_source_for_tests({});
  EXPECT_EQ(error_of(phrase), "system CSPRNG unavailable: no entropy");
}

}  // namespace
}  // namespace zub::seeds
