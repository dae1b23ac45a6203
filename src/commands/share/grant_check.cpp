/*
 * Accepts or refuses a key package by rebuilding the signed text from the package's own fields and
 * checking an Ed25519 and an ML-DSA signature over it. The granting address is derived from the
 * two keys that verified, then compared with the owner the share names. The expiry, capabilities
 * and receiver address are part of the signed text, so they are judged after the signatures. The
 * first check that fails ends the work with its message.
 */
#include "commands/share/grant_check.hpp"

#include <algorithm>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "wallet/zub_keys.hpp"

namespace zub::share {

Result<std::string> share_verify_grant(const KeyPackage& grant, const GrantExpectation& expect) {
  if (grant.share_id != expect.share_id) return fail("key package share_id mismatch");
  // The capabilities are normalised inside, so their order, case and repeats in the package do not
  // change the signed text.
  const std::string payload =
      subspace_grant_payload(grant.share_id, grant.receiver_zub_address, grant.grant_caps, grant.expires_at);

  // Lengths are judged on the text before a character of it is decoded.
  const std::string_view ed_text = grant.grant_signer_pubkey_b58;
  if (!codec::base58_fits(ed_text, crypto::kEd25519PublicKeySize))
    return fail("grant signer key is not an Ed25519 public key");
  auto ed_key = codec::base58_decode(ed_text, crypto::kEd25519PublicKeySize);
  if (!ed_key || ed_key->size() != crypto::kEd25519PublicKeySize)
    return fail("grant signer key is not an Ed25519 public key");
  bool ed_ok = false;
  if (codec::base58_fits(grant.grant_signature, crypto::kEd25519SignatureSize)) {
    auto signature = codec::base58_decode(grant.grant_signature, crypto::kEd25519SignatureSize);
    if (signature && signature->size() == crypto::kEd25519SignatureSize) {
      auto verified = crypto::ed25519_verify(*ed_key, as_bytes(payload), *signature);
      // An error from the verifier counts the same as a signature that does not match.
      ed_ok = verified && *verified;
    }
  }
  if (!ed_ok) return fail("grant Ed25519 signature does not verify");

  const std::string_view mldsa_text = grant.grant_dilithium_pubkey_hex;
  if (mldsa_text.size() != 2 * crypto::kMldsaPublicKeySize) return fail("grant ML-DSA public key is not valid");
  auto mldsa_key = codec::hex_decode(mldsa_text);
  if (!mldsa_key || mldsa_key->size() != crypto::kMldsaPublicKeySize)
    return fail("grant ML-DSA public key is not valid");
  bool mldsa_ok = false;
  // A signature of the wrong length is not decoded; the flag stays false and gives the same error
  // as a failed one.
  if (grant.grant_dilithium_signature_hex.size() == 2 * crypto::kMldsaSignatureSize) {
    auto signature = codec::hex_decode(grant.grant_dilithium_signature_hex);
    if (signature) {
      auto verified = crypto::mldsa_verify(as_bytes(payload), *signature, *mldsa_key);
      mldsa_ok = verified && *verified;
    }
  }
  if (!mldsa_ok) return fail("grant ML-DSA signature does not verify");

  std::string granted_by = wallet::zub_pq_address(*ed_key, *mldsa_key);
  // An empty share_address skips the comparison, and the caller learns the signer only from the
  // returned address.
  if (!expect.share_address.empty() && expect.share_address != granted_by)
    return fail("grant signer is not the share's owner: the signing keys give {}", granted_by);
  // The expiry second itself is too late: with expires_at 1000, now 999 passes and now 1000 fails.
  if (grant.expires_at <= expect.now) return fail("grant expired at {} (now {})", grant.expires_at, expect.now);
  const std::vector<std::string> caps = subspace_grant_caps(grant.grant_caps);
  if (std::find(caps.begin(), caps.end(), "decrypt") == caps.end())
    return fail("grant does not include the decrypt capability");
  if (codec::trim(grant.receiver_zub_address) != codec::trim(expect.receiver_zub_address))
    return fail("grant names another receiver");
  // Compared exactly, without the trimming the address gets above.
  if (grant.receiver_ephemeral_pubkey_b58 != expect.receiver_pubkey_b58)
    return fail("key package receiver key mismatch");
  return granted_by;
}

}  // namespace zub::share
