/*
 * Turns a password and a 24-word seed into the keys and records that guard a 32-byte master key.
 * The password goes through Argon2id; its key then drives HMAC-SHA-256, either over a few seed
 * words to wrap the master key for one word combination, or over a label to make a verifier tag.
 * No state is kept between calls, so reproducing a key or tag takes the same inputs again. The
 * seed helpers at the end generate a phrase or check a typed one.
 */
#include "local_vault/keys.hpp"

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/aead.hpp"
#include "crypto/argon2.hpp"
#include "crypto/blake3.hpp"
#include "crypto/hmac.hpp"
#include "platform/random.hpp"
#include "seeds/bip39.hpp"

namespace zub::local_vault {

namespace keys_detail {

// These numbers shape the derived keys: with any of them changed, the same password and salt give
// another key and existing wraps no longer open.
constexpr crypto::Argon2idParams kVaultArgon2{65536, 4, 4, 32};
constexpr std::string_view kChallengeLabel = "zub-standard-vault-v5-seed-challenge";
constexpr std::string_view kVerifierLabel = "zub-vault-password-verifier-v1";
constexpr std::array<std::uint8_t, 8> kVerifierMagic = {'Z', 'U', 'B', 'P', 'W', 'D', '1', 0};

// Depth-first search that adds one larger position per level. Each push is undone after the
// recursive call, so current has its earlier content again for the next candidate.
void combinations_step(unsigned start, unsigned remaining, std::vector<std::uint8_t>& current,
                       std::vector<std::vector<std::uint8_t>>& out) {
  if (remaining == 0) {
    out.push_back(current);
    return;
  }
  // The bound leaves room for the positions still to be chosen: with 4 remaining, p stops at 20,
  // because 20, 21, 22, 23 is the last full list.
  for (unsigned p = start; p + remaining <= 24; ++p) {
    current.push_back(static_cast<std::uint8_t>(p));
    combinations_step(p + 1, remaining - 1, current, out);
    current.pop_back();
  }
}

// The message has a fixed size: 30 label bytes, 16 of salt and 12 of nonce make 58. The offsets 30
// and 46 depend on the label's length, so a label of another length needs them and the array size
// changed.
std::array<std::uint8_t, 32> verifier_tag(ByteView password_key, const Salt& salt,
                                          const Nonce& nonce) {
  std::array<std::uint8_t, 58> message{};
  std::copy(kVerifierLabel.begin(), kVerifierLabel.end(), message.begin());
  std::copy(salt.begin(), salt.end(), message.begin() + 30);
  std::copy(nonce.begin(), nonce.end(), message.begin() + 46);
  return crypto::hmac_sha256(password_key, message);
}

}  // namespace keys_detail

Result<Bytes> vault_encrypt_blob(ByteView key, ByteView nonce, ByteView plaintext) {
  auto sealed = crypto::aes256gcm_seal(key, nonce, {}, plaintext);
  if (!sealed) return fail("encryption failed");
  return sealed;
}

Result<SecretBytes> vault_decrypt_blob(ByteView key, ByteView nonce, ByteView ciphertext) {
  auto opened = crypto::aes256gcm_open(key, nonce, {}, ciphertext);
  if (!opened) return fail("decryption failed");
  return opened;
}

Result<SecretBytes> vault_password_kdf(ByteView password, const Salt& salt) {
  SecretBytes copy(password);
  auto key = crypto::argon2id(copy, salt, keys_detail::kVaultArgon2);
  if (!key) return fail("argon2 derivation failed");
  return key;
}

Result<SecretBytes> vault_recovery_kdf(ByteView seed_text, const Salt& salt) {
  SecretBytes copy(seed_text);
  auto key = crypto::argon2id(copy, salt, keys_detail::kVaultArgon2);
  if (!key) return fail("argon2 recovery derivation failed");
  return key;
}

Result<SecretBytes> vault_seed_challenge_key(ByteView password_key, const Salt& salt,
                                             std::span<const std::uint8_t> positions,
                                             std::span<const std::string_view> words) {
  if (positions.size() != words.size() || (positions.size() != 3 && positions.size() != 4))
    return fail("invalid seed challenge word count");
  // 36 label bytes, 16 of salt and 48 for the words give 100. An English BIP-39 word has at most 8
  // letters and takes 10 bytes with its position and zero, so four need 40; put enlarges the
  // buffer for longer input.
  SecretBytes message(keys_detail::kChallengeLabel.size() + salt.size() + 4 * 12);
  std::size_t used = 0;
  auto put = [&](ByteView bytes) {
    if (used + bytes.size() > message.size()) {
      SecretBytes bigger(message.size() * 2 + bytes.size());
      std::copy(message.data(), message.data() + used, bigger.data());
      message = std::move(bigger);
    }
    std::copy(bytes.begin(), bytes.end(), message.data() + used);
    used += bytes.size();
  };
  put(as_bytes(keys_detail::kChallengeLabel));
  put(salt);
  // Positions are hashed as bytes in the order given, so the same words listed in another order
  // yield a different key; the table uses ascending order.
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::uint8_t position = positions[i];
    put(ByteView(&position, 1));
    // Seed words are ASCII in this build, so ASCII folding is the whole lower-casing.
    std::string word = codec::to_ascii_lower(codec::trim(words[i]));
    put(as_bytes(word));
    secure_wipe(word.data(), word.size());
    const std::uint8_t zero = 0;
    put(ByteView(&zero, 1));
  }
  // Only the used bytes are authenticated. The spare tail must stay out, or the key would depend
  // on the buffer's size.
  auto mac = crypto::hmac_sha256(password_key, ByteView(message.data(), used));
  SecretBytes key(ByteView(mac.data(), mac.size()));
  secure_wipe(mac.data(), mac.size());
  return key;
}

std::vector<std::vector<std::uint8_t>> vault_word_combinations(unsigned k) {
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<std::uint8_t> current;
  if (k <= 24) keys_detail::combinations_step(0, k, current, out);
  return out;
}

// Argon2id runs once for the whole table; each entry then costs one HMAC and one encryption.
// Entries hold no positions, so their order, that of vault_word_combinations, is what identifies
// them: entry 0 is 0, 1, 2, 3 and entry 1 is 0, 1, 2, 4. A failure returns no partial table.
Result<std::vector<SeedChallengeEntry>> vault_build_challenge_table(std::string_view password,
                                                                    std::string_view seed_text,
                                                                    const Salt& salt,
                                                                    Key32 master_key) {
  auto canonical = seeds::parse_bip39_phrase(seed_text);
  if (!canonical) return fail("vault seed must contain valid 24 BIP39 words");
  seeds::Words words = seeds::bip39_split_words(canonical->text());
  const SecretBytes password_key =
      ZUB_TRY(vault_password_kdf(as_bytes(codec::trim(password)), salt));
  std::vector<SeedChallengeEntry> table;
  table.reserve(kChallengeEntries4);
  std::array<std::string_view, 4> chosen;
  for (const auto& combination : vault_word_combinations(4)) {
    for (std::size_t i = 0; i < 4; ++i) chosen[i] = words[combination[i]];
    const SecretBytes key = ZUB_TRY(
        vault_seed_challenge_key(password_key, salt, combination, std::span(chosen.data(), 4)));
    SeedChallengeEntry entry;
    if (!platform::random_fill(entry.nonce)) return fail("encryption failed");
    const Bytes wrapped = ZUB_TRY(vault_encrypt_blob(key, entry.nonce, master_key));
    // 32 key bytes plus the 16-byte tag make 48. The check must precede the copy, which writes
    // wrapped.size() bytes into a 48-byte array.
    if (wrapped.size() != 48) return fail("wrapped challenge master key length mismatch");
    std::copy(wrapped.begin(), wrapped.end(), entry.wrapped_key.begin());
    table.push_back(entry);
  }
  return table;
}

// Bytes 0 to 7 hold the magic, 8 to 39 the tag and 40 to 47 the filler. The tag covers salt and
// nonce, so a later check needs the same two values.
Result<std::array<std::uint8_t, 48>> vault_password_verifier(ByteView password_key,
                                                             const Salt& salt, const Nonce& nonce) {
  std::array<std::uint8_t, 48> block{};
  std::copy(keys_detail::kVerifierMagic.begin(), keys_detail::kVerifierMagic.end(), block.begin());
  auto tag = keys_detail::verifier_tag(password_key, salt, nonce);
  std::copy(tag.begin(), tag.end(), block.begin() + 8);
  auto filled = platform::random_fill(MutableByteView(block.data() + 40, 8));
  if (!filled) return fail_with(std::move(filled).error(), "random source");
  return block;
}

Result<std::array<std::uint8_t, 48>> vault_password_wrap_key(std::string_view password,
                                                             const Salt& salt, const Nonce& nonce) {
  const SecretBytes key = ZUB_TRY(vault_password_kdf(as_bytes(codec::trim(password)), salt));
  return vault_password_verifier(key, salt, nonce);
}

bool vault_verifier_has_magic(std::span<const std::uint8_t, 48> stored) {
  return std::equal(keys_detail::kVerifierMagic.begin(), keys_detail::kVerifierMagic.end(),
                    stored.begin());
}

// password_key has to come from the trimmed password, as in vault_password_wrap_key, or a trailing
// space would make a right password fail. The magic is not looked at here;
// vault_verifier_has_magic tests it.
bool vault_password_matches(ByteView password_key, const Salt& salt, const Nonce& nonce,
                            std::span<const std::uint8_t, 48> stored) {
  auto tag = keys_detail::verifier_tag(password_key, salt, nonce);
  const bool same = equal_constant_time(tag, ByteView(stored.data() + 8, 32));
  secure_wipe(tag.data(), tag.size());
  return same;
}

// Entries are fixed 60-byte records, so they are hashed back to back without separators;
// reordering them changes the result.
std::string challenge_table_hash(std::span<const SeedChallengeEntry> table) {
  crypto::Blake3 hasher = crypto::Blake3::hasher();
  for (const SeedChallengeEntry& entry : table) {
    hasher.update(entry.nonce);
    hasher.update(entry.wrapped_key);
  }
  std::array<std::uint8_t, 32> digest{};
  hasher.finalize(digest);
  return codec::hex_encode(digest);
}

std::string recovery_wrap_hash(const Nonce& recovery_nonce,
                               std::span<const std::uint8_t, 48> recovery_wrap) {
  crypto::Blake3 hasher = crypto::Blake3::hasher();
  hasher.update(recovery_nonce);
  hasher.update(recovery_wrap);
  std::array<std::uint8_t, 32> digest{};
  hasher.finalize(digest);
  return codec::hex_encode(digest);
}

Result<SecretBytes> vault_generate_seed() {
  SecretBytes entropy(32);
  auto filled = platform::random_fill(entropy.span());
  if (!filled) return fail_with(std::move(filled).error(), "failed to generate vault seed");
  auto phrase = seeds::bip39_phrase_from_entropy(entropy);
  if (!phrase) return fail_with(std::move(phrase).error(), "failed to generate vault seed");
  return phrase;
}

Result<SecretBytes> vault_canonical_seed(std::string_view seed_text) {
  return seeds::parse_bip39_phrase(seed_text);
}

Result<SecretBytes> parse_seed_24_words(std::string_view seed_text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  // Words as [begin, end) positions; the joined text is sized once so no partial copy of the
  // seed is left behind by a growing buffer.
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t letters = 0;
  for (std::size_t i = 0; i < seed_text.size();) {
    if (is_space(seed_text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < seed_text.size() && !is_space(seed_text[end])) ++end;
    words.emplace_back(i, end);
    letters += end - i;
    i = end;
  }
  if (words.size() != 24) return fail("seed must contain exactly 24 words");
  // The count check above makes this size exact and keeps the subtraction from wrapping: 24 words
  // with 120 letters in all need 120 + 23 = 143 bytes.
  SecretBytes joined(letters + words.size() - 1);
  std::size_t at = 0;
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (w > 0) joined[at++] = ' ';
    for (std::size_t i = words[w].first; i < words[w].second; ++i)
      joined[at++] = static_cast<std::uint8_t>(seed_text[i]);
  }
  if (!seeds::bip39_entropy_from_phrase(joined.text())) return fail("invalid BIP39 seed phrase");
  return joined;
}

}  // namespace zub::local_vault
