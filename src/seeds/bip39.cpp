/*
 * Converts between typed text, listed words, entropy and the derived seed of BIP-39 phrases. The
 * parser and the word checks run the Latin check before the splitter, because the splitter takes a
 * non-ASCII letter for a separator and would silently cut a word there. Decoding packs 11-bit word
 * indices into a bit string and compares its tail with the SHA-256 of the entropy; encoding uses
 * the same layout the other way. parse_bip39_phrase runs neither the weak-phrase check nor the
 * seed derivation: those are separate calls.
 */
#include "seeds/bip39.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "crypto/pbkdf2.hpp"
#include "crypto/sha2.hpp"
#include "platform/random.hpp"
#include "seeds/alphabetic.hpp"
#include "seeds/wordlist.hpp"

namespace zub::seeds {

// The old words are wiped before the new list takes their place; the self check keeps an
// assignment to itself from wiping the very words it should keep.
Words& Words::operator=(Words&& other) noexcept {
  if (this != &other) {
    wipe();
    words_ = std::move(other.words_);
  }
  return *this;
}

void Words::wipe() {
  for (auto& w : words_) secure_wipe(w.data(), w.size());
  words_.clear();
}

SecretBytes Words::joined() const {
  std::size_t size = 0;
  for (const auto& w : words_) size += w.size() + 1;
  // Counting one separator per word gives one too many, so it is taken off; the empty list is
  // tested first because 0 - 1 would wrap to a huge size.
  SecretBytes out(size == 0 ? 0 : size - 1);
  std::size_t at = 0;
  for (const auto& w : words_) {
    if (at != 0) out[at++] = ' ';
    std::copy(w.begin(), w.end(), out.data() + at);
    at += w.size();
  }
  return out;
}

Words bip39_split_words(std::string_view text) {
  // Each word needs at least one letter and one separator, so this bound keeps the strings
  // from moving (and leaving unwiped copies) while the list grows.
  Words words(text.size() / 2 + 1);
  std::string current;
  current.reserve(text.size());
  auto flush = [&] {
    if (current.empty()) return;
    // Stores a copy, so that current keeps its reserved buffer and the same memory is reused and
    // wiped for each word.
    words.add(std::string(current));
    secure_wipe(current.data(), current.size());
    current.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Step step = utf8_decode_step(text.substr(pos));
    const char32_t c = step.scalar.value_or(0xFFFD);
    if (c >= 'A' && c <= 'Z') {
      current.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c >= 'a' && c <= 'z') {
      current.push_back(static_cast<char>(c));
    } else {
      flush();
    }
    pos += step.length;
  }
  flush();
  secure_wipe(current.data(), current.capacity());
  return words;
}

Status seed_words_latin_check(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Step step = utf8_decode_step(text.substr(pos));
    if (step.scalar && *step.scalar >= 0x80 && is_unicode_alphabetic(*step.scalar))
      return fail("seed words must use latin BIP39 letters only");
    pos += step.length;
  }
  return {};
}

Result<Words> bip39_check_word(std::string_view text) {
  ZUB_TRY(seed_words_latin_check(text));
  Words words = bip39_split_words(text);
  if (words.empty()) return fail("expected BIP39 word");
  for (const auto& w : words)
    if (!bip39_word_index(w)) return fail("invalid BIP39 word");
  return words;
}

Result<std::string> bip39_check_one_word(std::string_view text) {
  Words words = ZUB_TRY(bip39_check_word(text));
  if (words.size() != 1) return fail("expected one BIP39 word");
  return std::string(words[0]);
}

namespace {

// Reads 11-bit groups from a big-endian bit string.
std::uint32_t bits_at(ByteView bytes, std::size_t first_bit, unsigned count) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t bit = first_bit + i;
    // Bit 0 is the top bit of byte 0. With first_bit 11 the group starts in byte 1 at shift 4 and
    // runs on into byte 2.
    v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  return v;
}

}  // namespace

Result<SecretBytes> bip39_phrase_from_entropy(ByteView entropy) {
  const std::size_t n = entropy.size();
  if (n < 16 || n > 32 || n % 4 != 0) return fail("invalid entropy length {}", n);
  const auto hash = crypto::sha256(entropy);
  SecretBytes bits(n + 1);
  std::copy(entropy.begin(), entropy.end(), bits.data());
  bits[n] = hash[0];  // at most 8 checksum bits are used (n / 4 bits)
  // For 32 bytes this is (256 + 8) / 11 = 24 words, for 16 bytes (128 + 4) / 11 = 12; the length
  // check above makes the division exact.
  const std::size_t words = (n * 8 + n / 4) / 11;
  Words out(words);
  for (std::size_t i = 0; i < words; ++i)
    out.add(std::string(bip39_english_words()[bits_at(bits, i * 11, 11)]));
  return out.joined();
}

Result<SecretBytes> bip39_entropy_from_phrase(std::string_view phrase) {
  std::vector<std::uint16_t> indices;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing space, or an empty phrase, still yields an empty
  // last piece to look up instead of being passed over.
  while (start <= phrase.size()) {
    std::size_t end = phrase.find(' ', start);
    if (end == std::string_view::npos) end = phrase.size();
    auto index = bip39_word_index(phrase.substr(start, end - start));
    if (!index) {
      secure_wipe(indices.data(), indices.size() * sizeof(std::uint16_t));
      return fail("unknown word");
    }
    indices.push_back(*index);
    start = end + 1;
  }
  const std::size_t count = indices.size();
  auto wipe_indices = [&] {
    secure_wipe(indices.data(), indices.capacity() * sizeof(std::uint16_t));
  };
  if (count < 12 || count > 24 || count % 3 != 0) {
    wipe_indices();
    return fail("invalid word count {}", count);
  }
  const std::size_t total_bits = count * 11;
  // One bit in 33 is checksum: 24 words give 264 bits, 8 of them checksum, and 32 bytes of
  // entropy; 12 words give 132, 4 and 16.
  const std::size_t checksum_bits = total_bits / 33;
  const std::size_t entropy_bytes = (total_bits - checksum_bits) / 8;
  SecretBytes bits((total_bits + 7) / 8);
  for (std::size_t i = 0; i < count; ++i)
    for (unsigned b = 0; b < 11; ++b)
      if ((indices[i] >> (10 - b)) & 1u) {
        const std::size_t bit = i * 11 + b;
        bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
      }
  wipe_indices();
  SecretBytes entropy(ByteView(bits.data(), entropy_bytes));
  const auto hash = crypto::sha256(entropy);
  // The checksum is the top bits of the first hash byte: with 12 words the shift is 4, with 24 it
  // is 0 and the whole byte counts.
  const std::uint32_t want = hash[0] >> (8 - checksum_bits);
  const std::uint32_t got = bits_at(bits, entropy_bytes * 8, static_cast<unsigned>(checksum_bits));
  if (want != got) return fail("invalid checksum");
  return entropy;
}

Result<SecretBytes> parse_bip39_phrase(std::string_view text) {
  ZUB_TRY(seed_words_latin_check(text));
  Words words = bip39_split_words(text);
  if (words.size() != kPhraseWordCount)
    return fail("seed phrase must contain {} words, got {}", kPhraseWordCount, words.size());
  SecretBytes phrase = words.joined();
  if (!bip39_entropy_from_phrase(phrase.text()))
    return fail("invalid {}-word seed phrase", kPhraseWordCount);
  return phrase;
}

Status seed_weak_check(std::string_view phrase) {
  Words words = bip39_split_words(phrase);
  std::vector<std::string_view> distinct;
  distinct.reserve(words.size());
  for (const auto& w : words) distinct.push_back(w);
  // std::unique only drops equal neighbours, so sorting comes first: b, a, b becomes a, b, b and
  // counts as 2. The views point into words, which must outlive them.
  std::sort(distinct.begin(), distinct.end());
  const auto count =
      static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
  if (count < kMinDistinctWords)
    return fail("WEAK_SEED: seed phrase has only {} unique words; generate a fresh 24-word seed",
                count);
  return {};
}

Result<SecretBytes> bip_wallet_new_mnemonic() {
  SecretBytes entropy(32);
  if (auto st = platform::random_fill(entropy.span()); !st)
    return fail_with(std::move(st).error(), "system CSPRNG unavailable");
  auto phrase = bip39_phrase_from_entropy(entropy);
  // Wiped before the result is looked at, so that a failed encoding does not leave it behind
  // either.
  entropy.wipe();
  if (!phrase) return fail("mnemonic: {}", phrase.error().render());
  return phrase;
}

Result<SecretBytes> bip39_seed(std::string_view phrase, std::string_view passphrase) {
  auto ascii = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (!ascii(phrase) || !ascii(passphrase)) return fail("phrase and passphrase must be ASCII");
  SecretBytes salt(8 + passphrase.size());
  std::copy_n("mnemonic", 8, salt.data());
  std::copy(passphrase.begin(), passphrase.end(), salt.data() + 8);
  return crypto::pbkdf2_hmac_sha512(as_bytes(phrase), salt, 2048, 64);
}

}  // namespace zub::seeds
