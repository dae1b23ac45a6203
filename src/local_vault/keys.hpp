#pragma once
// The keys that guard a vault's 32-byte master key: the password key and the recovery key
// (Argon2id), the seed challenge keys (HMAC-SHA-256 over a few seed words), the seed challenge
// table built from them, the password verifier, the recovery wrap, and the AES-256-GCM blob cipher
// every part of the container uses.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::local_vault {

using Salt = std::array<std::uint8_t, 16>;
using Nonce = std::array<std::uint8_t, 12>;
using Key32 = std::span<const std::uint8_t, 32>;

// One copy of the master key in the seed challenge table.
struct SeedChallengeEntry {
  std::array<std::uint8_t, 48> wrapped_key{};
  Nonce nonce{};
};

inline constexpr std::size_t kChallengeEntries4 = 10626;  // every 4 of the 24 positions
inline constexpr std::size_t kChallengeEntries3 = 2024;   // every 3 (older containers)

// AES-256-GCM without associated data: ciphertext followed by the 16-byte tag. The only errors
// are "encryption failed" and "decryption failed".
Result<Bytes> vault_encrypt_blob(ByteView key, ByteView nonce, ByteView plaintext);
Result<SecretBytes> vault_decrypt_blob(ByteView key, ByteView nonce, ByteView ciphertext);

// Argon2id (m = 64 MiB, t = 4, p = 4, 32 bytes) over exactly the given bytes; callers trim the
// password and canonicalise the seed first.
Result<SecretBytes> vault_password_kdf(ByteView password, const Salt& salt);
Result<SecretBytes> vault_recovery_kdf(ByteView seed_text, const Salt& salt);

// The key of one table entry: positions and words of equal count, 3 or 4.
Result<SecretBytes> vault_seed_challenge_key(ByteView password_key, const Salt& salt,
                                             std::span<const std::uint8_t> positions,
                                             std::span<const std::string_view> words);

// Every ascending list of k positions out of 24, in lexicographic order.
std::vector<std::vector<std::uint8_t>> vault_word_combinations(unsigned k);

// 10626 entries wrapping `master_key`, one per 4-position combination of the seed's words.
Result<std::vector<SeedChallengeEntry>> vault_build_challenge_table(std::string_view password,
                                                                    std::string_view seed_text,
                                                                    const Salt& salt,
                                                                    Key32 master_key);

// The 48-byte password block: "ZUBPWD1\0", HMAC-SHA-256(password key, label || salt || nonce),
// 8 random filler bytes.
Result<std::array<std::uint8_t, 48>> vault_password_verifier(ByteView password_key,
                                                             const Salt& salt, const Nonce& nonce);
// Trims the password, derives its key and builds the block.
Result<std::array<std::uint8_t, 48>> vault_password_wrap_key(std::string_view password,
                                                             const Salt& salt, const Nonce& nonce);
// True when the stored block starts with the verifier magic (then it can be checked at all).
bool vault_verifier_has_magic(std::span<const std::uint8_t, 48> stored);
// Compares the tag of a block recomputed from `password_key` with the stored one in constant
// time; the magic and the filler are not compared.
bool vault_password_matches(ByteView password_key, const Salt& salt, const Nonce& nonce,
                            std::span<const std::uint8_t, 48> stored);

// BLAKE3 of the table as stored (nonce then wrapped key per entry), and of the recovery nonce
// followed by the recovery wrap; 64 lower-case hex characters each.
std::string challenge_table_hash(std::span<const SeedChallengeEntry> table);
std::string recovery_wrap_hash(const Nonce& recovery_nonce,
                               std::span<const std::uint8_t, 48> recovery_wrap);

// A fresh 24-word seed in canonical form.
Result<SecretBytes> vault_generate_seed();

// The canonical seed text (lower-case words, single spaces) or the phrase parser's error.
Result<SecretBytes> vault_canonical_seed(std::string_view seed_text);
// The flash vault's seed as typed: the words split at white space and joined by single spaces,
// exactly 24 of them ("seed must contain exactly 24 words"), a valid English BIP-39 mnemonic
// ("invalid BIP39 seed phrase"). Letters are not folded: an upper-case word is not on the list.
Result<SecretBytes> parse_seed_24_words(std::string_view seed_text);

}  // namespace zub::local_vault
