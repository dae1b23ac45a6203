/*
 * Derives a wallet's seeds and public keys from its entropy, and builds and recognises the
 * addresses made from them. The entropy gives the root, and the root gives a separate seed for
 * each key type under its own context string, so equal entropy leads to equal keys and the same
 * address. Changing a context string or the address domain would therefore give existing wallets
 * other keys or another address.
 */
#include "wallet/zub_keys.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "crypto/blake3.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"

namespace zub::wallet {
namespace {

// The derive functions return no Result, so a wrong length cannot be reported to the caller.
// Entropy that comes from a file has to be measured beforehand, as zub_wallet_check_entropy does.
void require_32(ByteView material) {
  if (material.size() != 32) {
    std::fputs("zub wallet key derivation needs 32 bytes of key material\n", stderr);
    std::abort();
  }
}

SecretBytes derive(std::string_view context, ByteView material) {
  require_32(material);
  SecretBytes out(32);
  crypto::blake3_derive_key(context, material, out.span());
  return out;
}

secure_mem::LockedSecret32 derive_locked(std::string_view context, ByteView material) {
  require_32(material);
  secure_mem::LockedSecret32 out = secure_mem::locked_secret32_zeroed();
  crypto::blake3_derive_key(context, material, out.bytes());
  return out;
}

// The keys are hashed back to back without a separator, so their order is part of the address. The
// prefix stays out of the hash: the "zub1" and "zubi1" addresses of one key pair end in the same
// 40 digits.
std::string address_with(std::string_view prefix, ByteView ed25519_public_key,
                         ByteView mldsa_public_key) {
  crypto::Blake3 h = crypto::Blake3::hasher();
  h.update(as_bytes(kAddressDomain));
  h.update(ed25519_public_key);
  h.update(mldsa_public_key);
  std::array<std::uint8_t, 32> digest{};
  h.finalize(digest);
  return std::string(prefix) + codec::hex_encode(ByteView(digest.data(), 20));
}

}  // namespace

SecretBytes derive_zub_root(ByteView entropy) { return derive(kRootContext, entropy); }
SecretBytes derive_zub_ed25519_seed(ByteView root) { return derive(kEd25519Context, root); }
SecretBytes derive_zub_mldsa_seed(ByteView root) { return derive(kMldsaContext, root); }
secure_mem::LockedSecret32 derive_zub_root_locked(ByteView entropy) {
  return derive_locked(kRootContext, entropy);
}
secure_mem::LockedSecret32 derive_zub_mldsa_seed_locked(ByteView root) {
  return derive_locked(kMldsaContext, root);
}

std::string zub_wallet_address(ByteView ed25519_public_key, ByteView mldsa_public_key) {
  return address_with("zub1", ed25519_public_key, mldsa_public_key);
}
std::string zub_pq_address(ByteView ed25519_public_key, ByteView mldsa_public_key) {
  return address_with("zubi1", ed25519_public_key, mldsa_public_key);
}

namespace zub_keys_detail {

// Tests the form alone: 44 characters for "zub1", 45 for "zubi1". Upper-case digits are refused,
// and an address of one kind does not pass as the other.
bool prefixed_lower_hex40(std::string_view text, std::string_view prefix) {
  if (text.size() != prefix.size() + 40 || !text.starts_with(prefix)) return false;
  for (char c : text.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace zub_keys_detail

bool is_zub_wallet_address(std::string_view text) { return zub_keys_detail::prefixed_lower_hex40(text, "zub1"); }

bool is_zub_pq_address(std::string_view text) { return zub_keys_detail::prefixed_lower_hex40(text, "zubi1"); }

Result<ZubPublicKeys> zub_derive_public_keys(ByteView entropy) {
  SecretBytes root = derive_zub_root(entropy);
  ZubPublicKeys out;

  // Declared outside the blocks because the address needs it after the Ed25519 seed and key pair
  // are gone. Each block limits its secrets to the time their public key takes to compute.
  crypto::Ed25519PublicKey ed_public{};
  {
    SecretBytes ed_seed = derive_zub_ed25519_seed(root);
    crypto::Ed25519KeyPair pair = ZUB_TRY(crypto::ed25519_keypair_from_seed(ed_seed));
    ed_public = pair.public_key;
  }
  out.ed25519_pubkey_b58 = codec::base58_encode(ed_public);

  {
    SecretBytes mldsa_seed = derive_zub_mldsa_seed(root);
    crypto::MldsaKeyPair pair = ZUB_TRY(crypto::mldsa_keypair_from_seed(mldsa_seed));
    out.dilithium_pubkey_hex = codec::hex_encode(pair.public_key);
    // Hashes the raw key bytes, not the base58 and hex texts stored in the result.
    out.zub_address = zub_wallet_address(ed_public, pair.public_key);
  }

  {
    // Bytes 0 to 31 come from context A and 32 to 63 from context B; swapping the halves would
    // give a different key pair.
    SecretBytes seed(64);
    crypto::blake3_derive_key(kKyberAContext, root, seed.span().subspan(0, 32));
    crypto::blake3_derive_key(kKyberBContext, root, seed.span().subspan(32, 32));
    crypto::MlkemKeys keys = ZUB_TRY(crypto::mlkem_keys_from_seed(seed));
    out.kyber_pubkey_hex = codec::hex_encode(keys.public_key);
  }
  return out;
}

}  // namespace zub::wallet
