#pragma once
// The self seal: the vault's own signature over the parts of its header that guard the master key
// and its identity, made with an Ed25519 and an ML-DSA-65 key derived from the seed words and the
// vault salt (never stored), and checked offline without any secret.

#include <string>
#include <string_view>
#include <utility>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/ed25519.hpp"
#include "local_vault/container.hpp"
#include "local_vault/records.hpp"

namespace zub::local_vault {

inline constexpr std::string_view kSealTypeV2 = "zub_vault_self_signature_v2";
inline constexpr std::string_view kSealTypeV1 = "zub_vault_self_signature_v1";
inline constexpr std::string_view kVaultChainId = "zub-mainnet-1";
inline constexpr std::string_view kSigAlgId = "ed25519+mldsa65";
inline constexpr std::string_view kSealAlgorithm = "ed25519+mldsa65-vault-seed-hkdf-sha256";

Result<crypto::Ed25519KeyPair> vault_self_seal_ed25519_key(std::string_view seed_phrase,
                                                           const Salt& salt);
// (public key hex, signature hex) of `message` under the vault's ML-DSA-65 self-seal key.
Result<std::pair<std::string, std::string>> vault_self_seal_mldsa_sign(std::string_view seed_phrase,
                                                                       const Salt& salt,
                                                                       ByteView message);

std::string vault_self_seal_signed_text(const VaultSelfSeal& seal);
// A fresh, signed seal for this header and metadata; the header is not changed.
Result<VaultSelfSeal> vault_self_seal_sign(const VaultHeader& header, const VaultMetadata& metadata,
                                           std::string_view seed_phrase);
Status vault_verify_self_seal(const VaultHeader& header);

bool verify_ed25519_b58(std::string_view public_key_b58, ByteView message,
                        std::string_view signature_b58);
Status verify_mldsa65_hex(ByteView message, std::string_view public_key_hex,
                          std::string_view signature_hex);
Status vault_check_sig_alg(std::string_view sig_alg_id, std::uint32_t sig_alg_version);

// "vf-" and 16 hex digits over the salt, verifier nonce, version, seed length, metadata nonce.
std::string vault_header_fingerprint(const VaultHeader& header);

}  // namespace zub::local_vault
