/*
 * Turns wallet entropy into a signer and signs messages with it. Entropy from a recovery key or
 * from the decrypted wallet file goes through one derivation: the root key first, then the Ed25519
 * and ML-DSA seeds from that root. The signer carries the root and the ML-DSA seed but no expanded
 * secret keys, so each signature rebuilds both key pairs.
 */
#include "wallet/signer.hpp"

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/pq.hpp"
#include "wallet/device_binding.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/zub_keys.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::wallet {

Result<ZubSigner> zub_signer_from_entropy(ByteView entropy) {
  secure_mem::LockedSecret32 root = derive_zub_root_locked(entropy);

  // Declared outside the block so that the public key outlives it, while the seed and the key pair
  // end with the block.
  crypto::Ed25519PublicKey ed_public{};
  {
    SecretBytes ed_seed = derive_zub_ed25519_seed(root.view());
    crypto::Ed25519KeyPair pair = ZUB_TRY(crypto::ed25519_keypair_from_seed(ed_seed));
    ed_public = pair.public_key;
  }

  secure_mem::LockedSecret32 mldsa_seed = derive_zub_mldsa_seed_locked(root.view());
  crypto::MldsaKeyPair pair = ZUB_TRY(crypto::mldsa_keypair_from_seed(mldsa_seed.view()));
  std::string address = zub_wallet_address(ed_public, pair.public_key);
  std::string mldsa_hex = codec::hex_encode(pair.public_key);
  // Must come after the address and the hex text are made, since both read this buffer.
  secure_wipe(pair.public_key);

  return ZubSigner{std::move(address), codec::base58_encode(ed_public), std::move(mldsa_hex),
                   std::move(root), std::move(mldsa_seed)};
}

Result<ZubSigner> zub_signer_from_recovery_key(std::string_view text) {
  const DecodedRecoveryKey key = ZUB_TRY(recovery_key_decode(text, RecoveryKeyKind::wallet));
  return zub_signer_from_entropy(key.secret);
}

Result<ZubSigner> zub_wallet_unlock_signer(ByteView password) {
  const ZubPqWalletFile record = ZUB_TRY(zub_wallet_decrypt(password));
  // Runs before the entropy is decoded, so a refused wallet yields no signing keys.
  ZUB_TRY(zub_wallet_binding_check(record));
  const SecretBytes entropy = ZUB_TRY(zub_wallet_check_entropy(record.entropy_hex.text()));
  return zub_signer_from_entropy(entropy);
}

Result<ZubSignature> zub_signer_sign(const ZubSigner& signer, ByteView message) {
  ZubSignature out{};
  {
    SecretBytes ed_seed = derive_zub_ed25519_seed(signer.root_key.view());
    out.ed25519_signature = ZUB_TRY(crypto::ed25519_sign(ed_seed, message));
  }
  const Bytes ed_public = ZUB_TRY(codec::base58_decode_exact(
      signer.ed25519_pubkey_b58, out.ed25519_pubkey.size(), {"ZUB signer public key must decode to 32 bytes"}));
  // The exact decode above has fixed the length, so the copy fills the array without running past
  // it.
  std::copy(ed_public.begin(), ed_public.end(), out.ed25519_pubkey.begin());

  crypto::MldsaKeyPair pair = ZUB_TRY(crypto::mldsa_keypair_from_seed(signer.mldsa_seed.view()));
  // The check uses the public key rebuilt from the seed; the hex text returned below was made from
  // the same seed when the signer was built.
  Bytes signature = ZUB_TRY(crypto::mldsa_sign_checked(message, pair.secret_key, pair.public_key));
  out.dilithium_sig_hex = codec::hex_encode(signature);
  secure_wipe(signature);
  out.dilithium_pubkey_hex = signer.dilithium_pubkey_hex;
  return out;
}

}  // namespace zub::wallet
