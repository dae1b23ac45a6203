#pragma once
// BIP-39 phrases of the English list: the word splitter for typed or pasted text, the refusal
// of non-Latin letters, single-word checks, the 24-word phrase parser with its checksum, the
// weak-phrase refusal, generation, and the phrase-to-seed function.
//
// A phrase is secret: every phrase text leaves here in a wiping buffer, and the words of a split
// text are wiped when their list is released.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::seeds {

// The only phrase length the wallets accept.
inline constexpr std::size_t kPhraseWordCount = 24;
// A phrase with fewer distinct words than this is refused before keys are derived.
inline constexpr std::size_t kMinDistinctWords = 8;

// Words (lower-case ASCII letters), wiped when released.
class Words {
 public:
  Words() = default;
  explicit Words(std::size_t capacity) { words_.reserve(capacity); }
  Words(Words&&) noexcept = default;
  Words& operator=(Words&& other) noexcept;
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
  ~Words() { wipe(); }

  std::size_t size() const { return words_.size(); }
  bool empty() const { return words_.empty(); }
  const std::string& operator[](std::size_t i) const { return words_[i]; }
  auto begin() const { return words_.begin(); }
  auto end() const { return words_.end(); }
  void add(std::string word) { words_.push_back(std::move(word)); }
  // The words joined by single spaces.
  SecretBytes joined() const;

 private:
  void wipe();
  std::vector<std::string> words_;
};

// ASCII letters form words (upper case folded to lower case); every other character separates
// them. Never fails.
Words bip39_split_words(std::string_view text);
// "seed words must use latin BIP39 letters only" when the text holds an alphabetic character
// (Unicode Alphabetic) that is not an ASCII letter.
Status seed_words_latin_check(std::string_view text);
// The words of the text, each on the list: "expected BIP39 word" (none), "invalid BIP39 word".
Result<Words> bip39_check_word(std::string_view text);
// Exactly one word: the errors above, or "expected one BIP39 word".
Result<std::string> bip39_check_one_word(std::string_view text);
// The normalised phrase (24 listed words, single spaces, right checksum). Errors: the Latin
// check, "seed phrase must contain 24 words, got {n}", "invalid 24-word seed phrase".
Result<SecretBytes> parse_bip39_phrase(std::string_view text);
// "WEAK_SEED: seed phrase has only {n} unique words; generate a fresh 24-word seed" below
// kMinDistinctWords distinct words.
Status seed_weak_check(std::string_view phrase);
// A fresh 24-word phrase from 32 random bytes ("mnemonic: {}" if the encoder refuses; the
// random source's failure as "system CSPRNG unavailable: {}").
Result<SecretBytes> bip_wallet_new_mnemonic();

// The phrase of 16, 20, 24, 28 or 32 bytes of entropy (English list):
// "invalid entropy length {n}" otherwise.
Result<SecretBytes> bip39_phrase_from_entropy(ByteView entropy);
// The entropy of a phrase of 12 to 24 listed words joined by single spaces, checksum checked:
// "invalid word count {n}", "unknown word", "invalid checksum".
Result<SecretBytes> bip39_entropy_from_phrase(std::string_view phrase);
// The 64-byte seed: PBKDF2-HMAC-SHA512, 2048 rounds, salt "mnemonic" + passphrase. The phrase
// and the passphrase must be ASCII, for which NFKD normalisation changes nothing ("phrase and
// passphrase must be ASCII" otherwise; the wallets never use a passphrase).
Result<SecretBytes> bip39_seed(std::string_view phrase, std::string_view passphrase = {});

}  // namespace zub::seeds
