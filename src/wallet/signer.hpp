#pragma once
// The unlocked ZUB Wallet: its public identity and the two secrets its signing keys are derived
// from again at each signature (the root key and the ML-DSA-65 seed, each in locked memory).
// Every hybrid signature of the wallet (transfers, validator transactions, storage owner headers)
// comes from zub_signer_sign: Ed25519 and ML-DSA-65 over the caller's bytes, unchanged, the
// ML-DSA signature checked before it is handed out.

#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/ed25519.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::wallet {

struct ZubSigner {
  std::string zub_address;
  std::string ed25519_pubkey_b58;
  std::string dilithium_pubkey_hex;
  secure_mem::LockedSecret32 root_key;
  secure_mem::LockedSecret32 mldsa_seed;
};

struct ZubSignature {
  crypto::Ed25519Signature ed25519_signature;
  crypto::Ed25519PublicKey ed25519_pubkey;
  std::string dilithium_sig_hex;     // 3309 bytes, lower-case hex
  std::string dilithium_pubkey_hex;  // the signer's
};

// The caller keeps (and wipes) the 32-byte entropy.
Result<ZubSigner> zub_signer_from_entropy(ByteView entropy);
// From a "zubwlt" recovery key; "✗ ошибка seed" for anything else.
Result<ZubSigner> zub_signer_from_recovery_key(std::string_view text);
// From the wallet file: decrypt with the password as passed, refuse a wallet bound to another
// device, decode the entropy.
Result<ZubSigner> zub_wallet_unlock_signer(ByteView password);

// Errors: "ZUB signer public key must decode to 32 bytes", the base58 decoder's error,
// "DILITHIUM_SELF_VERIFY_FAILED" and the other ML-DSA signing errors. The signer stays usable.
Result<ZubSignature> zub_signer_sign(const ZubSigner& signer, ByteView message);

}  // namespace zub::wallet
