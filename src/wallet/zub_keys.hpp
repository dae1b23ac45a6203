#pragma once
// The ZUB Wallet's keys. Everything comes from one 32-byte secret, the wallet entropy E, through
// BLAKE3 key derivation: the root key R = derive_key("zub-wallet-pq-root-v1", E), and from R the
// Ed25519 seed, the ML-DSA-65 seed and the two halves of the ML-KEM-768 seed. The account address
// is a prefix and the first 20 bytes (hex) of a BLAKE3 hash over "zub-pq-addr-v2", the Ed25519
// public key and the ML-DSA-65 public key.

#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::wallet {

inline constexpr std::string_view kRootContext = "zub-wallet-pq-root-v1";
inline constexpr std::string_view kEd25519Context = "zub-wallet-pq-ed25519-v1";
inline constexpr std::string_view kMldsaContext = "zub-wallet-pq-dilithium-v1";
inline constexpr std::string_view kKyberAContext = "zub-wallet-pq-kyber-a-v1";
inline constexpr std::string_view kKyberBContext = "zub-wallet-pq-kyber-b-v1";
inline constexpr std::string_view kAddressDomain = "zub-pq-addr-v2";

// Each takes exactly 32 bytes of key material (anything else is a programming error and ends
// the process) and gives 32 bytes in a wiping buffer.
SecretBytes derive_zub_root(ByteView entropy);
SecretBytes derive_zub_ed25519_seed(ByteView root);
SecretBytes derive_zub_mldsa_seed(ByteView root);
// The same derivations straight into locked memory (for the signer, which keeps them).
secure_mem::LockedSecret32 derive_zub_root_locked(ByteView entropy);
secure_mem::LockedSecret32 derive_zub_mldsa_seed_locked(ByteView root);

// "zub1" + 40 hex digits (wallet accounts) and "zubi1" + 40 hex digits (profile and QIP
// identities). The key bytes are hashed as given.
std::string zub_wallet_address(ByteView ed25519_public_key, ByteView mldsa_public_key);
std::string zub_pq_address(ByteView ed25519_public_key, ByteView mldsa_public_key);

// True for "zub1" followed by exactly 40 lower-case hex digits.
bool is_zub_wallet_address(std::string_view text);
// True for "zubi1" followed by exactly 40 lower-case hex digits.
bool is_zub_pq_address(std::string_view text);

// The public side of a wallet, in the text forms records and requests carry.
struct ZubPublicKeys {
  std::string zub_address;           // "zub1" + 40 hex
  std::string ed25519_pubkey_b58;    // base58 of the 32-byte key
  std::string dilithium_pubkey_hex;  // 1952 bytes, lower-case hex
  std::string kyber_pubkey_hex;      // 1184 bytes, lower-case hex
};

// The whole derivation from the entropy; every secret intermediate is wiped before it returns.
Result<ZubPublicKeys> zub_derive_public_keys(ByteView entropy);

}  // namespace zub::wallet
